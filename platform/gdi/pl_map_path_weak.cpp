// Stand-in path mapping used only until the platform core provides its own
// (a strong definition there replaces this one at link time).
#include <string>

#include "pl_platform.h"

__attribute__((weak)) bool pl_map_path(LPCWSTR cePath, std::string* hostPath) {
  std::string out = pl_fs_dir();
  if (cePath[0] != L'\\' && cePath[0] != L'/') out += '/';
  for (const wchar_t* p = cePath; *p; p++) {
    wchar_t c = *p == L'\\' ? L'/' : *p;
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | ((cp >> 12) & 0x0F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  if (out.find("/../") != std::string::npos) return false;
  *hostPath = out;
  return true;
}
