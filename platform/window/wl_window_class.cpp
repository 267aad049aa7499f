// Window classes of this program: registering, removing and asking for them.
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

// Registers, removes and looks up window classes in the shared map, keyed by lower-case name under
// g_classMu. Each entry is a shared WndClass, so windows that hold one keep it after
// UnregisterClass has taken the name out of the map.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  std::lock_guard<std::mutex> g(g_classMu);
  std::wstring key = lower(wc->lpszClassName);
  if (classes().count(key)) return pl_fail(ERROR_CLASS_ALREADY_EXISTS, 0);
  auto c = std::make_shared<WndClass>();
  c->wc = *wc;
  c->name = wc->lpszClassName;
  // The caller's string may not last, so the stored class points at its own copy of the name;
  // GetClassInfo hands out this pointer.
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
    return pl_fail(ERROR_CLASS_DOES_NOT_EXIST);
  }
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, LPWNDCLASS wc) {
  auto c = find_class(className);
  if (!c || !wc) return pl_fail(ERROR_CLASS_DOES_NOT_EXIST);
  *wc = c->wc;
  return TRUE;
}
