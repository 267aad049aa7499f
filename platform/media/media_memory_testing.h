// The process's resident memory, for tests that bound what a stream may take.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace media_test {

// A field of /proc/self/status in MB: "VmRSS:" now, "VmHWM:" the peak since
// the last reset_peak_memory().
inline long resident_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field)) / 1024;
  return -1;
}

inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace media_test
