// The device root of a test or benchmark program. Every such program runs on
// a root of its own: the per-test folder that CTest gives it (TERMINAL_ROOT
// and TERMINAL_SCRATCH_ROOT set to the same path), else a temporary folder
// made at start and removed at exit (scratch_root.cpp, linked into each
// test and benchmark). It never falls back to ./device or to a root the user
// named, so nothing a test or benchmark does can reach the user's device.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace scratch {

// True when the current device root is the one this program was given or
// made for itself.
inline bool owned() {
  const char* root = std::getenv("TERMINAL_ROOT");
  const char* mine = std::getenv("TERMINAL_SCRATCH_ROOT");
  return root && mine && *mine && std::strcmp(root, mine) == 0;
}

// Empties the device root for a fresh start (the folder itself stays).
// Refuses, with a line on stderr, a root this program did not make.
inline bool reset() {
  const char* root = std::getenv("TERMINAL_ROOT");
  if (!owned()) {
    std::fprintf(stderr, "refusing to remove the device root %s: this program did not make it\n",
                 root ? root : "./device");
    return false;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root, ec);
  return !ec;
}

}  // namespace scratch
