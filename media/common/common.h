// Common: the window base class and path helpers that the media libraries
// share. A window object derives from TWnd and handles its messages in
// ProcessMessage; the base keeps the window and parent handles.
#pragma once

#include <windows.h>

#include <string>

#define COMMON_API __attribute__((visibility("default")))

class COMMON_API TWnd {
 public:
  TWnd();
  TWnd(const TWnd&) = delete;
  TWnd& operator=(const TWnd&) = delete;

  // Virtual operations in this order (the destructor last).
  // Called by CreateEx before the window is made; a derived class may
  // prepare state there. The base does nothing.
  virtual void PreCreate();
  // Every message of the window, WM_CREATE included, arrives here with the
  // window handle already stored. The base: DefWindowProc; from WM_DESTROY
  // on, the object no longer holds the window.
  virtual LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Hands one message to ProcessMessage; the class's window procedure calls it.
  virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // A window that outlives its object is destroyed with it.
  virtual ~TWnd();

  // Registers className on first use (window procedure of this base) and
  // creates the window with this object bound to it. The window handle, or
  // null when creation failed (the object then has no window).
  HWND CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int cx, int cy, HWND parent,
                HMENU menu, HINSTANCE instance);

  HWND GetHwnd() const { return m_hWnd; }
  HWND GetParentHwnd() const { return m_hParent; }

 private:
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd;
  HWND m_hParent;
};

// The part of path after its last backslash (path itself when it has none).
COMMON_API const wchar_t* GetFileNameOnly(const wchar_t* path);
// The folder part of path without its trailing backslash: "\a\b.mp3" gives
// "\a"; an item directly under the root ("\b.mp3") or a name without a
// folder gives "". flags is reserved (0).
COMMON_API std::wstring GetPathDirOnly(const wchar_t* path, int flags = 0);
// Appends a backslash unless path already ends with one.
COMMON_API void AddBackSlash(std::wstring* path);
// Nonzero when path names an existing folder (IsExistDir) or file (IsExistFile).
COMMON_API BOOL IsExistDir(const wchar_t* path);
COMMON_API BOOL IsExistFile(const wchar_t* path);
