// Fuzz target: the modem's output into the AT engine's line assembler and
// answer handling, in pieces of varying size, while a command awaits its
// result.
//   byte 0   the awaited command's id
//   byte 1   the piece sizes (and whether a tick runs between pieces)
//   rest     the modem's output
#include <cstdint>

#include "modem_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ModemFixture f;
  f.InService();
  int id = data[0] % (ATCMD_VTS + 1);
  if (id != ATCMD_NONE) f.Await(AtCommand{id, "0101234", 3});
  const uint8_t pieces = data[1];
  data += 2;
  size -= 2;
  for (size_t at = 0, i = 0; at < size; ++i) {
    size_t n = 1 + (pieces * (i + 1)) % 37;
    if (n > size - at) n = size - at;
    f.engine.OnModemData(reinterpret_cast<const char*>(data + at), n);
    f.Pump();
    if (pieces & 0x80) {
      f.host.now += 1000;
      f.engine.OnTick();
      f.Pump();
    }
    at += n;
  }
  return 0;
}
