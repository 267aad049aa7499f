// CAppManager: the Launcher's controller. Turns button presses (OnCommand)
// and the command codes other programs and the Launcher send (OnAppMessage)
// into program starts, window raises, messages to other programs, volume
// changes and popup texts. Windows are looked up at every use; programs are
// started with the shell's execute call and never waited for.
#pragma once

#include <windows.h>

#include "app_system.h"

// The call program writes this marker while the navigation programs and the
// television player must not be started.
#define UseRestrictionMarker L"\\ResidentFlash\\Tambor\\Merrow"

// How often code 9003 asks the picture viewer to quit (300 ms apart) before
// giving up on a viewer that does not close.
#define VIEWER_CLOSE_TRIES 10

class CAppManager {
 public:
  static CAppManager* GetInstance();
  // The instance when it exists, else null (never creates it).
  static CAppManager* PeekInstance();
  static void DestroyInstance();
  // The platform calls the controller uses (not owned). Null restores the
  // platform's own.
  static void SetSystem(IAppSystem* system);

  void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }
  HWND GetHwnd() const { return m_hWnd; }

  // Buttons and the Launcher's own commands: entry index 0..100, 113 mute
  // toggle, 114 call program, 115 exit to the shell, 117/118 popup close,
  // 121..123 requests to the call program. Nothing without a main window.
  void OnCommand(unsigned id);
  // WM_APP_COMMAND, WM_LAUNCHER_NOTIFY, WM_LAUNCHER_ACTION (code, value),
  // WM_DEVICE_NOTICE and WM_SDCARD_MISSING.
  int OnAppMessage(UINT message, WPARAM code, LPARAM value);

  // Shows an ANSI text: through the call program when its window exists
  // (returns 1), else in the Launcher's popup (returns 0).
  int ShowMessage(const char* text);
  // ShowMessage of a wide text converted to ANSI.
  int ShowText(const wchar_t* text);
  // Starts path with arguments; FALSE when the start failed.
  BOOL Launch(const wchar_t* path, const wchar_t* arguments);
  // Brings the window titled title to the front when it exists, else starts
  // path without arguments: one copy of the program at a time.
  BOOL RaiseOrLaunch(const wchar_t* title, const wchar_t* path);
  BOOL IsProcessRunning(const wchar_t* exeName);
  // Index of the first launcher entry titled exactly title, or -1.
  int FindEntryByTitle(const wchar_t* title);
  // A window by class, else by title.
  HWND FindAppWindow(const wchar_t* name);
  BOOL PostToWindow(const wchar_t* name, UINT message, WPARAM wParam, LPARAM lParam);
  // Tells the navigation programs, the player and "SETUP" the volume level.
  void BroadcastVolume();

  static wchar_t* ToWide(wchar_t* dst, const char* src, int capacity, UINT codePage);
  static char* ToNarrow(char* dst, const wchar_t* src, int capacityBytes, UINT codePage);

  virtual ~CAppManager() = default;

 private:
  CAppManager() = default;
  void EntryCommand(int index);
  void MuteToggle();
  void CallProgram();
  void ExitToShell();
  void StartPlayer(bool tpegOnly, LPARAM value);
  void StartNavi();
  void SetVolumeFromCommand(int value, bool broadcast);
  void VolumeStep(bool up);
  void SendCopyData(HWND to, ULONG_PTR id, const void* data, DWORD size);
  LRESULT SendScreenCmd(WPARAM code, LPARAM value);
  void ShowAndForeground();
  bool Restricted();

  HWND m_hWnd = nullptr;
};
