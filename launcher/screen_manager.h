// CScreenManager: owns the home view and the popup box, creates and deletes
// them on request, paints them in order and passes the main window's
// messages to the top one.
#pragma once

#include <windows.h>

class CHomeScreen;
class CPopupBox;

class CScreenManager {
 public:
  static CScreenManager* GetInstance();
  static CScreenManager* PeekInstance();
  static void DestroyInstance();

  void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }
  HWND GetHwnd() const { return m_hWnd; }
  // The home view, then the popup on top of it.
  void Paint(HDC hdc);
  void RefreshHome();
  // SCREEN_HOME or SCREEN_POPUP; a view already shown is left alone.
  void ShowScreen(int id);
  // Deletes a shown view and repaints its area.
  void HideScreen(int id);
  // Screen commands (2027, 2028): SCR_SHOW, SCR_HIDE and SCR_INVALIDATE act
  // here; then every message goes to the popup when shown, else to the home
  // view. Callers pass pointer values only from the Launcher itself.
  int Dispatch(UINT message, WPARAM code, LPARAM value);

  CHomeScreen* GetHome() const { return m_pHome; }
  CPopupBox* GetPopup() const { return m_pPopup; }

  virtual ~CScreenManager();

 private:
  CScreenManager() = default;
  HWND m_hWnd = nullptr;
  CHomeScreen* m_pHome = nullptr;
  CPopupBox* m_pPopup = nullptr;
};

// 2027, 2028 and 2154 carry screen commands.
bool IsScreenCmdMessage(UINT message);
// Sends a screen command to the Launcher's own window as a trusted command.
LRESULT SendOwnScreenCmd(HWND owner, WPARAM code, LPARAM value);
