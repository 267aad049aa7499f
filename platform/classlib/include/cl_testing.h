// Test support for dialog programs: handling messages until something has
// happened, and finding controls on the screen. For tests only.
#pragma once

#include <windows.h>

#include <functional>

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

}  // namespace cltest
