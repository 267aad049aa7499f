/*
 * Narrowing goes character by character so a cut falls between characters; widening converts the
 * whole run, then trims.
 */
#include "quaddle_text.h"

#include <cstdlib>
#include <cstring>

std::string NarrowFit(const CString& text, size_t bufferBytes) {
  std::string out;
  if (bufferBytes == 0) return out;
  const size_t room = bufferBytes - 1;
  for (int i = 0; i < text.GetLength(); ++i) {
    wchar_t ch = text[i];
    char bytes[8];
    int n = WideCharToMultiByte(CP_ACP, 0, &ch, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (n <= 0) continue;
    // With bufferBytes 4, room is 3: a second double-byte character would make 4, so 2 bytes are
    // returned.
    if (out.size() + static_cast<size_t>(n) > room) break;
    out.append(bytes, static_cast<size_t>(n));
  }
  return out;
}

CString WidenFit(const char* text, size_t maxBytes, int maxChars) {
  if (!text) return CString();
  size_t len = strnlen(text, maxBytes);
  if (len == 0) return CString();
  std::wstring wide(len + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), &wide[0], static_cast<int>(wide.size()));
  // An explicit length without the terminator was passed, so n counts text only; failure gives an
  // empty string.
  wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (maxChars >= 0 && wide.size() > static_cast<size_t>(maxChars)) wide.resize(static_cast<size_t>(maxChars));
  return CString(wide);
}

// At most 63 bytes reach atoi.
int TextToInt(const CString& text) { return std::atoi(NarrowFit(text, 64).c_str()); }
