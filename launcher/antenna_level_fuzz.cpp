// Fuzz target: the modem status record other programs send the Launcher
// (WM_COPYDATA 9991: two floats, received signal strength and Ec/Io), as
// the main window reads it into the home view's antenna level.
#include <cstdint>
#include <cstring>

#include "antenna_level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 * sizeof(float)) return 0;  // the window drops a shorter record
  float values[2];
  std::memcpy(values, data, sizeof values);
  int level = AntennaLevel(values[0], values[1]);
  if (level < 0 || level > 6) __builtin_trap();
  return 0;
}
