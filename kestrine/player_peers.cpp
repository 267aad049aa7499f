// The player's default peers: the platform's windows and program starts,
// and the picture view of the tuner library.
#include <shared/window_names.h>

#include "dshow_view.h"
#include "player.h"

HWND PlayerPeers::FindNavigation() { return FindWindow(names::kNaviClass, names::kNaviTitle); }
HWND PlayerPeers::FindCallProgram() { return FindWindow(nullptr, names::kTambor); }
HWND PlayerPeers::FindLauncher() { return FindWindow(nullptr, L"Launcher"); }

BOOL PlayerPeers::SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!hwnd) return FALSE;
  return SendNotifyMessage(hwnd, msg, wp, lp);
}

void PlayerPeers::BringToFront(HWND hwnd) {
  if (hwnd) SetForegroundWindow(hwnd);
}

BOOL PlayerPeers::Launch(LPCWSTR path, LPCWSTR args) {
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = path;
  info.lpParameters = args;
  info.nShow = SW_SHOW;
  if (!ShellExecuteEx(&info)) return FALSE;
  // Nobody waits for the started program: its handle is not kept.
  if (info.hProcess) CloseHandle(info.hProcess);
  return TRUE;
}

void PlayerPeers::SetVideoRect(const RECT& rect) { libnx_dshow_SetVideoRect(&rect); }
COLORREF PlayerPeers::GetKeyColor() { return libnx_dshow_GetKeyColor(0, 0); }
void PlayerPeers::DisableVideo(int off) { ::DisableVideo(off); }

static PlayerPeers g_defaultPeers;
static PlayerPeers* g_peers = &g_defaultPeers;

void SetPlayerPeers(PlayerPeers* peers) { g_peers = peers ? peers : &g_defaultPeers; }
PlayerPeers* Peers() { return g_peers; }
