// View modes: the window's size and place, the video rectangle handed to
// the picture view, and the notifications to the navigation and call
// programs at every change.
#include "nxlib.h"
#include "player.h"

namespace {

void SetVideoRect(int x, int y, int w, int h) { g_player.videoRect = RECT{x, y, x + w, y + h}; }

// Navigation "kind" code and call-program view code of a view mode.
struct ViewNotice {
  int32_t mode;
  int navKind;
  int navSize;  // 503 normal or full, 504 picture-in-picture or icon
  int callView;
};
const ViewNotice kNotices[] = {
    {VIEW_SIZE_NORMAL, 4, 503, 2},
    {VIEW_SIZE_FULL, 4, 503, 3},
    {VIEW_SIZE_PIP, 1, 504, 1},
    {VIEW_SIZE_ICON, 5, 504, 4},
};

void NotifyLeavingView() {
  PlayerPeers* peers = Peers();
  peers->SendNotify(peers->FindCallProgram(), WM_DMB_VIEW_NOTIFY, 52, 5);
  HWND navi = peers->FindNavigation();
  peers->SendNotify(navi, WM_APP_NOTIFY, 711, 0);
  peers->SendNotify(navi, WM_APP_NOTIFY, 502, 0);
}

// Leaving the old view for normal, full or picture-in-picture: video back
// on after the icon; the channel (or a scan) again after the TPEG view.
void LeaveOldView(HWND hwnd) {
  if (g_player.viewMode == VIEW_SIZE_ICON) Peers()->DisableVideo(0);
  if (g_player.viewMode != VIEW_SIZE_TPEG || g_player.scanState != 0) return;
  if (g_player.channels.empty()) {
    g_player.statusPicture = STATUS_SEARCHING;
    g_player.covered = 1;
    StartScan(hwnd, g_player.region);
    return;
  }
  if (!IsMbcChannel(g_player.current)) nxlib_StopTpeg();
  SelectChannel(hwnd, g_player.current);
}

}  // namespace

bool IsMbcChannel(int32_t position) {
  auto it = g_player.channels.find(position);
  return it != g_player.channels.end() && it->second.name.find(L"MBC") != std::wstring::npos;
}

void UpdateViewSize(HWND hwnd, int32_t mode, int repaint) {
  if (g_player.tpegOnlyLock == 1) return;
  switch (mode) {
    case VIEW_SIZE_NORMAL:
    case VIEW_SIZE_FULL:
      if (mode == VIEW_SIZE_NORMAL)
        SetVideoRect(0, 57, 514, 342);
      else
        SetVideoRect(0, 0, 800, 480);
      if (repaint) SetWindowPos(hwnd, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
      LeaveOldView(hwnd);
      break;
    case VIEW_SIZE_PIP:
      if (g_player.viewMode == VIEW_SIZE_NORMAL) {
        HDC dc = GetDC(hwnd);
        RECT all{0, 0, 800, 480};
        HBRUSH key = CreateSolidBrush(g_player.keyColor);
        FillRect(dc, &all, key);
        DeleteObject(key);
        ReleaseDC(hwnd, dc);
      }
      SetVideoRect(480, 0, 320, 240);
      SetWindowPos(hwnd, HWND_TOPMOST, 480, 0, 320, 240, SWP_SHOWWINDOW);
      LeaveOldView(hwnd);
      break;
    case VIEW_SIZE_ICON:
      SetVideoRect(480, 0, 320, 240);
      SetWindowPos(hwnd, HWND_TOPMOST, 295, 0, 74, 74, SWP_SHOWWINDOW);
      Peers()->DisableVideo(1);
      break;
    case VIEW_SIZE_TPEG:
      DebugTrace(" UpdateViewSize : VIEW_SIZE_TPEG\n");
      if (repaint) return;
      SetVideoRect(0, 57, 514, 342);
      Peers()->SetVideoRect(g_player.videoRect);
      return;
    default:
      return;
  }

  g_player.viewMode = mode;
  if (repaint) {
    HDC dc = GetDC(hwnd);
    OnPlayerPaint(hwnd, dc);
    ReleaseDC(hwnd, dc);
  }
  PlayerPeers* peers = Peers();
  peers->SetVideoRect(g_player.videoRect);

  for (const ViewNotice& n : kNotices) {
    if (n.mode != mode) continue;
    peers->SendNotify(peers->FindCallProgram(), WM_DMB_VIEW_NOTIFY, 52, n.callView);
    HWND navi = peers->FindNavigation();
    if (!navi) break;
    peers->SendNotify(navi, WM_APP_NOTIFY, 711, n.navKind);
    peers->SendNotify(navi, WM_APP_NOTIFY, n.navSize, 0);
    if (mode == VIEW_SIZE_PIP) {
      peers->BringToFront(navi);
      SetTimer(hwnd, TIMER_PIP_FOREGROUND, 3000, nullptr);
    }
  }
}

void EnterTpegOnlyMode(HWND hwnd, int32_t lock) {
  g_player.tpegOnlyLock = lock;
  // The icon's video-off goes with the icon: the view that follows the
  // traffic view (which does not know the icon came before) has its picture.
  if (g_player.viewMode == VIEW_SIZE_ICON) Peers()->DisableVideo(0);
  NotifyLeavingView();
  ShowWindow(hwnd, SW_HIDE);
  if (g_player.scanState != 0)
    g_player.statusPicture = STATUS_SEARCHING;
  else if (g_player.channels.empty())
    g_player.statusPicture = STATUS_NO_CHANNEL;
  else
    g_player.statusPicture = STATUS_RECEIVING;
  g_player.viewMode = VIEW_SIZE_TPEG;
  if (g_player.scanState != 0) return;
  nxlib_StopChannel();
  if (IsMbcChannel(g_player.current))
    nxlib_EnableTpegWatch();
  else
    StartWeakSignalTimer(hwnd);
}

// The messages of an orderly end after a successful creation.
void NotifyPlayerClosed() { NotifyLeavingView(); }
