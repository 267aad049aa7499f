// Test support for dialog programs: handling messages until something has
// happened, and finding controls on the screen. For tests only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cl_controls.h"
#include "cl_dialog.h"
#include "pl_platform.h"
#include "pl_winserver.h"

namespace cltest {

// Handles this thread's messages until done() is true or the platform clock
// has moved on by ms; true when done() became true. Never sleeps: it waits
// for messages.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  uint64_t end = pl_clock_now_ms() + ms;
  for (;;) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return done();
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
      if (done()) return true;
    }
    if (done()) return true;
    uint64_t now = pl_clock_now_ms();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

// Handles everything queued, paints included, without waiting.
inline void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Waits until the input sent to the terminal so far has been handled: sends
// a key release nobody uses through the window server (which keeps input in
// order) and handles messages until it arrives. False when it never came.
inline bool SyncInput(DWORD ms = 5000) {
  constexpr UINT kMarkerKey = 0x87;  // F24
  if (!pl_ws_key(kMarkerKey, false)) return false;
  uint64_t end = pl_clock_now_ms() + ms;
  for (;;) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_KEYUP && m.wParam == kMarkerKey) return true;
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return false;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    uint64_t now = pl_clock_now_ms();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

// The centre of a window in screen coordinates (where a tap hits it).
inline POINT CentreOf(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The pixel at a point of a window (0x00RRGGBB order of COLORREF).
inline COLORREF PixelAt(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

// Whether a static's or button's text has room in it, measured with the font
// the control draws with: "" when it has, else what it needs and what it has.
// A wrapped text must not break inside a word.
inline std::wstring TextMisfit(HWND control) {
  RECT room;
  UINT format = 0;
  if (!cl_text_room(control, &room, &format)) return L"";
  int n = GetWindowTextLength(control);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowText(control, &text[0], n + 1)));
  if (text.empty()) return L"";
  HDC dc = GetDC(control);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0)));
  RECT calc = room;
  DrawText(dc, text.c_str(), -1, &calc, format | DT_CALCRECT);
  int needW = calc.right - calc.left, needH = calc.bottom - calc.top;
  if (format & DT_WORDBREAK) {
    size_t from = 0;
    while (from < text.size()) {
      size_t end = text.find_first_of(L" \r\n", from);
      if (end == std::wstring::npos) end = text.size();
      SIZE word{0, 0};
      GetTextExtentPoint32(dc, text.c_str() + from, static_cast<int>(end - from), &word);
      needW = std::max<int>(needW, word.cx);
      from = end + 1;
    }
  }
  ReleaseDC(control, dc);
  int haveW = room.right - room.left, haveH = room.bottom - room.top;
  if (needW <= haveW && needH <= haveH) return L"";
  return L"control " + std::to_wstring(GetDlgCtrlID(control)) + L" \"" + text + L"\" needs " + std::to_wstring(needW) +
         L"x" + std::to_wstring(needH) + L" pixels, has " + std::to_wstring(haveW) + L"x" + std::to_wstring(haveH);
}

// Every static and button of a dialog template whose text lacks room (see
// TextMisfit), the dialog made from the template as it shows. texts: texts
// the program puts into controls later (control id, text), each checked in
// its control too.
inline std::vector<std::wstring> TemplateMisfits(UINT templateId,
                                                 const std::vector<std::pair<int, std::wstring>>& texts = {}) {
  std::vector<std::wstring> misfits;
  CDialog dialog(templateId);
  if (!dialog.Create(templateId)) return {L"template " + std::to_wstring(templateId) + L" could not be made"};
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    std::wstring m = TextMisfit(c);
    if (!m.empty()) misfits.push_back(m);
  }
  for (const auto& [id, text] : texts) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
      misfits.push_back(L"no control " + std::to_wstring(id));
      continue;
    }
    SetWindowText(c, text.c_str());
    std::wstring m = TextMisfit(c);
    if (!m.empty()) misfits.push_back(m);
  }
  dialog.DestroyWindow();
  Pump();
  return misfits;
}

}  // namespace cltest
