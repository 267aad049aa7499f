// Fuzz target: the TPEG units the tuner delivers, one after another into
// one set of collectors, as the TPEG thread hands them over. Each unit is
// preceded by its length (2 bytes, little-endian) in the input.
#include <cstdint>

#include "tpeg_collect.h"

static volatile uint32_t g_sum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TpegCollectors collectors;
  uint32_t sum = 0;
  TpegSink sink = [&](uint32_t dwData, const uint8_t* record, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) sum += record[i];  // every byte sent must be readable
    return (dwData & 1) == 0;
  };
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    if (n > size - at) n = size - at;
    collectors.HandleUnit(data + at, (uint32_t)n, sink);
    at += n;
  }
  g_sum = sum;
  return 0;
}
