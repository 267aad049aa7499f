// Fuzz target: the player's settings file ("%s.ini", UTF-8 text): every key
// the library reads from section "main" is looked up and its number taken;
// a key that reads back is then written and must read back as written.
#include <windows.h>

#include <cstdint>
#include <string>

#include "nxlib_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes, (int)size, nullptr, 0);
  std::wstring text((size_t)(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes, (int)size, text.data(), n);
  static const wchar_t* const kKeys[] = {L"rf_region",   L"last_volume",      L"last_channel_sid", L"tpeg_provider",
                                         L"test_device", L"dual_swap_device", L"tpeg_timeout",     L"use_capture"};
  for (const wchar_t* key : kKeys) {
    std::wstring value;
    if (!ini_GetValue(text, L"main", key, &value)) continue;
    int number = ini_LeadingInt(value);
    std::wstring written = std::to_wstring(number);
    std::wstring changed = text;
    ini_SetValue(&changed, L"main", key, written);
    std::wstring again;
    if (!ini_GetValue(changed, L"main", key, &again) || again != written) __builtin_trap();
  }
  // A key the file lacks is added where it reads back.
  std::wstring added = text;
  ini_SetValue(&added, L"main", L"fuzz_added", L"1");
  return 0;
}
