// The control tool's commands: their usage lines and help, for the whole
// help text and for the one-line usage of a command given bad input.
#pragma once

#include <cstdio>
#include <string>

namespace term {

// Prints the whole help.
void print_help(FILE* out);
// "usage: terminal <command> <its arguments>" (the whole help's first line
// when the command is unknown).
std::string command_usage(const std::string& command);
// True for a command the tool knows.
bool command_known(const std::string& command);

}  // namespace term
