#include <string>

#include "home_button.h"
#include "shared/messages.h"
#include "shared/window_names.h"

namespace {

// What each program sends for its home button: the flash navigation's
// registered "ZUL_MSG_BROADCAST" with 1008, the SD card navigation's
// "PELLORVIX_MSG_BROADCAST" with 1014 (broadcasts), the call program's
// command to the Launcher.
struct HomeBroadcast {
  const wchar_t* exe;
  const wchar_t* message;  // registered name of a broadcast; null: WM_APP_COMMAND to the Launcher
  WPARAM code;
};
const HomeBroadcast kBroadcasts[] = {
    {L"zorkel.exe", L"ZUL_MSG_BROADCAST", 1008},
    {L"vemo.exe", L"PELLORVIX_MSG_BROADCAST", 1014},
    // The call program asks the Launcher itself: its "go home" command
    // (WM_APP_COMMAND 106) to the window titled "Launcher".
    {L"tambor.exe", nullptr, msg::kCmdGoHome},
};

// The platform's tools that have a close box in their title bar.
const wchar_t* const kClosable[] = {L"regedit.exe", L"fossick.exe"};

const wchar_t kClass[] = L"StandInButton";
const RECT kPlace{680, 12, 788, 68};      // top right, clear of the task bar
const RECT kClosePlace{748, 4, 796, 44};  // where the title bar's close box is

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP: {
      // A HOME button carries its broadcast; the close box closes its window.
      auto* b = reinterpret_cast<const HomeBroadcast*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
      if (b && b->message)
        PostMessage(HWND_BROADCAST, RegisterWindowMessage(b->message), b->code, 0);
      else if (b)
        PostMessage(FindWindow(nullptr, names::kLauncher), msg::kAppCommand, b->code, 0);
      else
        PostMessage(GetParent(hwnd), WM_CLOSE, 0, 0);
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
      wchar_t caption[16] = {0};
      GetWindowText(hwnd, caption, 16);
      DrawText(dc, caption, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// A button of caption at place on main.
HWND add_button(HWND main, const wchar_t* caption, const RECT& place) {
  WNDCLASS wc{};
  wc.lpfnWndProc = ButtonProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
  return CreateWindowEx(0, kClass, caption, WS_CHILD | WS_VISIBLE, place.left, place.top, place.right - place.left,
                        place.bottom - place.top, main, nullptr, wc.hInstance, nullptr);
}

}  // namespace

bool home_button_add(HWND main, const std::wstring& exeLower) {
  const HomeBroadcast* chosen = nullptr;
  for (const HomeBroadcast& b : kBroadcasts)
    if (exeLower == b.exe) chosen = &b;
  if (!chosen || !main) return false;
  HWND button = add_button(main, L"HOME", kPlace);
  if (!button) return false;
  SetWindowLongPtr(button, GWL_USERDATA, reinterpret_cast<LONG_PTR>(chosen));
  return true;
}

bool close_box_add(HWND main, const std::wstring& exeLower) {
  bool closable = false;
  for (const wchar_t* exe : kClosable) closable = closable || exeLower == exe;
  return closable && main && add_button(main, L"X", kClosePlace);
}
