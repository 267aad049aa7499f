// The baseline of the library's benchmarks: one ffprobe process reading a
// whole file, as a desktop tool would to learn what the file holds.
#pragma once

#include <pl_platform.h>

#include <string>

// Runs ffprobe on file (format and streams, output discarded); its exit
// code, or -1 when ffprobe cannot be started (not installed).
inline int RunProbe(const std::string& file) {
  return pl_host_run({"ffprobe", "-v", "quiet", "-show_format", "-show_streams", file});
}
