// Channel control of the player window: the channel list, tuning, scans,
// the "MY MBC" repair and the tuner library's notifications.
#include <pl_wave.h>

#include <cstring>

#include "nxlib.h"
#include "player.h"

namespace {

// Keeps the window's channel list in step with the tuner library and answers the library's
// notifications by tuning, scanning or repainting. StartPlayback selects a known channel or starts
// a scan; the scan reports through OnNxAPI, and its end leads by way of OnScanEnd back to
// SelectChannel, or to a 180-second wait if nothing was found. The steps share g_player: scanState
// holds off a second scan, weak is set together with the weak-signal timer, and covered hides the
// video behind a status picture until the library reports one ready.
const int kMaxLibraryRows = 128;

bool IsListedRow(const ChannelEntry* e) { return e->valid != 0 && e->type == 0; }

// The label may fill all 32 bytes without a terminator, so it is copied into 33 bytes with a
// closing zero before the conversion, which reads up to that zero. A failed conversion gives an
// empty name.
std::wstring LabelText(const char* label) {
  char narrow[33];
  std::memcpy(narrow, label, 32);
  narrow[32] = 0;
  wchar_t wide[65] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 64);
  if (n <= 0) return std::wstring();
  wide[64] = 0;
  return std::wstring(wide);
}

int LibraryRowLimit() {
  int count = nxlib_GetChannelCount();
  return count < kMaxLibraryRows ? count : kMaxLibraryRows;
}

// First item whose name contains "MY MBC" becomes current and touched.
void ChooseMyMbcItem() {
  g_player.listTop = 0;
  // Position 0 stands when no name matches.
  g_player.current = g_player.touched = 0;
  for (const auto& [position, item] : g_player.channels) {
    if (item.name.find(L"MY MBC") == std::wstring::npos) continue;
    g_player.current = g_player.touched = position;
    UpdateListPage(10);
    break;
  }
}

void OnScanEnd(HWND hwnd) {
  nxlib_BuildChannelList();
  nxlib_SaveChannelFile();
  nxlib_SaveVolumeRegion();
  if (g_player.exiting) return;
  // A driver restart during the scan left 2 here. The results are passed over and the scan runs
  // again; ScanChannel turns away only state 1, so the state must not be changed first.
  if (g_player.scanState == 2) {
    StartScan(hwnd, g_player.region);
    return;
  }
  RebuildChannelList(hwnd);
  ChooseMyMbcItem();
  if (g_player.channels.empty()) {
    g_player.statusPicture = STATUS_NO_CHANNEL;
    g_player.covered = 1;
    RepaintStatusArea(hwnd);
    if (g_player.weak == 0) {
      DebugTrace(" OnNxAPI : NX_MSG_SCAN_END\n");
      SetTimer(hwnd, TIMER_WEAK_SIGNAL, 180000, nullptr);
      g_player.weak = 1;
    }
  } else {
    // Cleared only when channels were found, so that empty scans in a row add up to the limit in
    // ScanChannel.
    g_player.scanRequests = 0;
    g_player.statusPicture = STATUS_RECEIVING;
    RenderChannelRow(hwnd, g_player.current, 1);
    RepaintChannelListPanel(hwnd);
    FindMyMbcEntry();
    if (g_player.viewMode == VIEW_SIZE_TPEG)
      StartWeakSignalTimer(hwnd);
    else
      SelectChannel(hwnd, g_player.current);
  }
  g_player.scanState = 0;
}

// Tries to restart the driver and then resumes what the player was doing. A restart that works
// clears the count; if each one fails, errors 1 to 3 are survived and the fourth ends the program.
void OnDriverError(HWND hwnd) {
  g_player.driverErrors++;
  if (g_player.driverErrors > 3) {
    DebugTrace(" --- NX_MSG_DRIVER_COMM_ERROR : nxlib_ReleaseApp ---\n");
    ReleaseForExit();
    return;
  }
  if (g_player.created != 1 || nxlib_nx3420_Restart() != 1) return;
  DebugTrace(" --- NX_MSG_DRIVER_COMM_ERROR : PlayDMB ---\n");
  g_player.driverErrors = 0;
  // A scan under way is not restarted here but marked, and OnScanEnd starts it again.
  if (g_player.scanState != 0)
    g_player.scanState = 2;
  else if (g_player.channels.empty())
    StartScan(hwnd, g_player.region);
  else if (g_player.viewMode == VIEW_SIZE_TPEG)
    StartWeakSignalTimer(hwnd);
  else
    SelectChannel(hwnd, g_player.current);
}

}  // namespace

// The map holds bare bitmap handles, so clearing it alone would leak the row pictures.
void ClearChannelList() {
  for (auto& [position, item] : g_player.channels)
    if (item.row) DeleteObject(item.row);
  g_player.channels.clear();
}

// Positions count listed rows only: if library row 1 of rows 0 to 2 is not listed, rows 0 and 2
// become positions 0 and 1.
void RebuildChannelList(HWND hwnd) {
  ClearChannelList();
  int32_t count = 0;
  for (int r = 0; r < LibraryRowLimit(); r++) {
    const ChannelEntry* e = nxlib_GetChannelAt(r);
    if (!e) break;
    if (!IsListedRow(e)) continue;
    g_player.channels[count].name = LabelText(e->label);
    RenderChannelRow(hwnd, count, 0);
    count++;
  }
}

void StartPlayback(HWND hwnd) {
  g_player.listTop = 0;
  g_player.current = g_player.touched = nxlib_FindLastChannel();
  if (nxlib_GetChannelCount() > 0) {
    // No last channel is known, so the first one is taken.
    if (g_player.current < 0) g_player.current = g_player.touched = 0;
    FindMyMbcEntry();
    g_player.statusPicture = STATUS_RECEIVING;
    UpdateListPage(10);
    RenderChannelRow(hwnd, g_player.current, 1);
    if (g_player.viewMode == VIEW_SIZE_TPEG) {
      // The hidden view only records the channel and does not tune it for a picture.
      nxlib_SetCurrentChannel(g_player.current);
      if (g_player.driverReady) StartWeakSignalTimer(hwnd);
    } else if (g_player.driverReady) {
      SelectChannel(hwnd, g_player.current);
    }
    return;
  }
  g_player.statusPicture = STATUS_SEARCHING;
  g_player.current = g_player.touched = 0;
  if (g_player.driverReady) StartScan(hwnd, 0);
}

void SelectChannel(HWND hwnd, int32_t p) {
  int limit = nxlib_GetChannelCount();
  if (limit > 127) limit = 127;
  if (p < 0 || p > limit) {
    nxlib_StopChannel();
    return;
  }
  // While paused nothing is tuned; the status picture just covers the video.
  if (g_player.paused) {
    g_player.covered = 1;
    RepaintStatusArea(hwnd);
    return;
  }
  // On failure the screen and the TPEG relay stay as they are.
  if (nxlib_TuneChannel(p) == (int)E_FAIL) return;
  g_player.covered = 1;
  RepaintStatusArea(hwnd);
  if (Peers()->FindNavigation()) {
    if (IsMbcChannel(p))
      nxlib_StartTpegForever();
    else
      nxlib_StopTpeg();
  }
}

void ScanChannel(HWND hwnd, HDC hdc, int32_t region) {
  if (g_player.scanState == 1) return;
  DebugTrace(" ScanChannel : nRegion [%d]\n", region);
  if (g_player.weak == 1) {
    DebugTrace(" ScanChannel : KillTimer [Weak Signal]\n");
    KillTimer(hwnd, TIMER_WEAK_SIGNAL);
    g_player.weak = 0;
  }
  int32_t n = g_player.scanRequests;
  g_player.scanRequests = n + 1;
  // The third request without a found channel in between does not scan: counts 0 and 1 pass, 2
  // resets the counter and posts a driver error, whose handler restarts the driver. It is posted
  // so that it runs after this call has returned.
  if (n == 2) {
    g_player.scanRequests = 0;
    PostMessage(hwnd, WM_NXLIB_NOTIFY, NX_MSG_DRIVER_COMM_ERROR, 0);
    return;
  }
  g_player.scanState = 1;
  ClearChannelList();
  g_player.listTop = 0;
  DrawChannelListPanel(hdc);
  nxlib_StopChannel();
  nxlib_StopTpeg();
  nxlib_SetRegion(region);
  nxlib_RequestScanAll();
  g_player.progressTotal = nxlib_CountRegionFrequencies();
  g_player.progressDone = 0;
}

void StartScan(HWND hwnd, int32_t region) {
  HDC dc = GetDC(hwnd);
  ScanChannel(hwnd, dc, region);
  ReleaseDC(hwnd, dc);
}

void RescanLastRegion(HWND hwnd) {
  g_player.statusPicture = STATUS_SEARCHING;
  g_player.covered = 1;
  RepaintStatusArea(hwnd);
  StartScan(hwnd, g_player.region);
}

// Despite its name it sets the timer only when no TPEG frequency is known; otherwise it starts the
// TPEG relay and its watch, and weak stays unchanged.
void StartWeakSignalTimer(HWND hwnd) {
  if (g_nxdb.tpegFrequency != 0) {
    nxlib_StartTpeg(-1);
    nxlib_EnableTpegWatch();
    return;
  }
  SetTimer(hwnd, TIMER_WEAK_SIGNAL, 180000, nullptr);
  g_player.weak = 1;
}

// Row of the "MY MBC" service in the library's list, or -1.
static int FindMyMbcRow() {
  for (int r = 0; r < LibraryRowLimit(); r++) {
    const ChannelEntry* e = nxlib_GetChannelAt(r);
    if (!e) break;
    // Compares the whole label, while ChooseMyMbcItem looks for a part of the name: "MY MBC 2"
    // would match there but not here.
    if (IsListedRow(e) && strncmp(e->label, "MY MBC", sizeof(e->label)) == 0) return r;
  }
  return -1;
}

// Keeps a copy of the ensemble by value, so later scans cannot alter it. If the service is not
// listed the previous copy stays, which is the case RestoreMyMbcEntry relies on.
void FindMyMbcEntry() {
  int r = FindMyMbcRow();
  if (r < 0) return;
  int index = nxlib_GetChannelAt(r)->ensembleIndex;
  if (index < 0 || index >= NX_ENSEMBLE_RECORDS) return;
  g_player.savedMbcIndex = index;
  g_player.savedMbc = g_nxdb.ensembles[index];
}

void RestoreMyMbcEntry() {
  if (FindMyMbcRow() >= 0 || g_player.savedMbcIndex == -1) return;
  if (!nxlib_RestoreEnsemble(g_player.savedMbcIndex, g_player.savedMbc)) return;
  // The library's list comes first, since the window's list is read from it.
  nxlib_BuildChannelList();
  nxlib_SaveChannelFile();
  RebuildChannelList(g_player.hwnd);
  ChooseMyMbcItem();
  RenderChannelRow(g_player.hwnd, g_player.current, 1);
  RepaintChannelListPanel(g_player.hwnd);
}

void OnNxAPI(HWND hwnd, int code, LPARAM lp) {
  switch (code) {
    case NX_MSG_FREQ_TUNED:
      // Counts failed frequencies too, as the worker reports each one it tried.
      g_player.progressDone++;
      RepaintProgressPercent(hwnd);
      if (lp == 1) {
        RebuildChannelList(hwnd);
        RepaintChannelListPanel(hwnd);
      }
      break;
    case NX_MSG_SCAN_END:
      OnScanEnd(hwnd);
      break;
    case NX_MSG_VIDEO_READY:
      // A picture reported during a scan must not uncover the video area.
      if (g_player.scanState != 0) break;
      g_player.covered = 0;
      RepaintStatusArea(hwnd);
      break;
    case NX_MSG_SVC_GOOD_SIGNAL:
      DebugTrace(" OnNxAPI : NX_MSG_SVC_GOOD_SIGNAL [weak signal] [%d]\n", g_player.weak);
      if (g_player.weak != 1) break;
      KillTimer(hwnd, TIMER_WEAK_SIGNAL);
      g_player.weak = 0;
      g_player.covered = 0;
      RepaintStatusArea(hwnd);
      break;
    case NX_MSG_SVC_WEAK_SIGNAL:
      // Repeated reports are ignored while the timer runs, so the 180 seconds count from the first
      // one.
      if (g_player.weak || g_player.scanState != 0) break;
      DebugTrace(" OnNxAPI : NX_MSG_SVC_WEAK_SIGNAL\n");
      SetTimer(hwnd, TIMER_WEAK_SIGNAL, 180000, nullptr);
      g_player.weak = 1;
      g_player.statusPicture = STATUS_RECEIVING;
      g_player.covered = 1;
      RepaintStatusArea(hwnd);
      break;
    case NX_MSG_APP_RELEASED:
      PostMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    case NX_MSG_DRIVER_ERROR:
      DebugTrace(" NX_MSG_DRIVER_ERROR\n");
      // The sound is optional. It plays synchronously, so the window's thread waits for its end
      // before the restart is tried.
      if (GetFileAttributes(L"\\Residentflash\\driver.wav") != INVALID_FILE_ATTRIBUTES)
        PlaySound(L"\\Residentflash\\driver.wav", nullptr, SND_FILENAME | SND_SYNC);
      OnDriverError(hwnd);
      break;
    case NX_MSG_DRIVER_COMM_ERROR:
      OnDriverError(hwnd);
      break;
    case NX_MSG_TPEG_OPENED:
      RestoreMyMbcEntry();
      break;
    case NX_MSG_TPEG_RESTART:
      if (g_player.viewMode == VIEW_SIZE_TPEG)
        StartWeakSignalTimer(hwnd);
      else
        nxlib_StartTpegForever();
      break;
    default:
      break;
  }
}
