/*
 * Runs the volume window: a volume event shows it and restarts a hide timer, painting builds the
 * gauge off-screen from the current setting, and the timer hides it again. The globals tie the
 * free functions and the window procedure to one bar. Messages also arrive before that bar exists
 * and after it is deleted, so the procedure tests g_pBar before using it.
 */
#include "volume_bar.h"

#include <new>
#include <string>

#include "app_manager.h"
#include "launcher_look.h"
#include "launcher_messages.h"
#include "launcher_settings.h"

namespace {

HWND g_hVolume = nullptr;
CVolumeBar* g_pBar = nullptr;
int g_nShown = SW_HIDE;
// Stays set after the window is destroyed, since registering the same class name twice would fail.
bool g_bClassRegistered = false;

}  // namespace

CVolumeBar::~CVolumeBar() {
  DestroyChildren();
  if (m_hMemDC) {
    // A bitmap cannot be deleted while a DC has it selected, so the original one goes back first.
    SelectObject(m_hMemDC, m_hOldBmp);
    DeleteDC(m_hMemDC);
  }
  if (m_hMemBmp) DeleteObject(m_hMemBmp);
}

int CVolumeBar::CreateChildren() {
  DestroyChildren();
  if (!(m_pBackground = new (std::nothrow) CUIImage())) return 0;
  for (CUIImage*& s : m_pSegments)
    if (!(s = new (std::nothrow) CUIImage())) return 0;
  return 1;
}

void CVolumeBar::DestroyChildren() {
  delete m_pBackground;
  m_pBackground = nullptr;
  for (CUIImage*& s : m_pSegments) {
    delete s;
    s = nullptr;
  }
}

int CVolumeBar::Create(HWND owner) {
  if (!CreateChildren()) return 0;
  m_hOwner = owner;
  ShowImage(m_pBackground, LauncherImagePath(L"VolumeBar_BG.bmp").c_str(), 0, 0, 312, 50);
  std::wstring segment = LauncherImagePath(L"vol_gage_11.bmp");
  for (int i = 0; i < VOLUME_SEGMENTS; i++) {
    // Segments start every 30 pixels and are 22 wide, leaving gaps of 8. The last runs from 280 to
    // 302, which leaves a margin of 10 on the right as on the left.
    ShowImage(m_pSegments[i], segment.c_str(), 10 + 30 * i, 4, 22, 42);
  }
  return 1;
}

int CVolumeBar::Draw(HDC hdc) {
  if (!m_nVisible || !m_pBackground) return 0;
  // Made at the first paint, when there is a DC to match. The bitmap keeps the size the bar has
  // then, so SetRect has to come earlier. If either object fails, both are released and the next
  // paint tries again.
  if (!m_hMemDC) {
    m_hMemDC = CreateCompatibleDC(hdc);
    m_hMemBmp = CreateCompatibleBitmap(hdc, GetWidth(), GetHeight());
    if (!m_hMemDC || !m_hMemBmp) {
      if (m_hMemDC) DeleteDC(m_hMemDC);
      if (m_hMemBmp) DeleteObject(m_hMemBmp);
      m_hMemDC = nullptr;
      m_hMemBmp = nullptr;
      return 0;
    }
    m_hOldBmp = SelectObject(m_hMemDC, m_hMemBmp);
  }
  // The kept bitmap still holds the last paint, so the background goes first to cover segments
  // that are no longer lit.
  m_pBackground->Draw(m_hMemDC);
  int level = CLauncherSettings::GetInstance()->GetVolume();
  for (int i = 0; i < VOLUME_SEGMENTS; i++) {
    if (!m_pSegments[i]) continue;
    // Level 3 shows segments 0, 1 and 2; level 0 shows none, and 10 or more shows them all.
    m_pSegments[i]->SetVisible(i < level);
    m_pSegments[i]->Draw(m_hMemDC);
  }
  // Right and bottom serve as width and height because the bar's rectangle starts at 0, 0.
  BitBlt(hdc, 0, 0, m_rc.right, m_rc.bottom, m_hMemDC, 0, 0, SRCCOPY);
  return 1;
}

int CreateVolumeWindow(HINSTANCE instance) {
  if (!g_bClassRegistered) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = VolumeWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = (HBRUSH)GetStockObject(NULL_BRUSH);
    wc.lpszClassName = L"VOLWND";
    if (!RegisterClass(&wc)) return 0;
    g_bClassRegistered = true;
  }
  g_hVolume = CreateWindowEx(WS_EX_TOPMOST, L"VOLWND", L"VOLUMEBAR", WS_VISIBLE, 234, 420, 312, 50, nullptr, nullptr,
                             instance, nullptr);
  if (!g_hVolume) return 0;
  ShowWindow(g_hVolume, SW_HIDE);
  UpdateWindow(g_hVolume);
  g_nShown = SW_HIDE;
  g_pBar = new (std::nothrow) CVolumeBar();
  if (!g_pBar) return 1;
  g_pBar->SetRect(0, 0, 312, 50);
  g_pBar->SetVisible(1);
  g_pBar->Create(g_hVolume);
  return 1;
}

void ShowVolumeWindow(int cmd) {
  if (!g_pBar) return;
  g_nShown = cmd;
  ShowWindow(g_hVolume, cmd);
  if (cmd == SW_SHOW) {
    SetForegroundWindow(g_hVolume);
    // Needed even when the window is already up, so that another volume key shows its new level.
    InvalidateRect(g_hVolume, nullptr, TRUE);
  }
}

int GetVolumeWindowShown() { return g_nShown; }
HWND GetVolumeWindow() { return g_hVolume; }

void DestroyVolumeWindow() {
  if (!g_hVolume) return;
  HWND h = g_hVolume;
  // This first WM_DESTROY deletes the bar and posts the quit message. DestroyWindow then sends
  // another, which finds g_pBar null and does neither.
  SendMessage(h, WM_DESTROY, 0, 0);
  g_hVolume = nullptr;
  if (IsWindow(h)) DestroyWindow(h);
}

LRESULT CALLBACK VolumeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Runs even without a bar, because BeginPaint validates the window; otherwise WM_PAINT would
      // keep coming.
      HDC hdc = BeginPaint(hwnd, &ps);
      if (g_pBar) g_pBar->Draw(hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wParam == TIMER_VOLUME_HIDE) {
        // Window timers repeat, so it is stopped to fire once.
        KillTimer(hwnd, TIMER_VOLUME_HIDE);
        if (g_pBar) {
          g_nShown = SW_HIDE;
          ShowWindow(hwnd, SW_HIDE);
        }
        if (CAppManager* app = CAppManager::PeekInstance()) app->BroadcastVolume();
      }
      return 0;
    case WM_PIO_EVENT:
      if (wParam == PIO_EVENT_VOLUME_UP || wParam == PIO_EVENT_VOLUME_DOWN) {
        ShowVolumeWindow(SW_SHOW);
        // Each volume key starts the full delay again.
        KillTimer(hwnd, TIMER_VOLUME_HIDE);
        SetTimer(hwnd, TIMER_VOLUME_HIDE, TIMER_VOLUME_HIDE_MS, nullptr);
        if (CAppManager* app = CAppManager::PeekInstance()) app->BroadcastVolume();
      }
      return 0;
    case WM_DESTROY:
      // Sent by the main window at shutdown, and by the platform when the
      // window itself is destroyed: the bar goes once.
      KillTimer(hwnd, TIMER_VOLUME_HIDE);
      if (g_pBar) {
        delete g_pBar;
        g_pBar = nullptr;
        PostQuitMessage(0);
      }
      return 0;
    case WM_CREATE:
    case WM_ERASEBKGND:
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}
