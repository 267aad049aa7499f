// Checks the device configuration before a boot: each file of config/ that
// the terminal reads must parse, and the values its devices and boot read
// must make sense (numbers in range, files that exist). A bad line stops the
// boot with a message naming the file, the line and the value.
#pragma once

#include <string>

namespace term {

// "" when every file parses, else "<root>/config/<file>:<line>: <what is wrong>".
std::string config_check();

}  // namespace term
