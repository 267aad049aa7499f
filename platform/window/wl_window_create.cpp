// Creating and destroying windows, and the default window procedure.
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

// Runs a window's life from creation to removal and supplies the default answers to its messages.
// Creation checks the class and parent, makes a surface for a top-level window, gets the handle
// from the window server, enters the window in the table and only then sends WM_CREATE, WM_SIZE
// and WM_MOVE. destroy_one undoes this for a window together with its owned windows and children,
// keeping it in the table until its last message is handled. Windows refer to one another by
// handle, and the table and child lists change under window_lock.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto cls = find_class(className);
  if (!cls) return pl_fail(ERROR_CLASS_DOES_NOT_EXIST, nullptr);
  std::shared_ptr<Window> parentWin;
  if (parent) {
    parentWin = find_window(parent);
    if (!parentWin) {
      // Children live in their parent's program.
      return pl_fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
    }
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentWin) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  // A default x sets y to 0 as well, whatever was passed for it; a default width likewise replaces
  // the height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = child ? 0 : ws::kScreenW;
    height = child ? 0 : ws::kScreenH;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (!client_ready()) return nullptr;
  auto w = std::make_shared<Window>();
  w->tid = GetCurrentThreadId();
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  w->style = style;
  w->exStyle = exStyle;
  w->rect = RECT{x, y, x + width, y + height};
  // For a child, the menu argument carries its control id. A window with a parent but no WS_CHILD
  // becomes an owned top-level window, owned by the parent's top-level window.
  if (child) {
    w->parent = parent;
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parent) {
    w->owner = top_level_of(parent);
  }
  w->title = windowName && !IS_INTRESOURCE(windowName) ? windowName : L"";
  w->instance = instance;
  ws::CreateBody b{};
  b.pid = my_pid();
  b.tid = w->tid;
  b.parent = hv(w->parent);
  b.owner = hv(w->owner);
  b.style = style;
  b.exStyle = exStyle;
  b.rect = w->rect;
  ws::copy_text(b.className, ws::kClassChars, cls->name.c_str());
  ws::copy_text(b.title, ws::kTitleChars, w->title.c_str());
  my_queue();
  // A top-level window's surface is made first: without memory for it there
  // is no window, and the program is told so.
  ws::SurfaceMap surface;
  if (!child && !ws::surface_create(width, height, &surface)) return nullptr;
  ws::Result r{};
  HWND h;
  {
    // Held until the window is in the table, so that a message that reaches
    // the new window at once (from another program) finds it.
    std::lock_guard<std::mutex> g(window_lock());
    if (!rpc_result(ws::kCreate, &b, sizeof b, &r) || r.value == 0) {
      ws::surface_unmap(&surface);
      return pl_fail(r.error ? r.error : ERROR_NOT_READY, nullptr);
    }
    w->hwnd = static_cast<uint32_t>(r.value);
    h = hw(w->hwnd);
    windows()[w->hwnd] = w;
    if (parentWin) parentWin->children.push_back(h);
  }
  if (!child) {
    if (!surface_attach(w->hwnd, &surface)) {
      // Saved first, because the calls that undo the creation may change the last error.
      // DestroyWindow is not used here since the window has not yet had WM_CREATE.
      DWORD error = GetLastError();
      {
        std::lock_guard<std::mutex> g(window_lock());
        windows().erase(w->hwnd);
        if (parentWin) {
          auto& c = parentWin->children;
          c.erase(std::remove(c.begin(), c.end(), h), c.end());
        }
      }
      ws::HwndBody gone{w->hwnd};
      rpc_result(ws::kDestroy, &gone, sizeof gone, &r);
      return pl_fail(error, nullptr);
    }
    std::lock_guard<std::mutex> g(window_lock());
    w->surface = surface;
  }
  CREATESTRUCT cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                  windowName, className, exStyle};
  // A procedure refuses the window by returning -1. DefWindowProc returns 0 for WM_CREATE, which
  // lets creation go on.
  if (call_proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  if (!find_window(h)) return nullptr;  // destroyed during WM_CREATE
  call_proc(h, WM_SIZE, 0, MAKELPARAM(width, height));
  call_proc(h, WM_MOVE, 0, MAKELPARAM(x, y));
  if (style & WS_VISIBLE) {
    // Sent directly because the style already holds WS_VISIBLE, so set_visible would see no change
    // and send nothing.
    call_proc(h, WM_SHOWWINDOW, TRUE, 0);
    InvalidateRect(h, nullptr, TRUE);
    if (!child && !(style & WS_DISABLED) && !(exStyle & WS_EX_NOACTIVATE)) SetForegroundWindow(h);
  }
  return h;
}

namespace wl {
namespace {

void destroy_one(HWND h) {
  auto w = find_window(h);
  if (!w || w->destroying) return;
  // Stops a second pass when a handler calls DestroyWindow again on the same window.
  w->destroying = true;
  // Owned windows go first, then the window itself (WM_DESTROY), then its
  // children, and WM_NCDESTROY last.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> g(window_lock());
    // Only gathered here: destroy_one takes the lock itself, and it removes entries from the map
    // being walked.
    for (auto& [v, o] : windows())
      if (o->owner == h && !o->destroying) owned.push_back(hw(v));
  }
  for (HWND o : owned) destroy_one(o);
  if (w->style & WS_VISIBLE) {
    std::lock_guard<std::mutex> g(window_lock());
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  if (g_capture.load() == h) ReleaseCapture();
  call_proc(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> g(window_lock());
    // Copied because each child takes itself out of the parent's list as it is destroyed.
    kids = w->children;
  }
  for (HWND k : kids) destroy_one(k);
  call_proc(h, WM_NCDESTROY, 0, 0);
  HWND expected = h;
  // Cleared only if this window still holds it, so a focus or activation that a handler has moved
  // elsewhere is kept. No WM_KILLFOCUS or WM_ACTIVATE is sent.
  g_focus.compare_exchange_strong(expected, nullptr);
  expected = h;
  g_active.compare_exchange_strong(expected, nullptr);
  {
    std::lock_guard<std::mutex> g(window_lock());
    if (w->parent) {
      auto it = windows().find(hv(w->parent));
      if (it != windows().end()) {
        auto& c = it->second->children;
        c.erase(std::remove(c.begin(), c.end(), h), c.end());
      }
    }
    // Must come after WM_NCDESTROY, since call_proc finds the window through the table and would
    // otherwise drop the message.
    windows().erase(w->hwnd);
    ws::surface_unmap(&w->surface);
  }
  drop_window_messages(w->tid, h);
  ws::HwndBody b{w->hwnd};
  ws::Result r;
  rpc_result(ws::kDestroy, &b, sizeof b, &r);
}

}  // namespace
}  // namespace wl

BOOL DestroyWindow(HWND hwnd) {
  auto w = local_or_fail(hwnd);
  if (!w) return FALSE;
  // Only the thread that created a window may destroy it.
  if (w->tid != GetCurrentThreadId()) return pl_fail(ERROR_ACCESS_DENIED);
  destroy_one(hwnd);
  return TRUE;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      auto w = find_window(hwnd);
      // Returns 0 when the class has no background brush, which tells the caller that nothing was
      // erased.
      if (!w || !w->cls->wc.hbrBackground) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, w->cls->wc.hbrBackground);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair marks the area as painted, so a procedure that ignores WM_PAINT is not asked for
      // it over and over.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      auto w = find_window(hwnd);
      if (!w) return FALSE;
      {
        std::lock_guard<std::mutex> g(window_lock());
        // Null text clears the title. The server is told after the lock is released, and only for
        // a top-level window.
        w->title = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      }
      send_update(*w, ws::kFieldTitle);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto w = find_window(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      int max = static_cast<int>(wParam);
      if (!w || !buf || max <= 0) return 0;
      std::lock_guard<std::mutex> g(window_lock());
      // Keeps one place for the terminator: the title "Notepad" with max 5 is copied as "Note" and
      // 4 is returned.
      int n = std::min<int>(static_cast<int>(w->title.size()), max - 1);
      std::wmemcpy(buf, w->title.c_str(), static_cast<size_t>(n));
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: {
      auto w = find_window(hwnd);
      if (!w) return 0;
      std::lock_guard<std::mutex> g(window_lock());
      return static_cast<LRESULT>(w->title.size());
    }
    default:
      return 0;
  }
}

// Calls the given procedure directly, past the table lookup and the handling of internal messages
// in call_proc. A null procedure gives 0, not the default handling.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}
