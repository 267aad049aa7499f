// The SAMI colour names in lookup order, with their CSS values as COLORREF
// (0x00BBGGRR), and the parsing of "<font color=" values.
#include "sami_color.h"

#include <cstring>

// Turns the value of a SAMI font colour attribute into a COLORREF. ParseSamiColor works on a short
// copy of the value, tries it against this table through LookUpColorName, and otherwise reads six
// hexadecimal digits. Row order matters, because the lookup stops at the first name that begins
// the value: "OrangeRed" stands before "Orange", so it gets 0x0045FF and not 0x00A5FF.
// StrStrNoCase does the matching here and is also the search the SAMI reader uses inside its tags.
const SamiColor SamiColorTable[] = {
    {"IndianRed", 0x5C5CCD},
    {"LightCoral", 0x8080F0},
    {"Salmon", 0x7280FA},
    {"DarkSalmon", 0x7A96E9},
    {"LightSalmon", 0x7AA0FF},
    {"Crimson", 0x3C14DC},
    {"Red", 0x0000FF},
    {"FireBrick", 0x2222B2},
    {"DarkRed", 0x00008B},
    {"Pink", 0xCBC0FF},
    {"LightPink", 0xC1B6FF},
    {"HotPink", 0xB469FF},
    {"DeepPink", 0x9314FF},
    {"MediumVioletRed", 0x8515C7},
    {"PaleVioletRed", 0x9370DB},
    {"LightSalmon", 0x7AA0FF},
    {"Coral", 0x507FFF},
    {"Tomato", 0x4763FF},
    {"OrangeRed", 0x0045FF},
    {"DarkOrange", 0x008CFF},
    {"Orange", 0x00A5FF},
    {"Gold", 0x00D7FF},
    {"Yellow", 0x00FFFF},
    {"LightYellow", 0xE0FFFF},
    {"LemonChiffon", 0xCDFAFF},
    {"LightGoldenrodYellow", 0xD2FAFA},
    {"PapayaWhip", 0xD5EFFF},
    {"Moccasin", 0xB5E4FF},
    {"PeachPuff", 0xB9DAFF},
    {"PaleGoldenrod", 0xAAE8EE},
    {"Khaki", 0x8CE6F0},
    {"DarkKhaki", 0x6BB7BD},
    {"Lavender", 0xFAE6E6},
    {"Thistle", 0xD8BFD8},
    {"Plum", 0xDDA0DD},
    {"Violet", 0xEE82EE},
    {"Orchid", 0xD670DA},
    {"Fuchsia", 0xFF00FF},
    {"Magenta", 0xFF00FF},
    {"MediumOrchid", 0xD355BA},
    {"MediumPurple", 0xDB7093},
    {"BlueViolet", 0xE22B8A},
    {"DarkViolet", 0xD30094},
    {"DarkOrchid", 0xCC3299},
    {"DarkMagenta", 0x8B008B},
    {"Purple", 0x800080},
    {"Indigo", 0x82004B},
    {"SlateBlue", 0xCD5A6A},
    {"DarkSlateBlue", 0x8B3D48},
    {"GreenYellow", 0x2FFFAD},
    {"Chartreuse", 0x00FF7F},
    {"LawnGreen", 0x00FC7C},
    {"Lime", 0x00FF00},
    {"LimeGreen", 0x32CD32},
    {"PaleGreen", 0x98FB98},
    {"LightGreen", 0x90EE90},
    {"MediumSpringGreen", 0x9AFA00},
    {"SpringGreen", 0x7FFF00},
    {"MediumSeaGreen", 0x71B33C},
    {"SeaGreen", 0x578B2E},
    {"ForestGreen", 0x228B22},
    {"Green", 0x008000},
    {"DarkGreen", 0x006400},
    {"YellowGreen", 0x32CD9A},
    {"OliveDrab", 0x238E6B},
    {"Olive", 0x008080},
    {"DarkOliveGreen", 0x2F6B55},
    {"MediumAquamarine", 0xAACD66},
    {"DarkSeaGreen", 0x8FBC8F},
    {"LightSeaGreen", 0xAAB220},
    {"DarkCyan", 0x8B8B00},
    {"Teal", 0x808000},
    {"Aqua", 0xFFFF00},
    {"Cyan", 0xFFFF00},
    {"LightCyan", 0xFFFFE0},
    {"PaleTurquoise", 0xEEEEAF},
    {"Aquamarine", 0xD4FF7F},
    {"Turquoise", 0xD0E040},
    {"MediumTurquoise", 0xCCD148},
    {"DarkTurquoise", 0xD1CE00},
    {"CadetBlue", 0xA09E5F},
    {"SteelBlue", 0xB48246},
    {"LightSteelBlue", 0xDEC4B0},
    {"PowderBlue", 0xE6E0B0},
    {"LightBlue", 0xE6D8AD},
    {"SkyBlue", 0xEBCE87},
    {"LightSkyBlue", 0xFACE87},
    {"DeepSkyBlue", 0xFFBF00},
    {"DodgerBlue", 0xFF901E},
    {"CornflowerBlue", 0xED9564},
    {"MediumSlateBlue", 0xEE687B},
    {"RoyalBlue", 0xE16941},
    {"Blue", 0xFF0000},
    {"MediumBlue", 0xCD0000},
    {"DarkBlue", 0x8B0000},
    {"Navy", 0x800000},
    {"MidnightBlue", 0x701919},
    {"Cornsilk", 0xDCF8FF},
    {"BlanchedAlmond", 0xCDEBFF},
    {"Bisque", 0xC4E4FF},
    {"NavajoWhite", 0xADDEFF},
    {"Wheat", 0xB3DEF5},
    {"BurlyWood", 0x87B8DE},
    {"Tan", 0x8CB4D2},
    {"RosyBrown", 0x8F8FBC},
    {"SandyBrown", 0x60A4F4},
    {"Goldenrod", 0x20A5DA},
    {"DarkGoldenrod", 0x0B86B8},
    {"Peru", 0x3F85CD},
    {"Chocolate", 0x1E69D2},
    {"SaddleBrown", 0x13458B},
    {"Sienna", 0x2D52A0},
    {"Brown", 0x2A2AA5},
    {"Maroon", 0x000080},
    {"White", 0xFFFFFF},
    {"Snow", 0xFAFAFF},
    {"Honeydew", 0xF0FFF0},
    {"MintCream", 0xFAFFF5},
    {"Azure", 0xFFFFF0},
    {"AliceBlue", 0xFFF8F0},
    {"GhostWhite", 0xFFF8F8},
    {"WhiteSmoke", 0xF5F5F5},
    {"Seashell", 0xEEF5FF},
    {"Beige", 0xDCF5F5},
    {"OldLace", 0xE6F5FD},
    {"FloralWhite", 0xF0FAFF},
    {"Ivory", 0xF0FFFF},
    {"AntiqueWhite", 0xD7EBFA},
    {"Linen", 0xE6F0FA},
    {"LavenderBlush", 0xF5F0FF},
    {"MistyRose", 0xE1E4FF},
    {"Gainsboro", 0xDCDCDC},
    {"LightGrey", 0xD3D3D3},
    {"Silver", 0xC0C0C0},
    {"DarkGray", 0xA9A9A9},
    {"Gray", 0x808080},
    {"DimGray", 0x696969},
    {"LightSlateGray", 0x998877},
    {"SlateGray", 0x908070},
    {"DarkSlateGray", 0x4F4F2F},
    {"Black", 0x000000},
};
// Taken from the array itself, so a new row needs no second edit. It has to stay in this file,
// since the header declares the table without a bound.
const int SamiColorCount = static_cast<int>(sizeof(SamiColorTable) / sizeof(SamiColorTable[0]));

// The result points into text and is no copy. LookUpColorName relies on that when it compares
// addresses, and the SAMI reader when it steps over "Start=".
const char* StrStrNoCase(const char* text, const char* part) {
  // An empty part would otherwise match at the first position, as a comparison of zero characters
  // counts as equal.
  if (text == nullptr || part == nullptr || *text == '\0' || *part == '\0') return nullptr;
  const size_t partLen = std::strlen(part);
  // Close to the end of text the comparison stops at the terminating null, so a part longer than
  // the remainder fails without reading beyond it.
  for (const char* p = text; *p != '\0'; ++p)
    if (_strnicmp(p, part, partLen) == 0) return p;
  return nullptr;
}

// Value 0 to 15 of one digit in either case, for example 'b' gives 1 + 10 = 11; other characters,
// the terminating null among them, give -1.
static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leaves *color untouched when it returns false, so the caller may read it only after true.
static bool LookUpColorName(const char* value, COLORREF* color) {
  for (int i = 0; i < SamiColorCount; ++i) {
    // Only a match at the very start counts: for "DarkRed" the name "Red" is found four characters
    // in, which is a different address. An empty value yields null and so matches nothing.
    if (StrStrNoCase(value, SamiColorTable[i].name) == value) {
      *color = SamiColorTable[i].color;
      return true;
    }
  }
  return false;
}

// A null value is handled as an empty one and gives 0.
COLORREF ParseSamiColor(const char* value) {
  // Only the first 16 characters of the value matter.
  char copy[17];
  size_t len = 0;
  // Stopping at 16 leaves copy[16] free for the terminating null.
  while (len < 16 && value != nullptr && value[len] != '\0') {
    copy[len] = value[len];
    ++len;
  }
  copy[len] = '\0';

  const char* rgb = copy;
  if (*rgb == '"') ++rgb;  // color="#RRGGBB" or color="name"
  // A '#' rules out the name lookup. Without it an unmatched value still falls through to the
  // digits, so a bare FF8040 is accepted as well.
  if (*rgb == '#') {
    ++rgb;
  } else {
    COLORREF named;
    if (LookUpColorName(rgb, &named)) return named;
  }
  // Keeps the loop below inside the copy. A closing quote counts here: "#12345" in quotes leaves
  // six characters, passes, and then fails on the quote as a digit.
  if (std::strlen(rgb) < 6) return 0;
  int digits[6];
  for (int i = 0; i < 6; ++i) {
    digits[i] = HexDigit(rgb[i]);
    if (digits[i] < 0) return 0xFFFFFF;
  }
  // For "#FF8040" the digit pairs give red 255, green 128 and blue 64, which RGB packs as
  // 0x004080FF with red in the low byte.
  const DWORD red = static_cast<DWORD>(digits[0] * 16 + digits[1]);
  const DWORD green = static_cast<DWORD>(digits[2] * 16 + digits[3]);
  const DWORD blue = static_cast<DWORD>(digits[4] * 16 + digits[5]);
  return RGB(red, green, blue);
}
