// Windows of this program: classes, creation and destruction, place and
// z-order, text and data, focus, capture and the foreground. Windows of other
// programs are reached through the window server (their title, place, class)
// or by a message to their owner (show, move).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <unordered_map>

#include "pl_module.h"
#include "pl_gdi.h"
#include "pl_surface.h"
#include "wl_internal.h"
#include "ws_private.h"

namespace wl {
namespace {

std::mutex g_classMu;
std::map<std::wstring, std::shared_ptr<WndClass>>& classes() {
  static auto* m = new std::map<std::wstring, std::shared_ptr<WndClass>>;
  return *m;
}
std::unordered_map<uint32_t, std::shared_ptr<Window>>& windows() {
  static auto* m = new std::unordered_map<uint32_t, std::shared_ptr<Window>>;
  return *m;
}
std::atomic<HWND> g_focus{nullptr};
std::atomic<HWND> g_capture{nullptr};
std::atomic<HWND> g_active{nullptr};

std::wstring lower(const wchar_t* s) {
  std::wstring out = s ? s : L"";
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

std::shared_ptr<WndClass> find_class(LPCWSTR name) {
  std::lock_guard<std::mutex> g(g_classMu);
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    ATOM i = 0xC000;
    for (auto& [k, c] : classes())
      if (++i == atom) return c;
    return nullptr;
  }
  auto it = classes().find(lower(name));
  return it == classes().end() ? nullptr : it->second;
}

RECT screen_rect(const Window& w) {
  POINT o = client_origin(w);
  return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
}

void send_update(const Window& w, uint32_t fields) {
  if (!w.topLevel()) return;
  ws::UpdateBody b{};
  b.hwnd = w.hwnd;
  b.fields = fields;
  b.style = w.style;
  b.exStyle = w.exStyle;
  b.rect = w.rect;
  ws::copy_text(b.title, ws::kTitleChars, w.title.c_str());
  ws::Result r;
  rpc_result(ws::kUpdate, &b, sizeof b, &r);
}

bool remote_info(HWND h, ws::InfoBody* out) {
  std::string reply;
  ws::HwndBody b{hv(h)};
  if (!rpc(ws::kInfo, &b, sizeof b, &reply) || reply.size() != sizeof *out) return false;
  std::memcpy(out, reply.data(), sizeof *out);
  if (out->hwnd == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

std::shared_ptr<Window> local_or_fail(HWND h) {
  auto w = find_window(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

HWND top_level_of(HWND h) {
  auto w = find_window(h);
  while (w && !w->topLevel() && w->parent) {
    h = w->parent;
    w = find_window(h);
  }
  return h;
}

void set_visible(const std::shared_ptr<Window>& w, bool show) {
  bool was = (w->style & WS_VISIBLE) != 0;
  if (was == show) return;
  call_proc(hw(w->hwnd), WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  {
    std::lock_guard<std::mutex> g(window_lock());
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  send_update(*w, ws::kFieldStyle);
  if (show) InvalidateRect(hw(w->hwnd), nullptr, TRUE);
}

// Applies a new place; sends WM_MOVE / WM_SIZE as they change.
void apply_place(const std::shared_ptr<Window>& w, RECT r) {
  RECT old = w->rect;
  bool moved = old.left != r.left || old.top != r.top;
  bool sized = (old.right - old.left) != (r.right - r.left) || (old.bottom - old.top) != (r.bottom - r.top);
  if (!moved && !sized) return;
  {
    std::lock_guard<std::mutex> g(window_lock());
    w->rect = r;
  }
  if (sized && w->topLevel()) {
    ws::SurfaceMap fresh;
    if (ws::surface_create(w->hwnd, r.right - r.left, r.bottom - r.top, &fresh)) {
      std::lock_guard<std::mutex> g(window_lock());
      ws::surface_unmap(&w->surface);
      w->surface = fresh;
    }
  }
  send_update(*w, ws::kFieldRect);
  if (moved) call_proc(hw(w->hwnd), WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (sized) {
    call_proc(hw(w->hwnd), WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    InvalidateRect(hw(w->hwnd), nullptr, TRUE);
  }
}

void destroy_one(HWND h);

}  // namespace

std::mutex& window_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::shared_ptr<Window> find_window(HWND h) {
  std::lock_guard<std::mutex> g(window_lock());
  auto it = windows().find(hv(h));
  return it == windows().end() ? nullptr : it->second;
}

bool thread_has_windows(DWORD tid) {
  std::lock_guard<std::mutex> g(window_lock());
  for (const auto& [h, w] : windows())
    if (w->tid == tid) return true;
  return false;
}

void drop_thread_windows(DWORD tid) {
  std::vector<std::shared_ptr<Window>> gone;
  {
    std::lock_guard<std::mutex> g(window_lock());
    for (auto it = windows().begin(); it != windows().end();) {
      if (it->second->tid == tid) {
        gone.push_back(it->second);
        it = windows().erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : gone) {
    ws::surface_unmap(&w->surface);
    ws::HwndBody b{w->hwnd};
    ws::Result r;
    rpc_result(ws::kDestroy, &b, sizeof b, &r);
  }
}

POINT client_origin(const Window& w) {
  POINT p{w.rect.left, w.rect.top};
  if (!w.topLevel() && w.parent) {
    if (auto parent = find_window(w.parent)) {
      POINT o = client_origin(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

bool is_descendant(HWND ancestor, HWND h) {
  auto w = find_window(h);
  while (w && !w->topLevel() && w->parent) {
    if (w->parent == ancestor) return true;
    w = find_window(w->parent);
  }
  return false;
}

HWND child_at(HWND top, POINT pt) {
  auto w = find_window(top);
  if (!w) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> g(window_lock());
    kids = w->children;
  }
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto c = find_window(*it);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT r = screen_rect(*c);
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      if (c->style & WS_DISABLED) return top;
      return child_at(*it, pt);
    }
  }
  return top;
}

HWND focus_window() { return g_focus.load(); }
HWND capture_window() { return g_capture.load(); }

void set_focus_internal(HWND h) {
  HWND old = g_focus.exchange(h);
  if (old == h) return;
  if (old && find_window(old)) call_proc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h) call_proc(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void activate(HWND h, bool active) {
  if (active) {
    HWND old = g_active.exchange(h);
    if (old == h) return;
    if (old && find_window(old)) call_proc(old, WM_ACTIVATE, 0 /* WA_INACTIVE */, reinterpret_cast<LPARAM>(h));
    call_proc(h, WM_ACTIVATE, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(old));
    HWND f = g_focus.load();
    if (f != h && !is_descendant(h, f)) set_focus_internal(h);
  } else {
    HWND expected = h;
    if (!g_active.compare_exchange_strong(expected, nullptr)) return;
    call_proc(h, WM_ACTIVATE, 0, 0);
    HWND f = g_focus.load();
    if (f == h || is_descendant(h, f)) set_focus_internal(nullptr);
  }
}

LRESULT call_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = find_window(h);
  if (!w) return 0;
  switch (msg) {
    case WM_PL_ACTIVATE:
      activate(h, wParam != 0);
      return 0;
    case WM_PL_SHOWWINDOW:
      return ShowWindow(h, static_cast<int>(wParam));
    case WM_PL_SETPOS: {
      uint64_t a = static_cast<uint64_t>(wParam);
      uint64_t b = static_cast<uint64_t>(lParam);
      auto after = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(a & 0xFFFFFFFF)));
      UINT flags = static_cast<UINT>(a >> 32);
      auto part = [&](int i) { return static_cast<int>(static_cast<int16_t>((b >> (16 * i)) & 0xFFFF)); };
      return SetWindowPos(h, after, part(0), part(1), part(2), part(3), flags);
    }
    default:
      break;
  }
  WNDPROC proc = w->proc;
  return proc ? proc(h, msg, wParam, lParam) : DefWindowProc(h, msg, wParam, lParam);
}

}  // namespace wl

using namespace wl;

// ---- classes -------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> g(g_classMu);
  std::wstring key = lower(wc->lpszClassName);
  if (classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WndClass>();
  c->wc = *wc;
  c->name = wc->lpszClassName;
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = nullptr;
  classes()[key] = c;
  ATOM i = 0xC000;
  for (auto& [k, v] : classes()) {
    ++i;
    if (v == c) return i;
  }
  return 0;
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance) {
  std::lock_guard<std::mutex> g(g_classMu);
  if (!className || IS_INTRESOURCE(className) || !classes().erase(lower(className))) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, LPWNDCLASS wc) {
  auto c = find_class(className);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = c->wc;
  return TRUE;
}

// ---- creation and destruction --------------------------------------------------

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto cls = find_class(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  std::shared_ptr<Window> parentWin;
  if (parent) {
    parentWin = find_window(parent);
    if (!parentWin) {
      // Children live in their parent's program.
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && !parentWin) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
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
  ws::Result r{};
  HWND h;
  {
    // Held until the window is in the table, so that a message that reaches
    // the new window at once (from another program) finds it.
    std::lock_guard<std::mutex> g(window_lock());
    if (!rpc_result(ws::kCreate, &b, sizeof b, &r) || r.value == 0) {
      SetLastError(r.error ? r.error : ERROR_NOT_READY);
      return nullptr;
    }
    w->hwnd = static_cast<uint32_t>(r.value);
    h = hw(w->hwnd);
    windows()[w->hwnd] = w;
    if (parentWin) parentWin->children.push_back(h);
  }
  if (!child) {
    ws::SurfaceMap s;
    ws::surface_create(w->hwnd, width, height, &s);
    std::lock_guard<std::mutex> g(window_lock());
    w->surface = s;
  }
  CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className,
                  exStyle};
  if (call_proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!find_window(h)) return nullptr;  // destroyed during WM_CREATE
  call_proc(h, WM_SIZE, 0, MAKELPARAM(width, height));
  call_proc(h, WM_MOVE, 0, MAKELPARAM(x, y));
  if (style & WS_VISIBLE) {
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
  w->destroying = true;
  // Owned windows go first, then the window itself (WM_DESTROY), then its
  // children, and WM_NCDESTROY last.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> g(window_lock());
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
    kids = w->children;
  }
  for (HWND k : kids) destroy_one(k);
  call_proc(h, WM_NCDESTROY, 0, 0);
  HWND expected = h;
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
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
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
      if (!w || !w->cls->wc.hbrBackground) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, w->cls->wc.hbrBackground);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      auto w = find_window(hwnd);
      if (!w) return FALSE;
      {
        std::lock_guard<std::mutex> g(window_lock());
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

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// ---- show, place, z-order ------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int cmd) {
  auto w = find_window(hwnd);
  if (!w) {
    RemoteInfo ri;
    if (!remote_lookup(hwnd, &ri)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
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
  bool show = cmd != SW_HIDE && cmd != SW_MINIMIZE;
  set_visible(w, show);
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

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  auto w = find_window(hwnd);
  if (!w || w->tid != GetCurrentThreadId()) {
    RemoteInfo ri;
    if (!w && !remote_lookup(hwnd, &ri)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Another thread's or program's window: its owner moves it.
    uint64_t a = static_cast<uint32_t>(static_cast<int32_t>(reinterpret_cast<intptr_t>(after))) |
                 (static_cast<uint64_t>(flags) << 32);
    uint64_t b = static_cast<uint16_t>(x) | (static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16) |
                 (static_cast<uint64_t>(static_cast<uint16_t>(cx)) << 32) |
                 (static_cast<uint64_t>(static_cast<uint16_t>(cy)) << 48);
    DWORD_PTR ok = 0;
    SendMessageTimeout(hwnd, WM_PL_SETPOS, static_cast<WPARAM>(a), static_cast<LPARAM>(b), SMTO_ABORTIFHUNG, 2000,
                       &ok);
    return ok ? TRUE : FALSE;
  }
  RECT r = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    r.right = x + (r.right - r.left);
    r.bottom = y + (r.bottom - r.top);
    r.left = x;
    r.top = y;
  }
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
  if (!(flags & SWP_NOACTIVATE) && w->topLevel() && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
      !(flags & SWP_HIDEWINDOW) && after != HWND_BOTTOM && after != HWND_NOTOPMOST)
    SetForegroundWindow(hwnd);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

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
  if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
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
  if (static_cast<bool>(wasDisabled) == !enable) return wasDisabled;
  {
    std::lock_guard<std::mutex> g(window_lock());
    if (enable)
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
      w->style |= WS_DISABLED;
  }
  send_update(*w, ws::kFieldStyle);
  if (!enable && (g_focus.load() == hwnd)) set_focus_internal(nullptr);
  call_proc(hwnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL IsChild(HWND parent, HWND hwnd) { return is_descendant(parent, hwnd) ? TRUE : FALSE; }

// ---- text, class, relations ------------------------------------------------------

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (find_window(hwnd)) return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
  // Another program's window: its text goes as a copy.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  buf[0] = 0;
  std::wstring title;
  if (auto w = find_window(hwnd)) {
    std::lock_guard<std::mutex> g(window_lock());
    title = w->title;
  } else {
    ws::InfoBody info;
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    title = info.title;
  }
  int n = std::min<int>(static_cast<int>(title.size()), max - 1);
  std::wmemcpy(buf, title.c_str(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

int GetWindowTextLength(HWND hwnd) {
  wchar_t buf[ws::kTitleChars];
  return GetWindowText(hwnd, buf, ws::kTitleChars);
}

int GetClassName(HWND hwnd, LPWSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  std::wstring name;
  if (auto w = find_window(hwnd)) {
    name = w->cls->name;
  } else {
    ws::InfoBody info;
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = info.className;
  }
  int n = std::min<int>(static_cast<int>(name.size()), max - 1);
  std::wmemcpy(buf, name.c_str(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

HWND GetParent(HWND hwnd) {
  if (auto w = find_window(hwnd)) return w->topLevel() ? w->owner : w->parent;
  ws::InfoBody info;
  if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return hw(info.parent ? info.parent : info.owner);
}

HWND SetParent(HWND child, HWND parent) {
  auto w = local_or_fail(child);
  auto p = parent ? local_or_fail(parent) : nullptr;
  if (!w || (parent && !p) || !(w->style & WS_CHILD) || !parent) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(window_lock());
  HWND old = w->parent;
  if (auto o = windows().find(hv(old)); o != windows().end()) {
    auto& c = o->second->children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
  }
  w->parent = parent;
  p->children.push_back(child);
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  auto w = local_or_fail(hwnd);
  if (!w) return nullptr;
  std::lock_guard<std::mutex> g(window_lock());
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (!w->parent) return nullptr;
  auto p = windows().find(hv(w->parent));
  if (p == windows().end()) return nullptr;
  auto& sib = p->second->children;
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return it + 1 < sib.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != sib.begin() ? *(it - 1) : nullptr;
    default: return nullptr;
  }
}

HWND GetDlgItem(HWND dlg, int id) {
  auto w = local_or_fail(dlg);
  if (!w) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> g(window_lock());
    kids = w->children;
  }
  for (HWND k : kids)
    if (auto c = find_window(k); c && c->id == id) return k;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto w = local_or_fail(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

HWND GetDesktopWindow(void) { return nullptr; }

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
  ws::FindBody b{};
  b.hasClass = className != nullptr;
  b.hasTitle = windowName != nullptr;
  ws::copy_text(b.className, ws::kClassChars, className);
  ws::copy_text(b.title, ws::kTitleChars, windowName);
  ws::Result r{};
  if (!rpc_result(ws::kFind, &b, sizeof b, &r)) return nullptr;
  return hw(static_cast<uint32_t>(r.value));
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::string reply;
  if (!rpc(ws::kEnum, nullptr, 0, &reply)) return FALSE;
  std::vector<uint32_t> all(reply.size() / sizeof(uint32_t));
  std::memcpy(all.data(), reply.data(), all.size() * sizeof(uint32_t));
  for (uint32_t h : all) {
    if (!IsWindow(hw(h))) continue;
    if (!proc(hw(h), lParam)) break;
  }
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  HWND top = top_level_of(hwnd);
  ws::HwndBody b{hv(top)};
  ws::Result r{};
  if (!rpc_result(ws::kSetForeground, &b, sizeof b, &r) || r.value == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  HWND old = hw(static_cast<uint32_t>(r.value == 1 ? 0 : r.value));
  if (old == top) return TRUE;
  // Each program hears of its own window's change.
  auto oldw = old ? find_window(old) : nullptr;
  if (oldw) {
    if (oldw->tid == GetCurrentThreadId())
      activate(old, false);
    else
      PostMessage(old, WM_PL_ACTIVATE, 0, 0);
  } else if (old && IsWindow(old)) {
    PostMessage(old, WM_PL_ACTIVATE, 0, 0);
  }
  auto w = find_window(top);
  if (w && w->tid == GetCurrentThreadId())
    activate(top, true);
  else
    PostMessage(top, WM_PL_ACTIVATE, 1, 0);
  return TRUE;
}

HWND GetForegroundWindow(void) {
  ws::Result r{};
  if (!rpc_result(ws::kGetForeground, nullptr, 0, &r)) return nullptr;
  return hw(static_cast<uint32_t>(r.value));
}

HWND GetActiveWindow(void) { return g_active.load(); }

HWND SetActiveWindow(HWND hwnd) {
  HWND old = g_active.load();
  if (!find_window(hwnd)) return nullptr;
  SetForegroundWindow(hwnd);
  return old;
}

HWND SetFocus(HWND hwnd) {
  HWND old = g_focus.load();
  if (hwnd) {
    auto w = local_or_fail(hwnd);
    if (!w || (w->style & WS_DISABLED)) return nullptr;
  }
  set_focus_internal(hwnd);
  return old;
}

HWND GetFocus(void) { return g_focus.load(); }

HWND SetCapture(HWND hwnd) {
  auto w = local_or_fail(hwnd);
  if (!w) return nullptr;
  HWND old = g_capture.exchange(hwnd);
  ws::HwndBody b{hv(top_level_of(hwnd))};
  ws::Result r;
  rpc_result(ws::kSetCapture, &b, sizeof b, &r);
  if (old && old != hwnd && find_window(old)) call_proc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture(void) {
  HWND old = g_capture.exchange(nullptr);
  if (!old) return TRUE;
  ws::HwndBody b{0};
  ws::Result r;
  rpc_result(ws::kSetCapture, &b, sizeof b, &r);
  if (find_window(old)) call_proc(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture(void) { return g_capture.load(); }

HWND WindowFromPoint(POINT pt) {
  ws::InputBody b{0, pt.x, pt.y, 0};
  ws::Result r{};
  if (!rpc_result(ws::kFromPoint, &b, sizeof b, &r) || !r.value) return nullptr;
  HWND top = hw(static_cast<uint32_t>(r.value));
  return find_window(top) ? child_at(top, pt) : top;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return ws::kScreenW;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN: return ws::kScreenH;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 13;
    case SM_CYCAPTION: return 26;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CYMENU: return 26;
    case SM_MOUSEPRESENT: return 0;
    default: return 0;
  }
}

// ---- window data ------------------------------------------------------------------

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  auto w = find_window(hwnd);
  if (!w) {
    ws::InfoBody info;
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(info.style);
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(info.exStyle);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard<std::mutex> g(window_lock());
  switch (index) {
    case GWL_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  auto w = local_or_fail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  uint32_t fields = 0;
  {
    std::lock_guard<std::mutex> g(window_lock());
    switch (index) {
      case GWL_USERDATA: old = w->userData; w->userData = value; break;
      case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        fields = ws::kFieldStyle;
        break;
      case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        fields = ws::kFieldStyle;
        break;
      case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWL_ID: old = w->id; w->id = value; break;
      default: SetLastError(ERROR_INVALID_INDEX); return 0;
    }
  }
  if (fields) send_update(*w, fields);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, index == GWL_STYLE || index == GWL_EXSTYLE
                                                             ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                             : value));
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  if (auto w = find_window(hwnd)) {
    if (processId) *processId = my_pid();
    return w->tid;
  }
  RemoteInfo ri;
  if (!remote_lookup(hwnd, &ri)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = ri.pid;
  return ri.tid;
}

UINT RegisterWindowMessage(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex mu;
  static auto* cache = new std::map<std::wstring, UINT>;
  std::wstring key = lower(name);
  {
    std::lock_guard<std::mutex> g(mu);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
  }
  ws::NameBody b{};
  ws::copy_text(b.name, ws::kTitleChars, name);
  ws::Result r{};
  if (!rpc_result(ws::kRegisterMsg, &b, sizeof b, &r) || !r.value) return 0;
  std::lock_guard<std::mutex> g(mu);
  (*cache)[key] = static_cast<UINT>(r.value);
  return static_cast<UINT>(r.value);
}
