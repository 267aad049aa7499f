// IAppSystem: the platform calls through which the Launcher's controller and
// key watcher reach other programs' windows, start programs and test files.
// The program uses CPlatformAppSystem; tests plug in a recording fake.
#pragma once

#include <windows.h>

class IAppSystem {
 public:
  virtual ~IAppSystem() = default;
  virtual HWND FindWindow(const wchar_t* className, const wchar_t* title) = 0;
  virtual BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms) = 0;
  virtual BOOL ShowWindow(HWND hwnd, int cmd) = 0;
  virtual BOOL SetForegroundWindow(HWND hwnd) = 0;
  virtual BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) = 0;
  virtual BOOL GetClientRect(HWND hwnd, RECT* rc) = 0;
  // The shell's execute call; the process handle it returns is closed.
  virtual BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) = 0;
  // TRUE when a running process's executable name equals name (any case).
  virtual BOOL IsProcessRunning(const wchar_t* name) = 0;
  // TRUE when a file or folder exists at path.
  virtual BOOL FileExists(const wchar_t* path) = 0;
  virtual int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) = 0;
  virtual void Sleep(DWORD ms) = 0;
};

class CPlatformAppSystem : public IAppSystem {
 public:
  HWND FindWindow(const wchar_t* className, const wchar_t* title) override;
  BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms) override;
  BOOL ShowWindow(HWND hwnd, int cmd) override;
  BOOL SetForegroundWindow(HWND hwnd) override;
  BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) override;
  BOOL GetClientRect(HWND hwnd, RECT* rc) override;
  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override;
  BOOL IsProcessRunning(const wchar_t* name) override;
  BOOL FileExists(const wchar_t* path) override;
  int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) override;
  void Sleep(DWORD ms) override;
};
