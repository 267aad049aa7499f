// Fuzz target: arbitrary bytes on the pay device's serial line into PPP's
// receive ring and everything above it (framing, LCP, IPCP, IPv4, TCP).
//   byte 0   bit 0: IP already up; bits 1..7: the piece size
//   rest     the line's bytes
#include <cstdint>

#include "ppp_fuzz_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  pppfuzz::Start(data[0] & 1);
  size_t piece = 1 + (data[0] >> 1) * 8;
  for (size_t at = 1; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    ppp_rx_put(data + at, (DWORD)n);
    pppfuzz::Run();
  }
  pppfuzz::Stop();
  return 0;
}
