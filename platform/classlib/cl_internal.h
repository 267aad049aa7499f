// What the class library's units share among themselves (not for programs).
#pragma once

#include <windows.h>

#include <string>

class CWnd;
void cl_window_gone(HWND hwnd);

namespace cl {

// ---- windows ----
void ensure_wnd_class();
void set_creating(CWnd* wnd);
void register_control_classes();
void register_class(LPCWSTR name, WNDPROC proc);
// Makes a control window of cls for a control object.
BOOL create_control(CWnd& control, LPCWSTR cls, LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id);
void register_button_class();
void register_static_class();
void register_edit_class();
void register_combobox_class();
// The text room and DrawText format of a static and of a button (see
// cl_text_room).
void static_text_room(HWND h, RECT* room, UINT* format);
void button_text_room(HWND h, RECT* room, UINT* format);
// ShowWindow that also repaints what a hidden child leaves behind.
BOOL show_window(HWND hwnd, int cmd);
// Invalidates the part of a child's parent that the child covers now.
void invalidate_behind(HWND child);
// The caption of boxes: the application's name.
LPCWSTR app_title();
// The top-level window of a child.
HWND top_level_of(HWND hwnd);
// Draws an icon at size x size pixels.
void draw_icon(HDC dc, int x, int y, HICON icon, int size);
// Called when a window joined to an object is gone (main-window end).
void main_window_gone(CWnd* wnd);

// A template's place and size in dialog units to pixels (place and size
// rounded each on their own).
RECT map_dialog_item(int x, int y, int cx, int cy);

// ---- the look of dialogs and controls ----
constexpr int kCaptionH = 24;  // caption bar of dialogs with WS_CAPTION
constexpr int kScrollW = 16;   // vertical scroll bar of edits
// The dialog font (created once; never deleted).
HFONT dialog_font();
COLORREF face_colour();
// Painting a control: BeginPaint with the dialog font selected and
// transparent text in the control's colour; EndPaint at the end of scope.
struct ControlPaint {
  explicit ControlPaint(HWND hwnd);
  ~ControlPaint();
  ControlPaint(const ControlPaint&) = delete;
  ControlPaint& operator=(const ControlPaint&) = delete;
  HWND h;
  PAINTSTRUCT ps;
  RECT rc;
  HDC dc;
};
// What every control does with some messages: no erasing (controls paint
// all of themselves), a repaint on WM_ENABLE, the parent repainted behind a
// control that hides. TRUE when msg was one of them.
bool control_common(HWND h, UINT msg, WPARAM wParam, LRESULT* result);
// A control's window is gone: its state (kept in GWL_USERDATA) is freed and
// its object lets go.
template <typename State>
void drop_state(HWND h, State* st) {
  delete st;
  SetWindowLongPtr(h, GWL_USERDATA, 0);
  cl_window_gone(h);
}
void fill(HDC dc, const RECT& r, COLORREF c);
void frame(HDC dc, const RECT& r, COLORREF c);
// A raised (or pressed) 3-D frame of CE buttons.
void bevel(HDC dc, const RECT& r, bool pressed);
// A sunken field frame of edits and combo boxes.
void sunken(HDC dc, const RECT& r);
// A vertical scroll bar over total rows of which visible show from first:
// an arrow at each end, the thumb on the track between them.
struct ScrollBar {
  RECT bar;
  int first, visible, total;
};
void paint_scroll_bar(HDC dc, const ScrollBar& s);
// The first row after a tap at y on the bar: a row up or down on an arrow, a
// page (one row kept) on the track above or below the thumb; within range.
int scroll_tap(const ScrollBar& s, int y);
COLORREF text_colour(HWND hwnd);
std::wstring window_text(HWND hwnd);
// Sends WM_COMMAND (code, id) from a control to its parent.
void notify_parent(HWND control, UINT code);

}  // namespace cl
