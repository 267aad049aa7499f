// Data stored in a window, its thread and program, registered messages.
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

using namespace wl;

// Reads and writes the values kept with a window, finds its thread and process, and registers
// message names. Windows of this program are answered from the table under window_lock; others are
// asked of the window server, which gives only their style, extended style and ids. Changed styles
// are sent on to the server, while other values stay local.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  auto w = find_window(hwnd);
  if (!w) {
    ws::InfoBody info;
    if (!IsWindow(hwnd) || !remote_info(hwnd, &info)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(info.style);
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(info.exStyle);
    return pl_fail(ERROR_ACCESS_DENIED, 0);
  }
  std::lock_guard<std::mutex> g(window_lock());
  switch (index) {
    case GWL_USERDATA:
      return w->userData;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_ID:
      return w->id;
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Returns the previous value, so 0 can mean either a failure or an old value of 0. GWL_HINSTANCE
// can be read but not set.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  auto w = local_or_fail(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  uint32_t fields = 0;
  {
    std::lock_guard<std::mutex> g(window_lock());
    switch (index) {
      case GWL_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
      case GWL_STYLE:
        old = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
        fields = ws::kFieldStyle;
        break;
      case GWL_EXSTYLE:
        old = static_cast<LONG_PTR>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        // Both styles travel under the one style flag, since send_update fills in the two
        // together.
        fields = ws::kFieldStyle;
        break;
      case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWL_ID:
        old = w->id;
        w->id = value;
        break;
      default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  }
  if (fields) send_update(*w, fields);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  // Styles are bit masks and are widened without a sign: 0x80000000 stays that value. Other values
  // keep theirs, so -1 stays -1.
  return static_cast<LONG>(SetWindowLongPtr(
      hwnd, index,
      index == GWL_STYLE || index == GWL_EXSTYLE ? static_cast<LONG_PTR>(static_cast<DWORD>(value)) : value));
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  // A local window is answered without a call to the server.
  if (auto w = find_window(hwnd)) {
    if (processId) *processId = my_pid();
    return w->tid;
  }
  RemoteInfo ri;
  if (!remote_lookup(hwnd, &ri)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  if (processId) *processId = ri.pid;
  return ri.tid;
}

UINT RegisterWindowMessage(LPCWSTR name) {
  if (!name || !*name) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  static std::mutex mu;
  static auto* cache = new std::map<std::wstring, UINT>;
  std::wstring key = lower(name);
  {
    // The lock covers only the cache and is not held while the server is asked. Names that differ
    // only in case share one entry.
    std::lock_guard<std::mutex> g(mu);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
  }
  ws::NameBody b{};
  ws::copy_text(b.name, ws::kTitleChars, name);
  ws::Result r{};
  // A failure is not cached, so the next call with this name asks the server again.
  if (!rpc_result(ws::kRegisterMsg, &b, sizeof b, &r) || !r.value) return 0;
  std::lock_guard<std::mutex> g(mu);
  (*cache)[key] = static_cast<UINT>(r.value);
  return static_cast<UINT>(r.value);
}
