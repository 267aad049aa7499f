// Showing, placing and stacking windows; their rectangles and states.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <unordered_map>

#include "pl_gdi.h"
#include "pl_module.h"
#include "pl_platform.h"
#include "pl_surface.h"
#include "wl_internal.h"
#include "wl_window.h"
#include "ws_private.h"

using namespace wl;

// Shows, moves, stacks and enables windows, and answers questions about their rectangles and
// states. ShowWindow and SetWindowPos act directly on the owning thread alone; for other windows
// they send the owner a message and wait at most 2000 ms. Queries try this program's own table
// first and then ask the window server. The client rectangle and both point conversions rest on
// GetWindowRect, the style checks on style_of.
BOOL ShowWindow(HWND hwnd, int cmd) {
  auto w = find_window(hwnd);
  if (!w) {
    RemoteInfo ri;
    if (!remote_lookup(hwnd, &ri)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
    DWORD_PTR was = 0;
    SendMessageTimeout(hwnd, WM_PL_SHOWWINDOW, static_cast<WPARAM>(cmd), 0, SMTO_ABORTIFHUNG, 2000, &was);
    return static_cast<BOOL>(was);
  }
  if (w->tid != GetCurrentThreadId()) {
    DWORD_PTR was = 0;
    SendMessageTimeout(hwnd, WM_PL_SHOWWINDOW, static_cast<WPARAM>(cmd), 0, SMTO_ABORTIFHUNG, 2000, &was);
    return static_cast<BOOL>(was);
  }
  BOOL was = (w->style & WS_VISIBLE) != 0;
  // Minimizing counts as hiding here; every other command shows the window.
  bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
  set_visible(w, show);
  // The server refuses the foreground to a window without WS_VISIBLE, so this must follow
  // set_visible.
  if (show && w->topLevel() && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
      !(w->style & WS_DISABLED))
    SetForegroundWindow(hwnd);
  return was;
}

BOOL UpdateWindow(HWND hwnd) {
  auto w = local_or_fail(hwnd);
  if (!w) return FALSE;
  if (w->invalid && w->tid == GetCurrentThreadId()) call_proc(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// The order matters: rectangle, z-order, visibility, then foreground, whose test reads the
// WS_VISIBLE bit that SWP_SHOWWINDOW may just have set.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  auto w = find_window(hwnd);
  if (!w || w->tid != GetCurrentThreadId()) {
    RemoteInfo ri;
    if (!w && !remote_lookup(hwnd, &ri)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
    // Another thread's or program's window: its owner moves it.
    uint64_t a = static_cast<uint32_t>(static_cast<int32_t>(reinterpret_cast<intptr_t>(after))) |
                 (static_cast<uint64_t>(flags) << 32);
    // Four 16-bit fields, x lowest: 10, 20, 100, 50 pack to 0x003200640014000A. Casting to
    // uint16_t first keeps a negative value's sign bits out of its neighbours.
    uint64_t b = static_cast<uint16_t>(x) | (static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16) |
                 (static_cast<uint64_t>(static_cast<uint16_t>(cx)) << 32) |
                 (static_cast<uint64_t>(static_cast<uint16_t>(cy)) << 48);
    DWORD_PTR ok = 0;
    SendMessageTimeout(hwnd, WM_PL_SETPOS, static_cast<WPARAM>(a), static_cast<LPARAM>(b), SMTO_ABORTIFHUNG, 2000, &ok);
    return ok ? TRUE : FALSE;
  }
  RECT r = w->rect;
  // The far edges come first because they need the old left and top: 10..110 moved to x 50 becomes
  // 50..150.
  if (!(flags & SWP_NOMOVE)) {
    r.right = x + (r.right - r.left);
    r.bottom = y + (r.bottom - r.top);
    r.left = x;
    r.top = y;
  }
  // Measured from the corner as already moved; a negative size becomes 0.
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(cx, 0);
    r.bottom = r.top + std::max(cy, 0);
  }
  apply_place(w, r);
  if (!(flags & SWP_NOZORDER) && w->topLevel()) {
    ws::ZOrderBody z{w->hwnd, static_cast<int32_t>(reinterpret_cast<intptr_t>(after))};
    if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      std::lock_guard<std::mutex> g(window_lock());
      if (after == HWND_TOPMOST)
        w->exStyle |= WS_EX_TOPMOST;
      else
        w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    }
    ws::Result res;
    rpc_result(ws::kZOrder, &z, sizeof z, &res);
  }
  if (flags & SWP_SHOWWINDOW) set_visible(w, true);
  if (flags & SWP_HIDEWINDOW) set_visible(w, false);
  // Taking the foreground puts a window first in its band, which would undo a placement at the
  // bottom or just below the topmost windows.
  if (!(flags & SWP_NOACTIVATE) && w->topLevel() && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
      !(flags & SWP_HIDEWINDOW) && after != HWND_BOTTOM && after != HWND_NOTOPMOST)
    SetForegroundWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The zeros are ignored under these flags. Without SWP_NOACTIVATE, a visible, enabled top-level
// window also takes the foreground.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (auto w = find_window(hwnd)) {
    if (w->topLevel()) {
      std::lock_guard<std::mutex> g(window_lock());
      *rect = w->rect;
    } else {
      *rect = screen_rect(*w);
    }
    return TRUE;
  }
  ws::InfoBody info;
  // The server answers an unknown handle with an all-zero record, so existence is checked first.
  if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  *rect = info.rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  RECT r;
  if (!rect || !GetWindowRect(hwnd, &r)) return FALSE;
  *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (find_window(hwnd)) return TRUE;
  RemoteInfo ri;
  // A handle still listed under this process but absent from its own table does not count as a
  // window.
  return remote_lookup(hwnd, &ri) && ri.pid != my_pid();
}

static DWORD style_of(HWND hwnd, bool* ok) {
  *ok = true;
  if (auto w = find_window(hwnd)) return w->style;
  ws::InfoBody info;
  if (IsWindow(hwnd) && remote_info(hwnd, &info)) return info.style;
  *ok = false;
  return 0;
}

BOOL IsWindowVisible(HWND hwnd) {
  bool ok;
  DWORD s = style_of(hwnd, &ok);
  if (!ok || !(s & WS_VISIBLE)) return FALSE;
  auto w = find_window(hwnd);
  // A child shows only if its whole parent chain does; the recursion ends at a top-level window.
  if (w && !w->topLevel() && w->parent) return IsWindowVisible(w->parent);
  return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  bool ok;
  DWORD s = style_of(hwnd, &ok);
  return ok && !(s & WS_DISABLED);
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto w = local_or_fail(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  // No change means no update and no WM_ENABLE.
  if (static_cast<bool>(wasDisabled) == !enable) return wasDisabled;
  {
    // The lock ends with this block, before the window procedure runs and perhaps calls back into
    // functions that take it.
    std::lock_guard<std::mutex> g(window_lock());
    if (enable)
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      w->style |= WS_DISABLED;
  }
  send_update(*w, ws::kFieldStyle);
  // A disabled window may not keep the focus, so it goes before WM_ENABLE is delivered.
  if (!enable && (g_focus.load() == hwnd)) set_focus_internal(nullptr);
  call_proc(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsChild(HWND parent, HWND hwnd) { return is_descendant(parent, hwnd) ? TRUE : FALSE; }
