/*
 * Keeps at most one home view and one popup, held as pointers where null means not shown. Dispatch
 * first carries out show, hide and invalidate commands, then passes the message to the top view;
 * Paint draws the same views from the bottom up. SendOwnScreenCmd is the sending side and marks
 * its sends as the Launcher's own.
 */
#include "screen_manager.h"

#include <new>

#include "home_screen.h"
#include "launcher_messages.h"
#include "popup_box.h"
#include "screen_cmd.h"

namespace {
CScreenManager* g_pScreens = nullptr;
}

bool IsScreenCmdMessage(UINT message) {
  return message == WM_SCREEN_CMD || message == WM_SCREEN_CMD_ALT || message == WM_SCREEN_FORWARD;
}

LRESULT SendOwnScreenCmd(HWND owner, WPARAM code, LPARAM value) {
  if (!owner) return 0;
  // Must live until SendMessage returns: a window of this thread handles the message inside that
  // call.
  CScreenCmdScope trusted;
  return SendMessage(owner, WM_SCREEN_CMD, code, value);
}

CScreenManager* CScreenManager::GetInstance() {
  if (!g_pScreens) g_pScreens = new (std::nothrow) CScreenManager();
  return g_pScreens;
}

CScreenManager* CScreenManager::PeekInstance() { return g_pScreens; }

void CScreenManager::DestroyInstance() {
  delete g_pScreens;
  g_pScreens = nullptr;
}

CScreenManager::~CScreenManager() {
  delete m_pPopup;
  delete m_pHome;
}

void CScreenManager::Paint(HDC hdc) {
  if (m_pHome) m_pHome->Draw(hdc);
  if (m_pPopup) m_pPopup->Draw(hdc);
}

void CScreenManager::RefreshHome() {
  if (m_pHome) m_pHome->Refresh();
}

void CScreenManager::ShowScreen(int id) {
  if (id == SCREEN_HOME && !m_pHome) {
    CHomeScreen* home = new (std::nothrow) CHomeScreen();
    if (!home) return;
    m_pHome = home;
    home->SetRect(0, 0, 800, 480);
    home->SetVisible(1);
    home->Create(m_hWnd);
  } else if (id == SCREEN_POPUP && !m_pPopup) {
    CPopupBox* popup = new (std::nothrow) CPopupBox();
    if (!popup) return;
    m_pPopup = popup;
    // Left, top, width, height: the popup reaches to x 739 and y 418.
    popup->SetRect(61, 62, 678, 356);
    popup->SetVisible(1);
    popup->Create(m_hWnd);
  }
}

void CScreenManager::HideScreen(int id) {
  CUIElement* view = id == SCREEN_HOME ? (CUIElement*)m_pHome : id == SCREEN_POPUP ? (CUIElement*)m_pPopup : nullptr;
  if (!view) return;
  RECT rc = view->GetRect();
  // This just marks the area; the paint comes later, when the view is gone.
  if (m_hWnd) InvalidateRect(m_hWnd, &rc, TRUE);
  if (id == SCREEN_HOME) {
    delete m_pHome;
    m_pHome = nullptr;
  } else {
    delete m_pPopup;
    m_pPopup = nullptr;
  }
}

int CScreenManager::Dispatch(UINT message, WPARAM code, LPARAM value) {
  if (message == WM_SCREEN_CMD || message == WM_SCREEN_CMD_ALT) {
    if (code == SCR_SHOW)
      ShowScreen((int)value);
    else if (code == SCR_HIDE)
      HideScreen((int)value);
    else if (code == SCR_INVALIDATE && m_hWnd)
      InvalidateRect(m_hWnd, (const RECT*)value, TRUE);
  }
  // The pointers are read after the command ran, so a popup just created by SCR_SHOW also gets
  // that message, and after its SCR_HIDE the home view does.
  if (m_pPopup)
    m_pPopup->OnMessage(message, code, value);
  else if (m_pHome)
    m_pHome->OnMessage(message, code, value);
  return 1;
}
