// The television player program: its window state, message handlers, view
// modes, channel control and restart counter. Everything here runs on the
// player window's thread unless a comment says otherwise.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "nxlib_types.h"

// ---- view modes ----
enum PlayerViewMode : int32_t {
  VIEW_SIZE_NORMAL = 1000,  // 800 x 480, channel list and picture
  VIEW_SIZE_FULL = 1001,    // 800 x 480, picture only
  VIEW_SIZE_PIP = 1002,     // 320 x 240 over the navigation program
  VIEW_SIZE_ICON = 1003,    // 74 x 74 icon, video off
  VIEW_SIZE_TPEG = 1004,    // hidden, only the TPEG relay runs
};

// ---- window timers ----
enum PlayerTimer : UINT_PTR {
  TIMER_RF_QUALITY = 1,      // 500 ms: antenna picture
  TIMER_WEAK_SIGNAL = 2,     // 180 s: rescan the last region
  TIMER_PIP_FOREGROUND = 3,  // 3 s once: navigation window to the front
  TIMER_DEBOUNCE = 4,        // 300 ms once: end of the button debounce
};

// ---- messages ----
#define WM_DMB_PAUSE 1309
#define WM_APP_COMMAND 1324
#define WM_APP_NOTIFY 1325
#define WM_CALLAPP_SEND 2155
#define WM_DMB_STATUS 3024
#define WM_DMB_VIEW_NOTIFY 49161
#define WM_SDCARD_MISSING 49162
// Posted by the window to itself: hides it again when another program showed
// it while the traffic view is locked.
#define WM_PLAYER_KEEP_HIDDEN (WM_APP + 1)
#define NAVI_REGION 209

// Status pictures shown over the video area.
enum PlayerStatusPicture : int32_t {
  STATUS_WAIT = 0,
  STATUS_NO_CHANNEL = 1,
  STATUS_RECEIVING = 2,
  STATUS_SEARCHING = 3,
};

struct ChannelListItem {
  std::wstring name;
  HBITMAP row = nullptr;  // rendered row picture, owned
};

// What the player does to the world around its window: the other programs'
// windows, program starts and the picture view. The default works on the
// platform's windows and the DirectShow view; tests install a recorder.
struct PlayerPeers {
  virtual ~PlayerPeers() = default;
  virtual HWND FindNavigation();   // class "Plovan_ipc", title "Zorkel"
  virtual HWND FindCallProgram();  // title "Tambor"
  virtual HWND FindLauncher();     // title "Launcher"
  virtual BOOL SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  virtual void BringToFront(HWND hwnd);
  // Starts a program (no verb, SW_SHOW); the process handle is closed.
  virtual BOOL Launch(LPCWSTR path, LPCWSTR args);
  virtual void SetVideoRect(const RECT& rect);
  virtual COLORREF GetKeyColor();
  virtual void DisableVideo(int off);
};

// Installs the peers (not owned; null restores the default).
void SetPlayerPeers(PlayerPeers* peers);
PlayerPeers* Peers();

struct PlayerState {
  int32_t viewMode = VIEW_SIZE_NORMAL;
  int32_t tpegOnlyLock = 0;
  HWND hwnd = nullptr;
  COLORREF keyColor = RGB(255, 0, 255);
  int32_t volume = 500;
  int32_t mute = 0;
  int32_t created = 0;
  int32_t driverReady = 0;
  int32_t exiting = 0;
  int32_t paused = 0;
  int32_t weak = 0;
  int32_t scanState = 0;  // 0 idle, 1 scanning, 2 scanning and a rescan due
  int32_t scanRequests = 0;
  int32_t driverErrors = 0;
  int32_t region = 0;
  int32_t current = 0;
  int32_t touched = 0;
  int32_t listTop = 0;
  int32_t covered = 1;
  int32_t statusPicture = STATUS_WAIT;
  int32_t antennaLevel = 0;
  int32_t pressedRow = 24;  // 24 = none
  int32_t debounce = 0;
  int32_t progressDone = 0;
  int32_t progressTotal = 0;
  int32_t savedMbcIndex = -1;
  EnsembleRecord savedMbc{};
  int32_t traceOn = 0;
  int32_t gestureClicks = 0;  // clicks of the hidden trace gesture's group
  int32_t gestureState = 0;   // 1 armed, 2 advanced
  RECT videoRect{0, 57, 514, 399};
  HANDLE mutex = nullptr;
  std::map<int32_t, ChannelListItem> channels;
};

extern PlayerState g_player;
// Back to the initial values (tests, and before a window is created).
void ResetPlayerState();

// ---- program (player_window) ----
int32_t ParseViewModeArgument(LPCWSTR args);
LRESULT CALLBACK PlayerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Registers the class "KESTRINE" and creates the window; null on failure.
HWND CreatePlayerWindow(HINSTANCE instance, int show);
int PlayerMain(HINSTANCE instance, LPCWSTR args, int show);

// ---- view modes (player_view_mode) ----
void UpdateViewSize(HWND hwnd, int32_t mode, int repaint);
void EnterTpegOnlyMode(HWND hwnd, int32_t lock);
// Tells the call and navigation programs that the player is gone.
void NotifyPlayerClosed();
bool IsMbcChannel(int32_t position);

// ---- commands from the other programs (player_commands) ----
void OnZorkelSend(HWND hwnd, int code, LPARAM value);
void OnAppVolume(HWND hwnd, int code, LPARAM value);
void OnCallAppSend(HWND hwnd, int code, LPARAM value);
void OnStatusQuery(HWND hwnd, HWND requester);
void OnPauseResume(HWND hwnd, int code);
// Ends the program: exiting := 1 and the tuner library is released (its
// release notification then closes the window).
void ReleaseForExit();

// ---- restart counter (player_restart) ----
void RestartApplication();
void LaunchSelf(LPCWSTR path);
void DeleteRestartCounter();

// ---- channel control (player_channels) ----
void RebuildChannelList(HWND hwnd);
void StartPlayback(HWND hwnd);
void SelectChannel(HWND hwnd, int32_t position);
void ScanChannel(HWND hwnd, HDC hdc, int32_t region);
void StartScan(HWND hwnd, int32_t region);
void RescanLastRegion(HWND hwnd);
void StartWeakSignalTimer(HWND hwnd);
void FindMyMbcEntry();
void RestoreMyMbcEntry();
void OnNxAPI(HWND hwnd, int code, LPARAM lp);
void ClearChannelList();

// ---- drawing (player_draw) ----
void OnPlayerPaint(HWND hwnd, HDC hdc);
void RepaintStatusArea(HWND hwnd);
void RepaintChannelListPanel(HWND hwnd);
void RepaintProgressPercent(HWND hwnd);
void DrawChannelListPanel(HDC hdc);
void DrawVolumeLevel(HDC hdc);
void RenderChannelRow(HWND hwnd, int32_t position, int highlighted);
void UpdateListPage(int reason);
int32_t ReadSystemVolume();
void OnPlayerRfTimer(HWND hwnd);

// ---- input (player_input) ----
void OnPlayerLButtonDown(HWND hwnd, int x, int y);
void OnPlayerLButtonUp(HWND hwnd, int x, int y);
void RestorePressedButton(HWND hwnd);
void NotifyLauncherVolume(int32_t volume);
void TrackHiddenGesture(int32_t row);
void DebugTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
