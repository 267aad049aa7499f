// The button control: push buttons, check boxes, radio buttons (with their
// groups) and group boxes, drawn in the CE style and driven by taps and keys.
// A click sends BN_CLICKED to the parent as WM_COMMAND.
#include <algorithm>

#include "cl_controls.h"
#include "cl_internal.h"

namespace {

// One per button window, held in its GWL_USERDATA: made in WM_CREATE and given up in WM_NCDESTROY.
struct ButtonState {
  int check = BST_UNCHECKED;
  bool pressed = false;   // drawn pushed (touch held inside)
  bool tracking = false;  // a touch went down on the button
};

// Null until WM_CREATE has stored the state, which is why callers test it.
ButtonState* state(HWND h) { return reinterpret_cast<ButtonState*>(GetWindowLongPtr(h, GWL_USERDATA)); }
DWORD kind(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & BS_TYPEMASK; }
bool is_radio(DWORD k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool is_check(DWORD k) { return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE; }

constexpr int kMarkSize = 13;  // the box or circle of check and radio buttons

// The radio group of h: from the nearest sibling at or before h that has
// WS_GROUP up to the next one.
void uncheck_group_others(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  HWND first = h;
  // Walks back to the start of the group, then forward to its end. With siblings A (WS_GROUP), B,
  // C, D (WS_GROUP) and h = C, it goes back to A, then clears A and B and stops at D. Without any
  // WS_GROUP the group starts at the first sibling.
  for (HWND p = h; p; p = GetWindow(p, GW_HWNDPREV)) {
    first = p;
    if (GetWindowLong(p, GWL_STYLE) & WS_GROUP) break;
  }
  for (HWND s = first; s; s = GetWindow(s, GW_HWNDNEXT)) {
    if (s != first && (GetWindowLong(s, GWL_STYLE) & WS_GROUP)) break;
    // Only automatic radio buttons are cleared; other controls standing in the same group are
    // passed over.
    if (s != h && kind(s) == BS_AUTORADIOBUTTON) SendMessage(s, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Does what a completed tap, the space key or BM_CLICK asks for. The check mark changes before the
// parent is told, so a BN_CLICKED handler that reads BM_GETCHECK sees the new value. The
// notification stays last because its handler may destroy the button.
void click(HWND h) {
  DWORD k = kind(h);
  ButtonState* st = state(h);
  if (st && (k == BS_AUTOCHECKBOX)) SendMessage(h, BM_SETCHECK, st->check ? BST_UNCHECKED : BST_CHECKED, 0);
  // Steps 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
  if (st && k == BS_AUTO3STATE) SendMessage(h, BM_SETCHECK, (st->check + 1) % 3, 0);
  if (k == BS_AUTORADIOBUTTON) {
    SendMessage(h, BM_SETCHECK, BST_CHECKED, 0);
    uncheck_group_others(h);
  }
  cl::notify_parent(h, BN_CLICKED);
}

void draw_mark(HDC dc, const RECT& box, DWORD k, int check, bool enabled) {
  COLORREF ink = enabled ? RGB(0, 0, 0) : RGB(0x80, 0x80, 0x80);
  if (is_radio(k)) {
    // A round mark: rows of a circle of the box's size.
    int d = box.right - box.left, cx2 = box.left * 2 + d, cy2 = box.top * 2 + d;
    for (int y = box.top; y < box.bottom; ++y)
      for (int x = box.left; x < box.right; ++x) {
        // Offsets are measured in half pixels from the centre, which keeps them whole for an odd
        // size: with a 13 pixel box at 0, cx2 is 13, so x = 6 gives 0 and x = 0 gives -12.
        int dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
        int r2 = dx * dx + dy * dy;
        // For d = 13, pixels up to 169 belong to the circle; those from 100 on form the dark ring
        // and the rest are white.
        if (r2 <= d * d) SetPixel(dc, x, y, r2 >= (d - 3) * (d - 3) ? ink : RGB(0xFF, 0xFF, 0xFF));
        // The dot is drawn over the white: for d = 13 the limit is 36, which reaches three pixels
        // either side of the centre.
        if (check && r2 <= (d - 7) * (d - 7)) SetPixel(dc, x, y, ink);
      }
    return;
  }
  cl::fill(dc, box, RGB(0xFF, 0xFF, 0xFF));
  cl::frame(dc, box, ink);
  if (check == BST_CHECKED) {
    RECT in{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    cl::fill(dc, in, ink);
  } else if (check == BST_INDETERMINATE) {
    RECT in{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    cl::fill(dc, in, RGB(0x80, 0x80, 0x80));
  }
}

void paint(HWND h) {
  cl::ControlPaint cp(h);
  HDC dc = cp.dc;
  const RECT& rc = cp.rc;
  ButtonState* st = state(h);
  if (!dc || !st) return;
  DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
  DWORD k = style & BS_TYPEMASK;
  std::wstring text = cl::window_text(h);
  bool enabled = IsWindowEnabled(h);
  RECT tr;
  UINT format;
  cl::button_text_room(h, &tr, &format);
  if (k == BS_GROUPBOX) {
    // Frame and label only: the controls inside paint themselves.
    SIZE ts{0, 0};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &ts);
    // The frame's top line runs through the middle of the label's height, or 6 pixels down when no
    // height was measured.
    int mid = ts.cy > 0 ? ts.cy / 2 : 6;
    cl::frame(dc, RECT{rc.left, rc.top + mid, rc.right, rc.bottom}, RGB(0x80, 0x80, 0x80));
    if (!text.empty()) {
      // A patch in the face colour interrupts the frame line behind the label, two pixels wider
      // than the text on each side but no further than the text room allows. Moving left by 2
      // afterwards puts the text back at tr.left.
      RECT lr{tr.left - 2, tr.top, std::min<int>(tr.left + 2 + ts.cx, tr.right + 2), tr.top + ts.cy};
      cl::fill(dc, lr, cl::face_colour());
      lr.left += 2;
      DrawText(dc, text.c_str(), -1, &lr, format);
    }
  } else if (is_check(k) || is_radio(k)) {
    cl::fill(dc, rc, cl::face_colour());
    // Centres the mark: in a control 21 pixels high it takes rows 4 to 16.
    int top = (rc.bottom - rc.top - kMarkSize) / 2;
    draw_mark(dc, RECT{rc.left + 1, top, rc.left + 1 + kMarkSize, top + kMarkSize}, k, st->check, enabled);
    DrawText(dc, text.c_str(), -1, &tr, format);
  } else {
    bool down = st->pressed || (st->check & BST_PUSHED);
    cl::bevel(dc, rc, down);
    if (k == BS_DEFPUSHBUTTON) cl::frame(dc, RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1}, RGB(0, 0, 0));
    // The label shifts one pixel right and down along with the pushed bevel.
    if (down) tr = RECT{tr.left + 1, tr.top + 1, tr.right + 1, tr.bottom + 1};
    if (style & BS_MULTILINE) {
      // Centred vertically as a block of lines.
      RECT calc = tr;
      // DrawText centres vertically only for single lines, so the wrapped text is measured first
      // without drawing. A 24 pixel block in a room of 40 starts 8 pixels lower; a block taller
      // than the room starts at its top.
      DrawText(dc, text.c_str(), -1, &calc, format | DT_CALCRECT);
      int hgt = calc.bottom - calc.top;
      if (hgt < tr.bottom - tr.top) tr.top += (tr.bottom - tr.top - hgt) / 2;
    }
    DrawText(dc, text.c_str(), -1, &tr, format);
  }
}

// While the button holds the capture, points can lie outside it and even be negative, hence the
// signed coordinate macros. The right and bottom edges do not belong to the button.
bool inside(HWND h, LPARAM lParam) {
  RECT rc;
  GetClientRect(h, &rc);
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  ButtonState* st = state(h);
  LRESULT common;
  // Messages that the shared handler answers do not reach the switch below.
  if (cl::control_common(h, msg, wParam, &common)) return common;
  switch (msg) {
    case WM_CREATE:
      SetWindowLongPtr(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(new ButtonState));
      return 0;
    case WM_NCDESTROY:
      cl::drop_state(h, st);
      return 0;
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_SETTEXT:
      // The default procedure keeps the text; this case adds only the repaint.
      DefWindowProc(h, msg, wParam, lParam);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case WM_GETTEXT:
      return DefWindowProc(h, msg, wParam, lParam);
    case BM_GETCHECK:
      return st ? (st->check & 3) : 0;
    case BM_SETCHECK:
      // Setting the same value again causes no repaint. Bits above the lowest two are kept as they
      // are.
      if (st && (st->check & 3) != static_cast<int>(wParam & 3)) {
        st->check = (st->check & ~3) | static_cast<int>(wParam & 3);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case BM_GETSTATE:
      return st ? (st->check | (st->pressed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0)) : 0;
    case BM_SETSTATE:
      if (st) {
        st->pressed = wParam != 0;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(h)) click(h);
      return 0;
    case WM_LBUTTONDOWN:
      if (!st || kind(h) == BS_GROUPBOX) return 0;
      // The touch is recorded before SetCapture and SetFocus, since both can send messages to
      // windows before they return.
      st->tracking = true;
      st->pressed = true;
      SetCapture(h);
      SetFocus(h);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      // Sliding off the button lifts it and sliding back pushes it again, with a repaint only when
      // that changes. Tracking goes on in either case, so the release decides.
      if (st && st->tracking && st->pressed != inside(h, lParam)) {
        st->pressed = inside(h, lParam);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!st || !st->tracking) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case then finds
      // no touch to cancel.
      st->tracking = false;
      st->pressed = false;
      ReleaseCapture();
      InvalidateRect(h, nullptr, TRUE);
      // Comes last because the parent's handler may destroy this window and its state with it.
      if (inside(h, lParam) && IsWindowEnabled(h)) click(h);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window taking the capture cancels the touch, so the later release makes no click.
      if (st && st->tracking && reinterpret_cast<HWND>(lParam) != h) {
        st->tracking = st->pressed = false;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return 0;
    case WM_CHAR:
      if (wParam == L' ' && kind(h) != BS_GROUPBOX) click(h);
      return 0;
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

}  // namespace

namespace cl {

// Gives the label's rectangle and DrawText flags for each kind of button. paint draws with exactly
// these, so a change here moves the drawn text as well.
void button_text_room(HWND h, RECT* room, UINT* format) {
  DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
  DWORD k = style & BS_TYPEMASK;
  // DT_VCENTER goes with single lines only; paint centres multi-line push button text itself.
  UINT wrap = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
  RECT rc;
  GetClientRect(h, &rc);
  if (k == BS_GROUPBOX) {
    // The label sits on the frame's top line, inset from its corners.
    *room = RECT{rc.left + 8, rc.top, rc.right - 8, rc.bottom};
    *format = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX;
  } else if (is_check(k) || is_radio(k)) {
    *room = RECT{rc.left + kMarkSize + 6, rc.top, rc.right, rc.bottom};
    *format = DT_LEFT | DT_NOPREFIX | wrap;
  } else {
    // Inside the bevel.
    *room = RECT{rc.left + 3, rc.top + 2, rc.right - 3, rc.bottom - 2};
    *format = DT_CENTER | DT_NOPREFIX | wrap;
  }
}

void register_button_class() { register_class(WC_BUTTON, ButtonProc); }

}  // namespace cl

BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return cl::create_control(*this, WC_BUTTON, text, style, r, parent, id);
}
