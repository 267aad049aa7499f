// Commands of the navigation program, the Launcher and the call program,
// the status query and pause/resume.
#include "nxlib.h"
#include "player.h"

namespace {

// Navigation region codes -> scan region.
struct RegionCode {
  int code;
  int32_t region;
};
// Several codes share a region, as 30, 43 and 44 all give 3. Each code appears once, so the lookup
// in OnZorkelSend finds at most one match, and an unlisted code leaves the current region as it
// is.
const RegionCode kNaviRegions[] = {
    {11, 1}, {28, 1}, {41, 1}, {42, 2}, {30, 3}, {43, 3}, {44, 3}, {45, 4},
    {29, 5}, {46, 5}, {27, 6}, {47, 6}, {26, 7}, {31, 7}, {48, 7}, {50, 8},
};

// Volume level 0..10 from the Launcher or the navigation program. A level
// outside that range is clamped, so the stored volume stays 0..1000.
void ApplyVolumeLevel(HWND hwnd, LPARAM value) {
  // The comparisons run on the full LPARAM and the cast comes last, so a large value can't wrap
  // into the range.
  int level = value < 0 ? 0 : value > 10 ? 10 : (int)value;
  if (level > 0) {
    g_player.mute = 0;
    g_player.volume = level * 100;
  } else {
    g_player.mute = 1;
    // Level 0 mutes but keeps a stored volume above 100 for the later unmute: 500 stays 500, while
    // 100 drops to 0. SKIN_ROW_MUTE in OnClick follows the same rule.
    if (g_player.volume == 100) g_player.volume = 0;
  }
  if (g_player.viewMode == VIEW_SIZE_NORMAL) {
    HDC dc = GetDC(hwnd);
    DrawVolumeLevel(dc);
    ReleaseDC(hwnd, dc);
  }
  DebugTrace("OnAppVolume : volume [%d]\n", g_player.volume);
}

}  // namespace

void ReleaseForExit() {
  // Set before the release so that the button handlers and the progress drawing, which test this
  // flag, already stand still while the library shuts down.
  g_player.exiting = 1;
  nxlib_ReleaseApp();
}

void OnZorkelSend(HWND hwnd, int code, LPARAM value) {
  bool tpeg = g_player.viewMode == VIEW_SIZE_TPEG;
  // In the TPEG view just these codes get through. The view changes of 106, 107, 302 and 305 would
  // otherwise pull the window out of it.
  if (tpeg && code != 103 && code != 203 && code != 209 && code != 301 && code != 401) return;
  switch (code) {
    case 102:
      if (IsMbcChannel(g_player.current)) nxlib_StartTpegForever();
      break;
    case 103:
      // The same code means two things: in the TPEG view it ends the program, elsewhere it brings
      // back the normal view with sound.
      if (tpeg) {
        ReleaseForExit();
        break;
      }
      nxlib_SetMute(0);
      if (IsMbcChannel(g_player.current)) nxlib_StopTpeg();
      UpdateViewSize(hwnd, VIEW_SIZE_NORMAL, 1);
      break;
    case 106:
    case 305:
      if (value == 0) UpdateViewSize(hwnd, VIEW_SIZE_ICON, 1);
      break;
    case 107:
      if (value == 1) UpdateViewSize(hwnd, VIEW_SIZE_ICON, 1);
      break;
    case 203:
      // The value is inverted: 0 mutes and anything else unmutes. Just the library is told;
      // g_player.mute and the drawn volume stay as they are.
      nxlib_SetMute(value == 0 ? 1 : 0);
      break;
    case NAVI_REGION:
      DebugTrace(" OnZorkelSend : NAVI_REGION [%d]\n", (int)value);
      for (const RegionCode& r : kNaviRegions)
        if (r.code == value) g_player.region = r.region;
      break;
    case 301:
      if (value == 0) UpdateViewSize(hwnd, VIEW_SIZE_PIP, 1);
      break;
    case 302:
      if (value == 0) UpdateViewSize(hwnd, VIEW_SIZE_NORMAL, 1);
      break;
    case 303:
      if (value == 0) ShowWindow(hwnd, SW_SHOW);
      break;
    case 304:
      if (value == 0) ShowWindow(hwnd, SW_HIDE);
      break;
    case 401:
      ApplyVolumeLevel(hwnd, value);
      break;
    default:
      break;
  }
}

void OnAppVolume(HWND hwnd, int code, LPARAM value) {
  if (code == 803) ApplyVolumeLevel(hwnd, value);
}

void OnCallAppSend(HWND hwnd, int code, LPARAM value) {
  DebugTrace(" OnCallAppSend : [%d]\n", code);
  // Under the lock code 5 still passes, so the program can be ended.
  if (g_player.tpegOnlyLock == 1 && code != 5) return;
  switch (code) {
    case 1:
      Peers()->DisableVideo(0);
      UpdateViewSize(hwnd, VIEW_SIZE_NORMAL, 1);
      break;
    case 2:
      if (g_player.viewMode != VIEW_SIZE_TPEG) UpdateViewSize(hwnd, VIEW_SIZE_ICON, 1);
      break;
    case 3:
      Peers()->DisableVideo(0);
      UpdateViewSize(hwnd, VIEW_SIZE_FULL, 1);
      break;
    case 4:
      EnterTpegOnlyMode(hwnd, (int32_t)value);
      break;
    case 5:
      ReleaseForExit();
      break;
    default:
      break;
  }
}

void OnStatusQuery(HWND, HWND requester) {
  int status;
  // The order of the tests decides: an empty list wins over the TPEG view, and that wins over the
  // MBC test. An MBC channel in the TPEG view therefore answers 2, not 3.
  if (g_player.channels.empty())
    status = 0;
  else if (g_player.viewMode == VIEW_SIZE_TPEG)
    status = 2;
  else if (IsMbcChannel(g_player.current))
    status = 3;
  else
    status = 1;
  Peers()->SendNotify(requester, WM_DMB_STATUS, status, g_player.weak);
}

void OnPauseResume(HWND hwnd, int code) {
  // The paused flag is recorded in either case, but the channel is touched just outside the TPEG
  // view and with no scan running. A pause during a scan sets the flag and leaves the scan alone.
  bool idle = g_player.viewMode != VIEW_SIZE_TPEG && g_player.scanState == 0;
  if (code == 1000) {
    g_player.paused = 1;
    if (idle) nxlib_StopChannel();
  } else if (code == 2000) {
    // Cleared before SelectChannel, which covers the picture without playing while the flag is
    // set.
    g_player.paused = 0;
    if (idle) SelectChannel(hwnd, g_player.current);
  }
}
