// Windows of this program: the table of classes and windows, focus, capture
// and activation, and the helpers the window calls share (wl_window.h).
// The calls themselves live in wl_window_class.cpp, wl_window_create.cpp,
// wl_window_place.cpp, wl_window_text.cpp and wl_window_data.cpp. Windows of
// other programs are reached through the window server (their title, place,
// class) or by a message to their owner (show, move).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <unordered_map>

#include "pl_gdi.h"
#include "pl_module.h"
#include "pl_surface.h"
#include "wl_internal.h"
#include "wl_window.h"
#include "ws_private.h"

namespace wl {

// Keeps the registries of classes and windows and carries state changes between them, the window
// server and the window procedures. find_window turns a handle into a shared pointer, so a Window
// outlives its removal from the table while someone still uses it. Fields are changed under
// window_lock, but procedures are called with the lock released, since they may call straight back
// in. Focus and activation are atomics that are swapped before their messages go out, so a handler
// that asks already sees the new value.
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
  // A null name also takes this path, as atom 0, and finds nothing.
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    // An atom is 0xC000 plus the class's place in the sorted map, counted from 1, so the first is
    // 0xC001. RegisterClass counts the same way and the two must agree.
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

// Does nothing for a child window. The body carries title, style and place each time; fields tells
// the server which of them to take.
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
  // A zero handle in the reply means that the server does not know the window.
  if (out->hwnd == 0) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, false);
  return true;
}

std::shared_ptr<Window> local_or_fail(HWND h) {
  auto w = find_window(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Climbs the parent links, not the owner links. A handle that is not in the table is returned
// unchanged.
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
  // Sent before the flag changes, so the procedure still sees the old WS_VISIBLE state. A call
  // that would change nothing has already returned without a message.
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
  // Going from (0,0,100,50) to (10,0,110,50) is a move only: the size stays 100 by 50, so WM_SIZE
  // is not sent and the surface is kept.
  bool moved = old.left != r.left || old.top != r.top;
  bool sized = (old.right - old.left) != (r.right - r.left) || (old.bottom - old.top) != (r.bottom - r.top);
  if (!moved && !sized) return;
  {
    std::lock_guard<std::mutex> g(window_lock());
    w->rect = r;
  }
  if (sized && w->topLevel()) {
    ws::SurfaceMap fresh;
    // The old surface is unmapped only once the new one has been made and attached; if either step
    // fails, the window keeps the old one.
    if (ws::surface_create(r.right - r.left, r.bottom - r.top, &fresh) && surface_attach(w->hwnd, &fresh)) {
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

// Not recursive: find_window and the helpers built on it take this lock, so they must not be
// called while it is held.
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

// Sends no WM_DESTROY or other message to the windows. They are taken out of the table under the
// lock, and their surfaces and server records are released after it; the list keeps the objects
// alive in between.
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

// Adds up the offsets along the parent chain: a child at (10,20) in a top-level window at (100,50)
// starts at (110,70). It locks at each step through find_window.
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

// A window is not its own descendant, which is why activate also compares the handles directly.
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
  // Later children lie on top, so the list is searched from its end and the first visible hit
  // wins.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    auto c = find_window(*it);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RECT r = screen_rect(*c);
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      // A disabled child takes no input itself but still covers what lies beneath, so the hit goes
      // to its parent.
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
  // The old window may have been destroyed meanwhile, so it is looked up before it is told.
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
    // Focus that is already inside the window is left alone, so a child chosen by the WM_ACTIVATE
    // handler keeps it.
    if (f != h && !is_descendant(h, f)) set_focus_internal(h);
  } else {
    HWND expected = h;
    // Acts only if h is still the active window; when another has taken over, the branch above has
    // already told h.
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
      // The low half of wParam is sign-extended so that special values survive: 0xFFFFFFFF becomes
      // -1, which is HWND_TOPMOST. The high half holds the flags.
      auto after = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(a & 0xFFFFFFFF)));
      UINT flags = static_cast<UINT>(a >> 32);
      // lParam packs x, y, width and height as signed 16-bit parts, lowest first; 0xFFF6 in the
      // lowest part is x = -10.
      auto part = [&](int i) { return static_cast<int>(static_cast<int16_t>((b >> (16 * i)) & 0xFFFF)); };
      return SetWindowPos(h, after, part(0), part(1), part(2), part(3), flags);
    }
    default:
      break;
  }
  // w is held for the whole call, so the Window survives a procedure that destroys it.
  WNDPROC proc = w->proc;
  return proc ? proc(h, msg, wParam, lParam) : DefWindowProc(h, msg, wParam, lParam);
}

}  // namespace wl
