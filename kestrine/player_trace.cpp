// The player's trace output (off until the hidden gesture turns it on) and
// the system volume it starts with.
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "player.h"

// Library threads trace too, so the buffer is the caller's own.
static void ShowDebugMessage(const char* text) {
  wchar_t wide[2049];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 2048);
  if (n <= 1) return;
  wide[2048] = 0;
  OutputDebugString(wide);
  size_t len = wcslen(wide);
  if (len && wide[len - 1] == L'\n') OutputDebugString(L"\r");
}

void DebugTrace(const char* fmt, ...) {
  if (!g_player.traceOn) return;
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  ShowDebugMessage(text);
}

static bool ReadVolumeValue(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD size = sizeof(*out);
  DWORD type = 0;
  return RegQueryValueEx(key, name, nullptr, &type, (LPBYTE)out, &size) == ERROR_SUCCESS && size == sizeof(*out);
}

int32_t ReadSystemVolume() {
  HKEY key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel\\Volume", 0, KEY_READ, &key) != ERROR_SUCCESS) return 500;
  DWORD volume = 1, level = 5;
  ReadVolumeValue(key, L"Volume", &volume);
  ReadVolumeValue(key, L"BakVol", &level);
  RegCloseKey(key);
  g_player.mute = volume == 0 ? 1 : 0;
  // The level is 0..10; a stored value outside is clamped.
  if (level > 10) level = 10;
  if (g_player.mute && level == 1) return 0;
  return (int32_t)level * 100;
}
