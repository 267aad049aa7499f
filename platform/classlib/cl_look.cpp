// The plain CE look shared by the dialogs and controls: the dialog font, the
// face colour, 3-D frames, and the helpers controls use to paint and notify.
#include <algorithm>
#include <vector>

#include "cl_controls.h"
#include "cl_internal.h"
#include "cl_wnd.h"

namespace cl {

// Draws the shared look of dialogs and controls from solid rectangles and answers the messages
// controls have in common. Lines, arrows and 3-D frames come down to fill() and frame(), which
// make and delete a brush per call. A control paints inside a ControlPaint, which brings the font
// of dialog_font() and the colour of text_colour(). Painting the scroll bar and working out a tap
// both go through thumb(), so a tap agrees with what is drawn.
HFONT dialog_font() {
  static HFONT font = [] {
    LOGFONT lf{};
    // A negative height asks for characters 12 units high, not for a line cell of that height.
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    return CreateFontIndirect(&lf);
  }();
  return font;
}

COLORREF face_colour() { return RGB(0xD6, 0xD3, 0xCE); }

void fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void frame(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

namespace {

void hline(HDC dc, int x0, int x1, int y, COLORREF c) { fill(dc, RECT{x0, y, x1, y + 1}, c); }
void vline(HDC dc, int x, int y0, int y1, COLORREF c) { fill(dc, RECT{x, y0, x + 1, y1}, c); }

// Four one-pixel rows, 1, 3, 5 and 7 pixels wide, make the arrow. Upwards the tip lies at cy - 2
// and the base at cy + 1; downwards it is the reverse.
void draw_arrow(HDC dc, const RECT& box, bool up) {
  bevel(dc, box, false);
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    int y = up ? cy - 2 + i : cy + 1 - i;
    fill(dc, RECT{cx - i, y, cx + i + 1, y + 1}, RGB(0, 0, 0));
  }
}

int last_first(const ScrollBar& s) { return std::max(0, s.total - s.visible); }

// With a bar 132 high the track is 100. For 20 rows, 5 visible, first 3, the thumb is 25 long and
// starts 75 * 3 / 15 = 15 down the track, so it covers 31 to 56 from the bar's top.
RECT thumb(const ScrollBar& s) {
  const RECT& b = s.bar;
  int track = (b.bottom - b.top) - 2 * kScrollW;
  int total = std::max(1, s.total);
  int len = total <= s.visible ? track : std::max(8, track * s.visible / total);
  int range = last_first(s);
  int top = range > 0 ? (track - len) * s.first / range : 0;
  return RECT{b.left, b.top + kScrollW + top, b.right, b.top + kScrollW + top + len};
}

}  // namespace

void paint_scroll_bar(HDC dc, const ScrollBar& s) {
  const RECT& b = s.bar;
  fill(dc, b, RGB(0xE8, 0xE8, 0xE8));
  draw_arrow(dc, RECT{b.left, b.top, b.right, b.top + kScrollW}, true);
  draw_arrow(dc, RECT{b.left, b.bottom - kScrollW, b.right, b.bottom}, false);
  bevel(dc, thumb(s), false);
}

int scroll_tap(const ScrollBar& s, int y) {
  RECT t = thumb(s);
  // One row of the old page stays in view; with a single visible row the step is still 1, or a
  // page tap would do nothing.
  int page = std::max(1, s.visible - 1);
  int by = 0;
  // The arrows are tested first, because a tap on the upper arrow is also above the thumb. A tap
  // on the thumb itself leaves by at 0.
  if (y < s.bar.top + kScrollW)
    by = -1;
  else if (y >= s.bar.bottom - kScrollW)
    by = 1;
  else if (y < t.top)
    by = -page;
  else if (y >= t.bottom)
    by = page;
  return std::clamp(s.first + by, 0, last_first(s));
}

void bevel(HDC dc, const RECT& r, bool pressed) {
  COLORREF light = RGB(0xFF, 0xFF, 0xFF), dark = RGB(0x80, 0x80, 0x80), black = RGB(0, 0, 0);
  fill(dc, r, face_colour());
  frame(dc, r, black);
  if (pressed) {
    hline(dc, r.left + 1, r.right - 1, r.top + 1, dark);
    vline(dc, r.left + 1, r.top + 1, r.bottom - 1, dark);
  } else {
    hline(dc, r.left + 1, r.right - 1, r.top + 1, light);
    vline(dc, r.left + 1, r.top + 1, r.bottom - 1, light);
    // Drawn after the light lines, so the dark ones win the two corners they share.
    hline(dc, r.left + 1, r.right - 1, r.bottom - 2, dark);
    vline(dc, r.right - 2, r.top + 1, r.bottom - 1, dark);
  }
}

void sunken(HDC dc, const RECT& r) {
  hline(dc, r.left, r.right, r.top, RGB(0x80, 0x80, 0x80));
  vline(dc, r.left, r.top, r.bottom, RGB(0x80, 0x80, 0x80));
  hline(dc, r.left, r.right, r.bottom - 1, RGB(0xFF, 0xFF, 0xFF));
  vline(dc, r.right - 1, r.top, r.bottom, RGB(0xFF, 0xFF, 0xFF));
  frame(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, RGB(0, 0, 0));
}

// The members are initialised in the order they are declared, so ps is zeroed before BeginPaint
// fills it.
ControlPaint::ControlPaint(HWND hwnd) : h(hwnd), ps{}, rc{}, dc(BeginPaint(hwnd, &ps)) {
  GetClientRect(hwnd, &rc);
  if (dc) {
    SelectObject(dc, dialog_font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text_colour(hwnd));
  }
}

ControlPaint::~ControlPaint() { EndPaint(h, &ps); }

bool control_common(HWND h, UINT msg, WPARAM wParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_GETFONT:
      *result = reinterpret_cast<LRESULT>(dialog_font());
      return true;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return true;
    case WM_SHOWWINDOW:
      // WM_SHOWWINDOW comes before the window is hidden, so invalidate_behind() still finds it
      // visible.
      if (!wParam) invalidate_behind(h);
      return true;
    default:
      return false;
  }
}

COLORREF text_colour(HWND hwnd) { return IsWindowEnabled(hwnd) ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80); }

std::wstring window_text(HWND hwnd) {
  int n = static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1, 0);
  SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(buf.data()));
  return std::wstring(buf.data());
}

void notify_parent(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// Has to run before the child hides or moves: it reads the child's present place and does nothing
// for a window that is already hidden.
void invalidate_behind(HWND child) {
  HWND parent = GetParent(child);
  if (!parent || !(GetWindowLong(child, GWL_STYLE) & WS_CHILD) || !IsWindowVisible(child)) return;
  RECT r, pr;
  GetWindowRect(child, &r);
  GetWindowRect(parent, &pr);
  r = RECT{r.left - pr.left, r.top - pr.top, r.right - pr.left, r.bottom - pr.top};
  InvalidateRect(parent, &r, TRUE);
}

BOOL show_window(HWND hwnd, int cmd) {
  bool hide = cmd == SW_HIDE || cmd == SW_MINIMIZE;
  if (hide) invalidate_behind(hwnd);
  return ShowWindow(hwnd, cmd);
}

void register_class(LPCWSTR name, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

BOOL create_control(CWnd& control, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return control.CreateEx(0, cls, text, style | WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top,
                          parent ? parent->m_hWnd : nullptr, id);
}

}  // namespace cl

BOOL cl_text_room(HWND control, RECT* room, UINT* format) {
  wchar_t cls[32] = {0};
  // On FALSE neither room nor format has been written.
  if (!room || !format || !GetClassName(control, cls, 32)) return FALSE;
  if (wcscmp(cls, WC_STATIC) == 0) {
    cl::static_text_room(control, room, format);
  } else if (wcscmp(cls, WC_BUTTON) == 0) {
    cl::button_text_room(control, room, format);
  } else {
    return FALSE;
  }
  return TRUE;
}
