// MessageBox: a modal box window on the screen, answered by a touch on one
// of its buttons, by the control tool, or by an automatic answer.
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "pl_gdi.h"
#include "pl_platform.h"
#include "pl_surface.h"
#include "pl_winserver.h"
#include "wl_internal.h"
#include "ws_private.h"

namespace {

// Shows a modal box and returns the id of the button chosen. MessageBox keeps a Box on its stack,
// passes its address to the window through the create parameters, and pumps messages until answer
// is nonzero. BoxProc turns touches, keys, WM_CLOSE and WM_PL_ANSWER into that one field and
// leaves destroying the window to MessageBox. An automatic answer fills the field before the loop,
// which then does not run.
std::atomic<int> g_autoAnswer{0};

constexpr int kBoxW = 400;
constexpr int kBoxH = 200;
constexpr int kButtonW = 100;
constexpr int kButtonH = 44;

struct Box {
  std::wstring text;
  std::vector<int> buttons;
  // Zero means not answered yet and keeps the loop in MessageBox going; the button ids are all
  // nonzero.
  int answer = 0;
};

// The order is that on the screen from left to right, and Return answers with the first one. Types
// without a case of their own get a single OK.
std::vector<int> buttons_for(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

const wchar_t* label(int id) {
  switch (id) {
    case IDOK:
      return L"OK";
    case IDCANCEL:
      return L"Cancel";
    case IDABORT:
      return L"Abort";
    case IDRETRY:
      return L"Retry";
    case IDIGNORE:
      return L"Ignore";
    case IDYES:
      return L"Yes";
    case IDNO:
      return L"No";
    default:
      return L"";
  }
}

// Centres the row of buttons. For two buttons total is 216, so they start at x 92 and 208; for
// three it is 332 and they start at 34, 150 and 266. Painting and touch testing both use this, so
// they must keep passing the same count.
RECT button_rect(size_t i, size_t n) {
  int gap = 16;
  int total = static_cast<int>(n) * kButtonW + static_cast<int>(n - 1) * gap;
  int left = (kBoxW - total) / 2 + static_cast<int>(i) * (kButtonW + gap);
  return RECT{left, kBoxH - kButtonH - 16, left + kButtonW, kBoxH - 16};
}

// The value set in the program wins over the config file, and 0 means that the user is to answer.
// The file is read again for each box, so a change counts from the next one.
int configured_answer() {
  int a = g_autoAnswer.load();
  if (a) return a;
  std::ifstream f(pl_root_dir() + "/config/msgbox_answer");
  int v = 0;
  if (f >> v) return v;
  return 0;
}

void fill(PlSurface s, RECT r, uint32_t color) {
  for (int y = std::max<int>(r.top, 0); y < r.bottom && y < s.height; ++y)
    for (int x = std::max<int>(r.left, 0); x < r.right && x < s.width; ++x) s.pixels[y * s.stride + x] = color;
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_CREATE has stored the pointer, hence the checks below.
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      auto w = wl::find_window(hwnd);
      if (box && w && w->surface.base) {
        PlSurface s = w->surface.surface;
        // The fills overlap on purpose and must stay in this order: the second leaves a 2 pixel
        // frame of the first.
        fill(s, RECT{0, 0, kBoxW, kBoxH}, 0x404040);
        fill(s, RECT{2, 2, kBoxW - 2, kBoxH - 2}, 0xE8E8E8);
        fill(s, RECT{2, 2, kBoxW - 2, 34}, 0x1F4E9A);
        for (size_t i = 0; i < box->buttons.size(); ++i) fill(s, button_rect(i, box->buttons.size()), 0xB0B0B0);
      }
      if (box && dc) {
        wchar_t caption[256];
        GetWindowText(hwnd, caption, 256);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT cr{10, 6, kBoxW - 10, 32};
        DrawText(dc, caption, -1, &cr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT tr{16, 44, kBoxW - 16, kBoxH - kButtonH - 24};
        DrawText(dc, box->text.c_str(), -1, &tr, DT_WORDBREAK);
        for (size_t i = 0; i < box->buttons.size(); ++i) {
          RECT br = button_rect(i, box->buttons.size());
          DrawText(dc, label(box->buttons[i]), -1, &br, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
      if (box) {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Edges are left inclusive and right exclusive. With two buttons, x 191 is the first, 208
        // the second, and 200 lies in the gap and answers nothing.
        for (size_t i = 0; i < box->buttons.size(); ++i) {
          RECT r = button_rect(i, box->buttons.size());
          if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) box->answer = box->buttons[i];
        }
      }
      return 0;
    // Only an id that this box offers is taken; others leave it open.
    case WM_PL_ANSWER:
      if (box)
        for (int b : box->buttons)
          if (b == static_cast<int>(wParam)) box->answer = b;
      return 0;
    case WM_KEYDOWN:
      if (box && wParam == VK_RETURN) box->answer = box->buttons.front();
      if (box && wParam == VK_ESCAPE) {
        // The last match wins, so a box with both No and Cancel answers Cancel. Without either,
        // Escape does nothing.
        for (int b : box->buttons)
          if (b == IDCANCEL || b == IDNO) box->answer = b;
      }
      return 0;
    case WM_CLOSE:
      if (box) {
        // A Yes/No box has no Cancel and stays open; a box with one button takes that one.
        for (int b : box->buttons)
          if (b == IDCANCEL) box->answer = b;
        if (box->buttons.size() == 1) box->answer = box->buttons.front();
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void ensure_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = BoxProc;
    wc.lpszClassName = PL_MSGBOX_CLASS;
    RegisterClass(&wc);
  });
}

}  // namespace

void pl_msgbox_set_auto_answer(int id) { g_autoAnswer = id; }

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  ensure_class();
  Box box;
  box.text = text ? text : L"";
  box.buttons = buttons_for(type);
  // Climbs from a child window to its top-level window, which is the one to disable.
  HWND top = owner;
  while (top && GetParent(top) && (GetWindowLong(top, GWL_STYLE) & WS_CHILD)) top = GetParent(top);
  HWND box_hwnd = CreateWindowEx(WS_EX_TOPMOST, PL_MSGBOX_CLASS, caption ? caption : L"Error", WS_POPUP | WS_VISIBLE,
                                 (800 - kBoxW) / 2, (480 - kBoxH) / 2, kBoxW, kBoxH,
                                 top && wl::find_window(top) ? top : nullptr, nullptr, nullptr, &box);
  if (!box_hwnd) return 0;
  UpdateWindow(box_hwnd);
  // Remembers whether this call disables the owner, so one that was disabled before stays so
  // afterwards.
  bool disabled = top && wl::find_window(top) && IsWindowEnabled(top);
  if (disabled) EnableWindow(top, FALSE);
  int automatic = configured_answer();
  if (automatic) box.answer = automatic;
  bool quit = false;
  int quitCode = 0;
  MSG m;
  while (!box.answer) {
    if (!GetMessage(&m, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(m.wParam);
      break;
    }
    // While the box is up, touches and keys of the program's other windows
    // are dropped.
    bool input = (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) ||
                 (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST);
    if (input && m.hwnd != box_hwnd) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // Done before the box goes, so the owner can take input when it is brought to the front.
  if (disabled) EnableWindow(top, TRUE);
  // As the box goes, its owner comes to the front again (keys go to it).
  bool front = GetForegroundWindow() == box_hwnd;
  DestroyWindow(box_hwnd);
  if (front && top && wl::find_window(top) && IsWindowVisible(top)) SetForegroundWindow(top);
  if (quit) {
    // The loop consumed the quit message, so it is posted again for the caller's own loop.
    PostQuitMessage(quitCode);
    return 0;
  }
  return box.answer;
}

BOOL MessageBeep(UINT type) { return TRUE; }
