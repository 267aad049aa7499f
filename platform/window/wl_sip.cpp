// The software input panel: a topmost keyboard window of the program that
// shows it. It never takes the foreground or the focus, so the control
// that had the focus keeps it; each tap on a key posts that control the
// key's character as WM_CHAR.
#include <atomic>
#include <cwchar>
#include <mutex>
#include <string>

#include "pl_gdi.h"
#include "pl_kernel.h"
#include "pl_platform.h"
#include "pl_sip.h"
#include "pl_user.h"

namespace {

// Draws an on-screen keyboard and turns taps into characters. SipShowIM makes the panel on first
// use and afterwards shows or hides the same window, whose handle g_sip holds until WM_DESTROY.
// SipProc paints the keys and maps the point of a released tap through key_at to one of two row
// tables; g_shift picks the table for both painting and hit testing. key_at, paint and
// pl_sip_key_point each work out positions from the same cell size, so a change of layout has to
// be made in all three.
#define PL_SIP_CLASS L"SipWndClass"

constexpr int kKeyW = 50;
constexpr int kKeyH = 34;
constexpr int kGap = 2;
constexpr int kCols = 11;
constexpr int kRows = 5;
// Eleven cells of 52 plus a closing gap give 574; the height is likewise 5 * 36 + 2 = 182.
constexpr int kPanelW = kCols * (kKeyW + kGap) + kGap;
constexpr int kPanelH = kRows * (kKeyH + kGap) + kGap;

// Keys that are not characters.
constexpr wchar_t kShift = 1;
constexpr wchar_t kBack = 0x08;
constexpr wchar_t kEnter = L'\r';

// One row a line; a key's width in columns is 1 unless listed below.
const wchar_t* const kRowsLower[kRows] = {L"1234567890\b", L"qwertyuiop-", L"asdfghjkl;\r", L"\x01zxcvbnm,./", L" "};
const wchar_t* const kRowsUpper[kRows] = {L"!@#$%^&*()\b", L"QWERTYUIOP_", L"ASDFGHJKL:\r", L"\x01ZXCVBNM<>?", L" "};

std::atomic<HWND> g_sip{nullptr};
std::atomic<bool> g_shift{false};

// The key under a point of the panel (0 when none).
wchar_t key_at(int x, int y) {
  int row = (y - kGap) / (kKeyH + kGap);
  // The test against kGap is needed because division rounds toward zero: y = 1 would otherwise
  // land in row 0. The gap after a key counts as part of that key.
  if (y < kGap || row < 0 || row >= kRows) return 0;
  const wchar_t* keys = g_shift ? kRowsUpper[row] : kRowsLower[row];
  // The space bar leaves two cells free on each side, so it runs from x = 106 up to, but not
  // including, 470.
  if (row == kRows - 1) return (x >= kGap + 2 * (kKeyW + kGap) && x < kPanelW - 2 * (kKeyW + kGap)) ? L' ' : 0;
  // For x = 60 this is 58 / 52 = 1, the second key of the row.
  int col = (x - kGap) / (kKeyW + kGap);
  if (x < kGap || col < 0 || col >= static_cast<int>(wcslen(keys))) return 0;
  return keys[col];
}

// A plain character is written to buf, which must hold two wide characters and outlive the use of
// the returned pointer.
const wchar_t* key_label(wchar_t k, wchar_t* buf) {
  switch (k) {
    case kShift:
      return L"Shift";
    case kBack:
      return L"<-";
    case kEnter:
      return L"Enter";
    default:
      buf[0] = k;
      buf[1] = 0;
      return buf;
  }
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc) {
    RECT all{0, 0, kPanelW, kPanelH};
    HBRUSH back = CreateSolidBrush(RGB(40, 40, 40));
    HBRUSH face = CreateSolidBrush(RGB(200, 200, 200));
    HBRUSH held = CreateSolidBrush(RGB(120, 160, 220));
    FillRect(dc, &all, back);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (int row = 0; row < kRows; ++row) {
      int y = kGap + row * (kKeyH + kGap);
      if (row == kRows - 1) {
        RECT r{kGap + 2 * (kKeyW + kGap), y, kPanelW - 2 * (kKeyW + kGap), y + kKeyH};
        FillRect(dc, &r, face);
        DrawText(dc, L"Space", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        continue;
      }
      const wchar_t* keys = g_shift ? kRowsUpper[row] : kRowsLower[row];
      for (int col = 0; keys[col]; ++col) {
        RECT r{kGap + col * (kKeyW + kGap), y, kGap + col * (kKeyW + kGap) + kKeyW, y + kKeyH};
        FillRect(dc, &r, keys[col] == kShift && g_shift ? held : face);
        wchar_t buf[2];
        DrawText(dc, key_label(keys[col], buf), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      }
    }
    DeleteObject(back);
    DeleteObject(face);
    DeleteObject(held);
  }
  // Runs even when there is no device context, so that BeginPaint is always paired.
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK SipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      wchar_t k = key_at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (k == kShift) {
        // Shift is a toggle that stays on until it is tapped again; its code is not posted as a
        // character.
        g_shift = !g_shift;
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (k) {
        HWND focus = GetFocus();
        if (focus && focus != hwnd) PostMessage(focus, WM_CHAR, k, 1);
      }
      return 0;
    }
    case WM_DESTROY:
      g_sip = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HWND make_panel() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = SipProc;
    wc.lpszClassName = PL_SIP_CLASS;
    RegisterClass(&wc);
  });
  // Without WS_VISIBLE the panel stays hidden until SipShowIM shows it. It sits at x = (800 - 574)
  // / 2 = 113 and y = 480 - 182 = 298.
  return CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, PL_SIP_CLASS, L"SIP", WS_POPUP, (800 - kPanelW) / 2,
                        480 - kPanelH, kPanelW, kPanelH, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

BOOL SipShowIM(DWORD flags) {
  if (flags != SIPF_ON && flags != SIPF_OFF) return pl_fail(ERROR_INVALID_PARAMETER);
  HWND panel = g_sip.load();
  if (flags == SIPF_OFF) {
    if (panel) ShowWindow(panel, SW_HIDE);
    return TRUE;
  }
  // drop_thread_windows removes windows without sending WM_DESTROY, which would leave g_sip set;
  // IsWindow catches such a handle and a new panel is made.
  if (!panel || !IsWindow(panel)) {
    panel = make_panel();
    if (!panel) return FALSE;
    g_sip = panel;
  }
  SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return TRUE;
}

HWND pl_sip_window(void) { return g_sip.load(); }

// The reverse of key_at, giving the middle of a key in screen coordinates: 'w' is row 1, column 1,
// so 79 across and 55 down from the panel's corner. A shifted character gives the same point as
// its plain key, so the caller has to see to Shift itself.
BOOL pl_sip_key_point(wchar_t ch, POINT* screen) {
  HWND panel = g_sip.load();
  if (!panel || !screen || !ch) return FALSE;
  RECT r;
  GetWindowRect(panel, &r);
  if (ch == L' ') {
    *screen = POINT{r.left + kPanelW / 2, r.top + kGap + (kRows - 1) * (kKeyH + kGap) + kKeyH / 2};
    return TRUE;
  }
  for (int row = 0; row < kRows - 1; ++row)
    for (const wchar_t* keys : {kRowsLower[row], kRowsUpper[row]})
      for (int col = 0; keys[col]; ++col)
        if (keys[col] == ch) {
          *screen =
              POINT{r.left + kGap + col * (kKeyW + kGap) + kKeyW / 2, r.top + kGap + row * (kKeyH + kGap) + kKeyH / 2};
          return TRUE;
        }
  return FALSE;
}
