// Checks the device configuration before a boot: each file of config/ that
// the terminal reads must parse. A malformed line stops the boot with a
// message naming the file and the line.
#pragma once

#include <string>

namespace term {

// "" when every file parses, else "<root>/config/<file>:<line>: <what is wrong>".
std::string config_check();

}  // namespace term
