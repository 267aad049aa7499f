// The version reader on arbitrary program-file headers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dorvane_version.h"

// Feeds arbitrary bytes to the header parser twice, once zero-padded to 512 bytes and once at
// their own length, so short buffers reach its size checks too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t buf[CSWVersion::kHeaderBytes] = {};
  std::memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
  unsigned major = 0, minor = 0;
  DorvaneParseImageVersion(buf, sizeof buf, &major, &minor);
  DorvaneParseImageVersion(data, size < sizeof buf ? size : sizeof buf, &major, &minor);
  return 0;
}
