/*
 * Computes a running 16-bit FCS through a table built at compile time; callers supply the initial
 * value and complement the result.
 */
#include "ppp_fcs.h"

#include <array>

namespace {

constexpr std::array<WORD, 256> MakeTable() {
  std::array<WORD, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned v = b;
    // 0x8408 is polynomial 0x1021 bit-reversed, because the low bit goes first.
    for (int i = 0; i < 8; ++i) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    t[b] = static_cast<WORD>(v);
  }
  return t;
}

constexpr std::array<WORD, 256> kFcsTable = MakeTable();

}  // namespace

WORD ppp_fcs_byte(WORD fcs, BYTE b) { return static_cast<WORD>((fcs >> 8) ^ kFcsTable[(fcs ^ b) & 0xFF]); }

WORD ppp_fcs16(WORD fcs, const BYTE* data, size_t count) {
  for (size_t i = 0; i < count; ++i) fcs = ppp_fcs_byte(fcs, data[i]);
  return fcs;
}
