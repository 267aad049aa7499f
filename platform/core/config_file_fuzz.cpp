// The device's platform settings file (config/platform.ini) with any text
// in it: every key reads as some value or none, never past the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pl_core.h"
#include "pl_platform.h"

namespace {

bool set_up() {
  if (!getenv("TERMINAL_ROOT")) {
    char templ[] = "/tmp/config_fuzz_XXXXXX";
    if (!mkdtemp(templ)) return false;
    pl_set_root_dir(templ);
  }
  return pl_make_dirs(pl_root_dir() + "/config");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  if (!ready) return 0;
  std::ofstream(pl_root_dir() + "/config/platform.ini", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (const char* key : {"time_scale", "display", "", "=", "#"}) {
    std::string v = pl_config_value(key);
    if (v.size() > size) __builtin_trap();
  }
  return 0;
}
