#include <string>

#include "home_button.h"

namespace {

// The broadcast each navigation program sends for its home button: the
// flash navigation's registered "ZUL_MSG_BROADCAST" with 1008, the SD card
// navigation's "PELLORVIX_MSG_BROADCAST" with 1014.
struct HomeBroadcast {
  const wchar_t* exe;
  const wchar_t* message;
  WPARAM code;
};
const HomeBroadcast kBroadcasts[] = {
    {L"zorkel.exe", L"ZUL_MSG_BROADCAST", 1008},
    {L"vemo.exe", L"PELLORVIX_MSG_BROADCAST", 1014},
};

const wchar_t kClass[] = L"StandInHomeButton";
const RECT kPlace{680, 12, 788, 68};  // top right, clear of the task bar

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP: {
      auto* b = reinterpret_cast<const HomeBroadcast*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
      if (b) PostMessage(HWND_BROADCAST, RegisterWindowMessage(b->message), b->code, 0);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      HBRUSH fill = CreateSolidBrush(RGB(230, 230, 230));
      FillRect(dc, &rc, fill);
      DeleteObject(fill);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(20, 20, 20));
      DrawText(dc, L"HOME", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace

bool home_button_add(HWND main, const std::wstring& exeLower) {
  const HomeBroadcast* chosen = nullptr;
  for (const HomeBroadcast& b : kBroadcasts)
    if (exeLower == b.exe) chosen = &b;
  if (!chosen || !main) return false;
  WNDCLASS wc{};
  wc.lpfnWndProc = ButtonProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
  HWND button = CreateWindowEx(0, kClass, L"HOME", WS_CHILD | WS_VISIBLE, kPlace.left, kPlace.top,
                               kPlace.right - kPlace.left, kPlace.bottom - kPlace.top, main, nullptr, wc.hInstance,
                               nullptr);
  if (!button) return false;
  SetWindowLongPtr(button, GWL_USERDATA, reinterpret_cast<LONG_PTR>(chosen));
  return true;
}
