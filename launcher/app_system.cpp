/*
 * Passes the controller's system calls on to the platform, mostly to the function of the same name
 * with arguments and result unchanged. Three methods do more: a timed send drops the receiver's
 * answer, a program start gives up its process handle, and the process search compares names
 * itself. No state is kept between calls.
 */
#include "app_system.h"

#include <pl_process.h>

#include <cwchar>
#include <cwctype>
#include <string>

#include "launcher_settings.h"

HWND CPlatformAppSystem::FindWindow(const wchar_t* className, const wchar_t* title) {
  // The leading :: is required in these wrappers; without it the name would mean the method itself
  // and recurse.
  return ::FindWindow(className, title);
}
BOOL CPlatformAppSystem::PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(hwnd, msg, wParam, lParam);
}
LRESULT CPlatformAppSystem::SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(hwnd, msg, wParam, lParam);
}
BOOL CPlatformAppSystem::SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ::SendNotifyMessage(hwnd, msg, wParam, lParam);
}
LRESULT CPlatformAppSystem::SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms) {
  DWORD_PTR result = 0;
  // Returns whether the send succeeded, 0 on failure or timeout; the receiver's reply in result is
  // discarded.
  return ::SendMessageTimeout(hwnd, msg, wParam, lParam, flags, ms, &result);
}
BOOL CPlatformAppSystem::ShowWindow(HWND hwnd, int cmd) { return ::ShowWindow(hwnd, cmd); }
BOOL CPlatformAppSystem::SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(hwnd); }
BOOL CPlatformAppSystem::SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}
BOOL CPlatformAppSystem::GetClientRect(HWND hwnd, RECT* rc) { return ::GetClientRect(hwnd, rc); }

BOOL CPlatformAppSystem::ShellExecuteEx(SHELLEXECUTEINFO* info) {
  BOOL ok = ::ShellExecuteEx(info);
  // The Launcher never waits for what it starts: the handle is not kept.
  if (ok && info->hProcess) {
    CloseHandle(info->hProcess);
    info->hProcess = nullptr;
  }
  return ok;
}

BOOL CPlatformAppSystem::IsProcessRunning(const wchar_t* name) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A failed snapshot reads as "not running".
  if (snap == INVALID_HANDLE_VALUE || snap == nullptr) return FALSE;
  std::wstring want = name ? name : L"";
  // Both names are lowered and compared whole: "Explorer.EXE" matches "explorer.exe", "explorer"
  // does not.
  for (wchar_t& c : want) c = (wchar_t)towlower(c);
  PROCESSENTRY32 pe{};
  // Process32First fails unless the size is set beforehand.
  pe.dwSize = sizeof(pe);
  BOOL found = FALSE;
  for (BOOL more = Process32First(snap, &pe); more && !found; more = Process32Next(snap, &pe)) {
    std::wstring exe = pe.szExeFile;
    for (wchar_t& c : exe) c = (wchar_t)towlower(c);
    found = exe == want;
  }
  CloseToolhelp32Snapshot(snap);
  return found;
}

BOOL CPlatformAppSystem::FileExists(const wchar_t* path) { return CLauncherSettings::FileExists(path); }
int CPlatformAppSystem::MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return ::MessageBox(owner, text, caption, type);
}
void CPlatformAppSystem::Sleep(DWORD ms) { ::Sleep(ms); }
