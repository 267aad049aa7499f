// Window text and class names, relations between windows, the foreground,
// focus and capture, and the screen's metrics.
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

// Reads and sets window text, walks the relations between windows, and moves the foreground, focus
// and capture. Facts about this program's windows come from its own table under window_lock, those
// about other programs' windows from server records. Focus, active window and capture are atomics
// of this program, while the server keeps the foreground and the capturing top-level window for
// the whole screen. A foreground change therefore goes to the server first, and the windows
// concerned are told afterwards.
BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  if (find_window(hwnd)) return static_cast<BOOL>(SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
  // Another program's window: its text goes as a copy.
  return pl_fail(ERROR_ACCESS_DENIED);
}

int GetWindowText(HWND hwnd, LPWSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  // Emptied before the lookup, so a failed call still leaves a terminated string.
  buf[0] = 0;
  std::wstring title;
  if (auto w = find_window(hwnd)) {
    std::lock_guard<std::mutex> g(window_lock());
    title = w->title;
  } else {
    ws::InfoBody info;
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    title = info.title;
  }
  // max includes the terminator: "Hello" with max 4 gives "Hel" and returns 3.
  int n = std::min<int>(static_cast<int>(title.size()), max - 1);
  std::wmemcpy(buf, title.c_str(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

// Measures by reading into a fixed buffer, so the answer never exceeds kTitleChars - 1.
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
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    name = info.className;
  }
  int n = std::min<int>(static_cast<int>(name.size()), max - 1);
  std::wmemcpy(buf, name.c_str(), static_cast<size_t>(n));
  buf[n] = 0;
  return n;
}

// A top-level window answers with its owner, a child with its parent.
HWND GetParent(HWND hwnd) {
  if (auto w = find_window(hwnd)) return w->topLevel() ? w->owner : w->parent;
  ws::InfoBody info;
  if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  return hw(info.parent ? info.parent : info.owner);
}

HWND SetParent(HWND child, HWND parent) {
  auto w = local_or_fail(child);
  auto p = parent ? local_or_fail(parent) : nullptr;
  // Both windows must be found locally, the child must have WS_CHILD, and a null parent is
  // refused, so a child cannot become top-level this way.
  if (!w || (parent && !p) || !(w->style & WS_CHILD) || !parent) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  std::lock_guard<std::mutex> g(window_lock());
  HWND old = w->parent;
  // The child leaves its old parent's list before joining the new one, or it would stand in both.
  // Naming the same parent again moves it to the end.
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
  // Owner and first child need no parent, so they are answered before the sibling commands, which
  // give null for a window without one.
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (!w->parent) return nullptr;
  auto p = windows().find(hv(w->parent));
  if (p == windows().end()) return nullptr;
  auto& sib = p->second->children;
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST:
      return sib.front();
    case GW_HWNDLAST:
      return sib.back();
    // Siblings follow the order of the parent's list without wrapping: the last has no next, the
    // first no previous.
    case GW_HWNDNEXT:
      return it + 1 < sib.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
      return it != sib.begin() ? *(it - 1) : nullptr;
    default:
      return nullptr;
  }
}

HWND GetDlgItem(HWND dlg, int id) {
  auto w = local_or_fail(dlg);
  if (!w) return nullptr;
  // The list is copied under the lock and searched after its release, so changes made meanwhile
  // cannot disturb the loop. Only direct children are searched.
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> g(window_lock());
    kids = w->children;
  }
  for (HWND k : kids)
    if (auto c = find_window(k); c && c->id == id) return k;
  return pl_fail(ERROR_INVALID_WINDOW_HANDLE, nullptr);
}

int GetDlgCtrlID(HWND hwnd) {
  auto w = local_or_fail(hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

HWND GetDesktopWindow(void) { return nullptr; }

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
  ws::FindBody b{};
  // These flags tell a null argument, which matches anything, from an empty text, which must
  // match. With both null the frontmost window is found.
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
    // The handles are a snapshot, and an earlier callback may have destroyed a window, so each one
    // is checked again.
    if (!IsWindow(hw(h))) continue;
    if (!proc(hw(h), lParam)) break;
  }
  return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // The server accepts only top-level windows here, so a child stands for its top-level ancestor.
  HWND top = top_level_of(hwnd);
  ws::HwndBody b{hv(top)};
  ws::Result r{};
  if (!rpc_result(ws::kSetForeground, &b, sizeof b, &r)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  // The value 0 means refused, 1 means done with nothing in front before, and anything else is the
  // previous window. No handle can be 1: the smallest the server gives out is (1 << 12) | 1 =
  // 4097.
  if (r.value == 0) return pl_fail(r.error ? r.error : ERROR_INVALID_WINDOW_HANDLE);
  HWND old = hw(static_cast<uint32_t>(r.value == 1 ? 0 : r.value));
  if (old == top) return TRUE;
  // Each program hears of its own window's change.
  auto oldw = old ? find_window(old) : nullptr;
  // The old window is told before the new one. Windows of the calling thread are handled at once;
  // others get a posted message, so the caller does not wait for them.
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
  // Read before the foreground call, which may change it.
  HWND old = g_active.load();
  if (!find_window(hwnd)) return nullptr;
  SetForegroundWindow(hwnd);
  return old;
}

HWND SetFocus(HWND hwnd) {
  HWND old = g_focus.load();
  // Null is allowed and clears the focus; a disabled window is refused and the focus stays where
  // it was.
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
  // The server records the top-level window so that touches reach this program; g_capture keeps
  // the exact window, perhaps a child.
  ws::HwndBody b{hv(top_level_of(hwnd))};
  ws::Result r;
  rpc_result(ws::kSetCapture, &b, sizeof b, &r);
  // The loser is told only if it is another window and still exists.
  if (old && old != hwnd && find_window(old)) call_proc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture(void) {
  HWND old = g_capture.exchange(nullptr);
  if (!old) return TRUE;
  // Handle 0 matches no window, which makes the server clear its capture.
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
  // The server looks at top-level windows only. Within this program's own window the search goes
  // on to its children; another program's window is returned as it is.
  return find_window(top) ? child_at(top, pt) : top;
}

int GetSystemMetrics(int index) {
  // There is one screen, so the full-screen and virtual sizes equal its size. An index not listed
  // gives 0.
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
      return ws::kScreenW;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN:
      return ws::kScreenH;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 13;
    case SM_CYCAPTION:
      return 26;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CYMENU:
      return 26;
    case SM_MOUSEPRESENT:
      return 0;
    default:
      return 0;
  }
}
