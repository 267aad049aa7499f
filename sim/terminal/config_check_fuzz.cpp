// Fuzz target: the boot's check of the device configuration, over one file
// of config/ at a time.
//   byte 0   which file (modulo the list below)
//   rest     its text
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "config_check.h"
#include "pl_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFiles[] = {"serial",   "programs",     "gps",      "device",   "wavein",
                                       "terminal", "platform.ini", "datacall", "gps.nmea", "tuner.scenario"};
  constexpr size_t kCount = sizeof kFiles / sizeof kFiles[0];
  if (size < 1) return 0;
  std::string dir = pl_root_dir() + "/config";
  mkdir(pl_root_dir().c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  for (const char* f : kFiles) unlink((dir + "/" + f).c_str());
  std::ofstream(dir + "/" + kFiles[data[0] % kCount], std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  term::config_check();
  return 0;
}
