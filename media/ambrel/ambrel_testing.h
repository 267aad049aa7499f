// Test support for the browser: skin pictures of known colours, files and
// folders under the test's device root, a host window that receives the
// browser's messages, and the registry values the browser reads.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gdi_testing.h"

namespace browsertest {

// Colours of the test skin (0xRRGGBB).
constexpr uint32_t kBk = 0x203040, kListBk = 0xE0E0D0, kMenubar = 0x305070, kBar = 0x1060C0;
constexpr uint32_t kFileIcon = 0x20A020, kFileIconSel = 0xA0F0A0, kFolderIcon = 0xC08020, kFolderIconSel = 0xF0C060;
constexpr uint32_t kParentNormal = 0x8040A0, kParentDisabled = 0x606060;

inline std::vector<uint32_t> Solid(int w, int h, uint32_t rgb) {
  return std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF000000u | rgb);
}
inline void Png(const std::wstring& path, int w, int h, uint32_t rgb) {
  fixtures::put(path, fixtures::png(w, h, Solid(w, h, rgb), 2));
}

// The browser's skin under folder ("" for the root): background 800 x 480,
// list panel, menu bar, bar, icons and button pictures.
inline void WriteSkin(const std::wstring& folder) {
  std::wstring open = folder + L"\\Images\\Open\\", common = folder + L"\\Images\\Common\\";
  Png(common + L"bk.png", 800, 480, kBk);
  Png(open + L"list-bk.png", 697, 456, kListBk);
  Png(open + L"menubar.png", 70, 456, kMenubar);
  Png(open + L"실행.png", 694, 64, kBar);
  for (const wchar_t* n : {L"음표아이콘.png", L"비디오파일-1.png"}) Png(open + n, 51, 51, kFileIcon);
  for (const wchar_t* n : {L"음표아이콘-p.png", L"비디오파일-1p.png"}) Png(open + n, 51, 51, kFileIconSel);
  Png(open + L"폴더파일-n.png", 51, 51, kFolderIcon);
  Png(open + L"폴더파일-p.png", 51, 51, kFolderIconSel);
  Png(open + L"전단계-n.png", 51, 51, kParentNormal);
  Png(open + L"전단계-p.png", 51, 51, 0x400060);
  Png(open + L"전단계-d.png", 51, 51, kParentDisabled);
  const wchar_t* buttons[] = {L"다음", L"아래로", L"위로"};
  for (const wchar_t* b : buttons) {
    Png(open + b + L".png", 28, 24, 0xF0F0F0);
    Png(open + b + L"-p.png", 28, 24, 0xF04040);
  }
  Png(common + L"x-n.png", 28, 24, 0xF0F0F0);
  Png(common + L"x-p.png", 28, 24, 0xF04040);
}

inline void MakeFile(const std::wstring& path) { fixtures::put(path, {'x'}); }
inline void MakeDir(const std::wstring& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == L'\\') CreateDirectory(path.substr(0, i).c_str(), nullptr);
}

inline void SetKorvex(const wchar_t* name, const std::wstring& value) {
  HKEY k;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, 0, nullptr, &k, nullptr);
  RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

// A plain top-level window that stands for the media player.
inline HWND MakeHost() {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"BROWSERHOST";
  RegisterClass(&wc);
  return CreateWindowEx(0, L"BROWSERHOST", L"host", WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
}

// A posted message to host in [first, last], taken from the queue; 0 when none.
inline UINT TakePosted(HWND host, UINT first, UINT last, WPARAM* wp = nullptr) {
  MSG m;
  if (!PeekMessage(&m, host, first, last, PM_REMOVE)) return 0;
  if (wp) *wp = m.wParam;
  return m.message;
}

// The strings of a path list.
template <typename List>
std::vector<std::wstring> Strings(const List& list) {
  std::vector<std::wstring> out;
  for (void* pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
  return out;
}

}  // namespace browsertest
