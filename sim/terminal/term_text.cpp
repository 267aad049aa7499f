/*
 * Converts between UTF-8 bytes and wide strings, holding one code point in each wchar_t. Each
 * direction walks its input once, and the two use the same bit layout, so to_utf8 undoes from_utf8
 * on well-formed text.
 */
#include "term_text.h"

#include <cstdint>

namespace term {

std::string to_utf8(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) {
    auto v = static_cast<uint32_t>(c);
    if (v < 0x80) {
      s += static_cast<char>(v);
    } else if (v < 0x800) {
      s += static_cast<char>(0xC0 | (v >> 6));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      // For example U+C548 gives 0xEC, 0x95, 0x88: the top 4 bits, then two groups of 6.
      s += static_cast<char>(0xE0 | (v >> 12));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (v >> 18));
      s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  return s;
}

std::wstring from_utf8(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Reversing that example, 0x0C grows to 0x315 and then 0xC548. The size check stops a sequence
    // cut off at the end from reading past the string.
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<wchar_t>(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace term
