// The window table of this program and the helpers shared by the files that
// implement the window calls (wl_window*.cpp). Internal to the window layer.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "wl_internal.h"

namespace wl {

// Registered classes by lower-case name; guarded by g_classMu.
extern std::mutex g_classMu;
std::map<std::wstring, std::shared_ptr<WndClass>>& classes();
// This program's windows by handle; guarded by window_lock().
std::unordered_map<uint32_t, std::shared_ptr<Window>>& windows();
extern std::atomic<HWND> g_focus;
extern std::atomic<HWND> g_capture;
extern std::atomic<HWND> g_active;

// A lower-case copy of a name (empty for null).
std::wstring lower(const wchar_t* s);
// A class by name or by atom; null when not registered.
std::shared_ptr<WndClass> find_class(LPCWSTR name);
// A window's rectangle on the screen.
RECT screen_rect(const Window& w);
// Tells the window server the given fields of a top-level window.
void send_update(const Window& w, uint32_t fields);
// Facts the window server holds on any window; false (last error set) when
// the handle is unknown.
bool remote_info(HWND h, ws::InfoBody* out);
// A window of this program, or null with ERROR_INVALID_WINDOW_HANDLE set.
std::shared_ptr<Window> local_or_fail(HWND h);
// The top-level window a window belongs to.
HWND top_level_of(HWND h);
// Shows or hides a window, sending WM_SHOWWINDOW and repainting when shown.
void set_visible(const std::shared_ptr<Window>& w, bool show);
// Applies a new place; sends WM_MOVE / WM_SIZE as they change.
void apply_place(const std::shared_ptr<Window>& w, RECT r);

}  // namespace wl
