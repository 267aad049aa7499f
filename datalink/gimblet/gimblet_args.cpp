/*
 * Reads the result window from the command line and the server address and port from the registry.
 * Bad input still gives a defined value: a missing or malformed window number becomes 0, and
 * address and port each keep their default.
 */
#include "gimblet_args.h"

#include <cwchar>
#include <string>

LONG_PTR ParseGimbletArgs(const wchar_t* cmdLine) {
  if (!cmdLine) return 0;
  LONG_PTR target = 0;
  bool handleMode = false;
  const wchar_t* p = cmdLine;
  while (*p) {
    const wchar_t* end = p;
    while (*end && *end != L' ') end++;
    std::wstring token(p, end);
    p = *end ? end + 1 : end;
    // Two blanks in a row give an empty token; read as a number it would set target to 0.
    if (token.empty()) continue;
    if (handleMode) {
      // Leading digits with an optional sign; anything else counts as 0.
      size_t i = 0;
      bool negative = false;
      if (i < token.size() && (token[i] == L'-' || token[i] == L'+')) negative = token[i++] == L'-';
      // The bound in the loop keeps v from overflowing: below 2^40, one more digit still fits.
      long long v = 0;
      while (i < token.size() && token[i] >= L'0' && token[i] <= L'9' && v < (1LL << 40))
        v = v * 10 + (token[i++] - L'0');
      target = static_cast<LONG_PTR>(negative ? -v : v);
    } else if (token == L"-h") {
      handleMode = true;
    }
  }
  return target;
}

namespace {
BOOL ParseDotted(const wchar_t* text, BYTE out[4]) {
  unsigned a, b, c, d;
  wchar_t extra;
  if (swscanf(text, L"%u.%u.%u.%u%lc", &a, &b, &c, &d, &extra) != 4) return FALSE;
  if (a > 255 || b > 255 || c > 255 || d > 255) return FALSE;
  out[0] = static_cast<BYTE>(a);
  out[1] = static_cast<BYTE>(b);
  out[2] = static_cast<BYTE>(c);
  out[3] = static_cast<BYTE>(d);
  return TRUE;
}
}  // namespace

void GimbletReadServer(BYTE addr[4], int* port) {
  // Defaults go in first, so the early return below leaves both outputs set.
  ParseDotted(GIMBLET_SERVER_DEFAULT, addr);
  *port = GIMBLET_PORT_DEFAULT;
  HKEY key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, GIMBLET_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  wchar_t text[32] = {};
  // One element is held back, so the zeroed array stays terminated.
  DWORD size = sizeof text - sizeof(wchar_t), type = 0;
  BYTE parsed[4];
  if (RegQueryValueEx(key, GIMBLET_SERVER_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ && ParseDotted(text, parsed)) {
    for (int i = 0; i < 4; i++) addr[i] = parsed[i];
  }
  DWORD value = 0;
  // The query above changed size, so it is set again.
  size = sizeof value;
  if (RegQueryValueEx(key, GIMBLET_PORT_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
          ERROR_SUCCESS &&
      type == REG_DWORD && value > 0 && value <= 65535) {
    *port = static_cast<int>(value);
  }
  RegCloseKey(key);
}
