// Fuzz target: the value of a SAMI "<font color=" attribute.
#include <cstdint>
#include <string>

#include "sami_color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  COLORREF c = ParseSamiColor(value.c_str());
  if (c > 0xFFFFFF) __builtin_trap();  // a colour, never more
  StrStrNoCase(value.c_str(), "color");
  return 0;
}
