// The player's default peers: the platform's windows and program starts,
// and the picture view of the tuner library.
#include <pl_display.h>
#include <shared/window_names.h>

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

void PlayerPeers::SetVideoRect(const RECT&) {}
COLORREF PlayerPeers::GetKeyColor() {
  uint32_t rgb = pl_display_overlay_key();
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
void PlayerPeers::DisableVideo(int) {}

static PlayerPeers g_defaultPeers;
static PlayerPeers* g_peers = &g_defaultPeers;

void SetPlayerPeers(PlayerPeers* peers) { g_peers = peers ? peers : &g_defaultPeers; }
PlayerPeers* Peers() { return g_peers; }
