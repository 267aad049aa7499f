// The program files of the device image carry the header a CE program image
// starts with ("MZ" header, "PE" signature, optional header), so tools on
// the terminal that read a program's image version from its file find the
// version of the program the file stands for.
#pragma once

#include <string>

namespace term {

// The placeholder file of the host program host: the image header with that
// program's version, then text naming the program.
std::string image_program_placeholder(const std::string& host);

}  // namespace term
