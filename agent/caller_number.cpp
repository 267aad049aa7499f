/*
 * Turns one caller line into two separate results, a packed number built from the line's end and a
 * raw copy of the text after the prefix. Neither function keeps state.
 */
#include "caller_number.h"

#include <cstring>

uint32_t CallerNumberValue(const char* line) {
  size_t n = std::strlen(line);
  uint32_t value = 0;
  bool digits = true;
  for (int i = 0; i < 8; ++i) {
    uint32_t nibble = 0xE;
    if (digits && static_cast<size_t>(i) < n) {
      char c = line[n - 1 - i];
      if (c >= '0' && c <= '9')
        nibble = static_cast<uint32_t>(c - '0');
      else
        digits = false;
    } else {
      digits = false;
    }
    // The first pass shifts by 28 and the eighth by 0, so "12" gives 0x21EEEEEE.
    value |= nibble << (28 - 4 * i);
  }
  return value;
}

CallerNumberRecord CallerNumberRecordOf(const char* line) {
  CallerNumberRecord r;
  static const char kPrefix[] = "#CNIP:";
  if (std::strncmp(line, kPrefix, sizeof kPrefix - 1) != 0) return r;
  const char* rest = line + sizeof kPrefix - 1;
  std::memcpy(r.data, rest, strnlen(rest, sizeof r.data));
  return r;
}
