// The software input panel: shown on top without taking the front or the
// focus, its keys tapped through the window server type into the focus
// window as WM_CHAR, shift switches the row set, hidden again on request.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "pl_platform.h"
#include "pl_winserver.h"

namespace {

std::wstring g_typed;

LRESULT CALLBACK TypingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR) g_typed += static_cast<wchar_t>(w);
  return DefWindowProc(h, m, w, l);
}

// Handles messages until the input sent so far has arrived (a key release
// nobody uses marks its end).
void SyncInput() {
  ASSERT_TRUE(pl_ws_key(0x87, false));
  for (;;) {
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    if (m.message == WM_KEYUP && m.wParam == 0x87) break;
    DispatchMessage(&m);
  }
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

void TapKey(wchar_t ch) {
  POINT p;
  ASSERT_TRUE(pl_sip_key_point(ch, &p)) << static_cast<int>(ch);
  ASSERT_TRUE(pl_ws_tap(p.x, p.y));
  SyncInput();
}

TEST(SoftwareInputPanel, KeysTypeIntoTheFocusWindow) {
  pl_clock_set_manual(false);
  EXPECT_FALSE(SipShowIM(7));
  WNDCLASS wc{};
  wc.lpfnWndProc = TypingProc;
  wc.lpszClassName = L"SipTyping";
  RegisterClass(&wc);
  HWND target =
      CreateWindow(L"SipTyping", L"typing", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(target);
  SetFocus(target);
  HWND front = GetForegroundWindow();

  ASSERT_TRUE(SipShowIM(SIPF_ON));
  HWND panel = pl_sip_window();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_TRUE(GetWindowLong(panel, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT r;
  GetWindowRect(panel, &r);
  EXPECT_EQ(r.bottom, 480);

  for (wchar_t ch : {L'a', L'1', L' ', L'\b', L'\r'}) TapKey(ch);
  TapKey(1);  // shift: the other row set until pressed again
  TapKey(L'Q');
  TapKey(L'!');
  TapKey(1);
  TapKey(L'q');
  EXPECT_EQ(g_typed, L"a1 \b\rQ!q");
  EXPECT_EQ(GetFocus(), target);
  EXPECT_EQ(GetForegroundWindow(), front);

  // A tap beside the keys types nothing.
  ASSERT_TRUE(pl_ws_tap(r.left + 1, r.bottom - 2));
  SyncInput();
  EXPECT_EQ(g_typed, L"a1 \b\rQ!q");

  ASSERT_TRUE(SipShowIM(SIPF_OFF));
  EXPECT_FALSE(IsWindowVisible(panel));
  ASSERT_TRUE(SipShowIM(SIPF_ON));
  EXPECT_EQ(pl_sip_window(), panel);
  EXPECT_TRUE(IsWindowVisible(panel));
  DestroyWindow(panel);
  EXPECT_EQ(pl_sip_window(), nullptr);
  DestroyWindow(target);
}

}  // namespace
