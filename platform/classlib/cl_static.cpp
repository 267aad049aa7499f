// The static control: a text (left, centred or right, wrapped at words and
// at line breaks) on the dialog's face. SS_NOTIFY makes a tap send
// STN_CLICKED.
#include "cl_controls.h"
#include "cl_internal.h"

namespace {

// Runs the static control: StaticProc offers each message to control_common() first, then paints,
// stores text or reports a tap. No state is allocated per control; text and style are read from
// the window at each paint. static_text_room() serves both painting and cl_text_room(), so a
// measured text has the room and format it is drawn with.
void paint(HWND h) {
  cl::ControlPaint cp(h);
  HDC dc = cp.dc;
  const RECT& rc = cp.rc;
  if (dc) {
    DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
    cl::fill(dc, rc, cl::face_colour());
    if (style & WS_BORDER) cl::frame(dc, rc, RGB(0, 0, 0));
    std::wstring text = cl::window_text(h);
    RECT tr;
    UINT format;
    cl::static_text_room(h, &tr, &format);
    DrawText(dc, text.c_str(), -1, &tr, format);
  }
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT common;
  if (cl::control_common(h, msg, wParam, &common)) return common;
  switch (msg) {
    case WM_NCDESTROY:
      cl_window_gone(h);
      return 0;
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_SETTEXT:
      DefWindowProc(h, msg, wParam, lParam);
      // Comes after the text is stored, since the repaint reads it back from the window.
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case WM_LBUTTONUP:
      if (GetWindowLong(h, GWL_STYLE) & SS_NOTIFY) cl::notify_parent(h, STN_CLICKED);
      return 0;
    default:
      return DefWindowProc(h, msg, wParam, lParam);
  }
}

}  // namespace

namespace cl {

void static_text_room(HWND h, RECT* room, UINT* format) {
  DWORD style = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE));
  DWORD type = style & SS_TYPEMASK;
  // The type is one value under the mask, not a set of bits, so it is compared whole. DrawText
  // centres vertically only on a single line, which is why SS_CENTERIMAGE gives up wrapping.
  UINT align = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  GetClientRect(h, room);
  *format = align | DT_NOPREFIX | ((style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK);
}

void register_static_class() { register_class(WC_STATIC, StaticProc); }

void register_control_classes() {
  register_button_class();
  register_static_class();
  register_edit_class();
  register_combobox_class();
}

}  // namespace cl

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return cl::create_control(*this, WC_STATIC, text, style, r, parent, id);
}
