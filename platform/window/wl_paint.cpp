// Invalid regions and WM_PAINT, and device contexts on window surfaces. A
// child window draws into its part of its top-level window's surface.
#include <algorithm>

#include "pl_gdi.h"
#include "pl_platform.h"
#include "pl_surface.h"
#include "wl_internal.h"

namespace wl {
namespace {

// Tracks which part of a window needs painting and hands out device contexts on its pixels.
// InvalidateRect grows one rectangle under window_lock, then mark_paint lists the window in its
// thread's queue and wakes that thread. BeginPaint, or a ValidateRect that covers the rectangle,
// clears the state and takes the window off the list. The list has the queue's own mutex, taken
// only after window_lock is released.
void mark_paint(const std::shared_ptr<Window>& w, bool need) {
  auto q = queue_of(w->tid);
  if (!q) return;
  HWND h = hw(w->hwnd);
  {
    std::lock_guard<std::mutex> g(q->mu);
    auto it = std::find(q->paint.begin(), q->paint.end(), h);
    if (need && it == q->paint.end()) {
      q->paint.push_back(h);
      q->wakeBits |= QS_PAINT;
    } else if (!need && it != q->paint.end()) {
      q->paint.erase(it);
    }
  }
  if (need) wake_thread(q);
}

// The client area is as large as the window rectangle; nothing is taken off for a frame.
RECT client_rect(const Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// The surface a window draws into: its top-level's, cut to the window.
bool surface_for(HWND h, PlSurface* out) {
  auto w = find_window(h);
  if (!w) return false;
  auto top = w;
  while (top && !top->topLevel() && top->parent) top = find_window(top->parent);
  if (!top || !top->surface.base) return false;
  POINT o = client_origin(*w);
  POINT t = client_origin(*top);
  std::lock_guard<std::mutex> g(window_lock());
  PlSurface s = top->surface.surface;
  // A child at screen (50, 30) in a top-level window at (10, 10) gets dx 40 and dy 20, so its
  // pixels start 20 rows down and 40 across. On a surface 100 wide, a child 80 wide is then cut to
  // 60.
  int dx = std::clamp<int>(o.x - t.x, 0, s.width);
  int dy = std::clamp<int>(o.y - t.y, 0, s.height);
  out->pixels = s.pixels + dy * s.stride + dx;
  out->stride = s.stride;
  out->width = std::min<int>(w->rect.right - w->rect.left, s.width - dx);
  out->height = std::min<int>(w->rect.bottom - w->rect.top, s.height - dy);
  return true;
}

}  // namespace
}  // namespace wl

using namespace wl;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto w = find_window(hwnd);
  if (!w) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  RECT all = client_rect(*w);
  RECT r = rect ? *rect : all;
  r.left = std::max(r.left, all.left);
  r.top = std::max(r.top, all.top);
  r.right = std::min(r.right, all.right);
  r.bottom = std::min(r.bottom, all.bottom);
  // A null rect on a window of no size goes on with the empty rectangle, so the window is still
  // marked.
  if (r.right <= r.left || r.bottom <= r.top) {
    if (rect) return TRUE;  // nothing of the window
    r = all;
  }
  {
    std::lock_guard<std::mutex> g(window_lock());
    if (w->invalid) {
      // Keeps one bounding rectangle: {0,0,10,10} and {50,50,60,60} become {0,0,60,60}.
      w->update.left = std::min(w->update.left, r.left);
      w->update.top = std::min(w->update.top, r.top);
      w->update.right = std::max(w->update.right, r.right);
      w->update.bottom = std::max(w->update.bottom, r.bottom);
    } else {
      w->update = r;
    }
    w->invalid = true;
    // A later call without erase does not take back an earlier request.
    if (erase) w->erase = true;
  }
  mark_paint(w, true);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  auto w = find_window(hwnd);
  if (!w) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  {
    std::lock_guard<std::mutex> g(window_lock());
    // A partial validation keeps the window invalid unless it covers the
    // update rectangle.
    if (rect && !(rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom))
      return TRUE;
    w->invalid = false;
    w->erase = false;
  }
  mark_paint(w, false);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  auto w = find_window(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::mutex> g(window_lock());
  // Only looks; the window stays invalid.
  if (rect) *rect = w->invalid ? w->update : RECT{};
  return w->invalid ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
  PlSurface s;
  if (!hwnd || !surface_for(hwnd, &s)) {
    if (!hwnd) {
      // A null window gets a context on one static pixel, so drawing there reaches no window.
      static uint32_t scratch[1];
      return pl_dc_for_surface(PlSurface{scratch, 1, 1, 1}, nullptr);
    }
    return pl_fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  }
  return pl_dc_for_surface(s, hwnd);
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND hwnd, HDC dc) {
  if (!dc) return 0;
  pl_dc_release(dc);
  return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  auto w = find_window(hwnd);
  if (!w || !ps) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  HDC dc = GetDC(hwnd);
  bool erase;
  RECT update;
  {
    std::lock_guard<std::mutex> g(window_lock());
    erase = w->erase;
    update = w->invalid ? w->update : RECT{};
    // Cleared before WM_ERASEBKGND is sent, so an invalidation made by its handler leads to
    // another WM_PAINT.
    w->invalid = false;
    w->erase = false;
  }
  mark_paint(w, false);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  ps->rcPaint = update;
  ps->fErase = TRUE;
  // Called without window_lock, because the window procedure may call functions here that take it.
  // A nonzero result means the background is done.
  if (erase && dc) ps->fErase = call_proc(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) pl_dc_release(ps->hdc);
  return TRUE;
}
