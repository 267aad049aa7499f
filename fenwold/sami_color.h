// Colours of SAMI "<font color=" values: CSS colour names and "#RRGGBB".
#pragma once

#include <windows.h>

struct SamiColor {
  const char* name;
  COLORREF color;  // 0x00BBGGRR
};

// The colour names in lookup order; the first name that begins a value wins.
extern const SamiColor SamiColorTable[];
extern const int SamiColorCount;

// Colour of a "<font color=" value (the text right after '='): a colour
// name (matched as a prefix, case-insensitive), "#RRGGBB", or either in
// double quotes. Returns 0 when fewer than six characters follow,
// 0xFFFFFF when the six are not all hexadecimal digits.
COLORREF ParseSamiColor(const char* value);

// First case-insensitive occurrence of part in text; null when absent or
// when either string is empty.
const char* StrStrNoCase(const char* text, const char* part);
