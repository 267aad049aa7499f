// Test support: run the control tool of the emulated terminal and read the
// files it leaves, for the end-to-end tests of the terminal's programs.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace termtest {

struct ToolResult {
  int code;         // the tool's exit code, -1 when it did not run or was killed
  std::string out;  // standard output and error
};

// Runs TERMINAL_BIN/terminal with args.
inline ToolResult RunTool(const std::string& args) {
  const char* bin = std::getenv("TERMINAL_BIN");
  std::string cmd = std::string(bin ? bin : ".") + "/terminal " + args + " 2>&1";
  ToolResult r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The whole content of a host file ("" when it cannot be read).
inline std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace termtest
