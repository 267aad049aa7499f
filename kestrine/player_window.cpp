// The player program: entry, the single-instance mutex, the main window
// and its message table, creation and destruction.
#include <shared/window_names.h>

#include <cwchar>

#include "dshow_view.h"
#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_trace.h"
#include "player.h"
#include "player_skin.h"

// Runs the player from its single-instance check to the end of the message loop, with this global
// state shared by the handlers. The start mode and driver result are stored before the window is
// created, because WM_CREATE arrives inside CreateWindow and reads both. Creation sets the created
// flag only at its end, and destruction uses that flag to choose between a restart and the closing
// notifications. Other messages are handed on to their own handlers.
PlayerState g_player;

// Clears the channel list while the old state is still in place, then sets every field to its
// default. The mutex handle is overwritten too, without being closed.
void ResetPlayerState() {
  ClearChannelList();
  g_player = PlayerState{};
}

// Compares the whole text, case included, so "FULL " with a trailing blank gives the normal view.
// The mode is only returned and the caller must store it, while the lock is set here and never
// cleared.
int32_t ParseViewModeArgument(LPCWSTR args) {
  if (!args) args = L"";
  DebugTrace(" GetParameter [%ls]\n", args);
  struct Word {
    const wchar_t* text;
    int32_t mode;
    int32_t lock;
  };
  static const Word kWords[] = {
      {L"ICON", VIEW_SIZE_ICON, 0}, {L"NORMAL", VIEW_SIZE_NORMAL, 0},  {L"FULL", VIEW_SIZE_FULL, 0},
      {L"TPEG", VIEW_SIZE_TPEG, 0}, {L"TPEG Only", VIEW_SIZE_TPEG, 1},
  };
  for (const Word& w : kWords) {
    if (wcscmp(args, w.text) != 0) continue;
    if (w.lock) g_player.tpegOnlyLock = 1;
    return w.mode;
  }
  return VIEW_SIZE_NORMAL;
}

static bool LockedInTrafficView() { return g_player.viewMode == VIEW_SIZE_TPEG && g_player.tpegOnlyLock == 1; }

// Passes the library's line as an argument, so a percent sign in it is not taken as a format.
static void TraceFromLibrary(const char* line) { DebugTrace("%s", line); }

static void OnPlayerCreate(HWND hwnd) {
  g_player.hwnd = hwnd;
  g_player.keyColor = Peers()->GetKeyColor();
  nxlib_SetTraceSink(TraceFromLibrary);
  // Returning here leaves created at 0, so the window's destruction goes to the restart counter.
  if (!nxlib_InitApp(hwnd, WM_NXLIB_NOTIFY)) {
    nxlib_ReleaseAppExit();
    return;
  }
  CreateFonts();
  RebuildChannelList(hwnd);
  LoadSkins();
  // Also sets the mute flag from the registry as a side effect.
  g_player.volume = ReadSystemVolume();
  nxlib_SetVolume(400);
  SetTimer(hwnd, TIMER_RF_QUALITY, 500, nullptr);
  PlayerPeers* peers = Peers();
  peers->SendNotify(peers->FindNavigation(), WM_APP_NOTIFY, 608, 0);
  // The view mode holds the starting mode parsed from the command line.
  UpdateViewSize(hwnd, g_player.viewMode, 0);
  StartPlayback(hwnd);
  DeleteRestartCounter();
  g_player.created = 1;
  if (!g_player.driverReady) {
    DebugTrace("libnx3420_init fail\n");
    // Posted, not sent, so the error waits in the queue while creation finishes.
    PostMessage(hwnd, WM_NXLIB_NOTIFY, NX_MSG_DRIVER_COMM_ERROR, 0);
  }
}

static void OnPlayerDestroy(HWND) {
  // Closed before a possible restart: the new process would otherwise find the mutex still there
  // and exit as a second instance.
  if (g_player.mutex) CloseHandle(g_player.mutex);
  g_player.mutex = nullptr;
  FreeSkins();
  ClearChannelList();
  if (!g_player.created) {
    RestartApplication();
    return;
  }
  NotifyPlayerClosed();
}

static void OnPlayerTimer(HWND hwnd, UINT_PTR id) {
  switch (id) {
    case TIMER_RF_QUALITY:
      OnPlayerRfTimer(hwnd);
      break;
    case TIMER_WEAK_SIGNAL:
      RescanLastRegion(hwnd);
      break;
    case TIMER_PIP_FOREGROUND: {
      // Windows timers repeat until killed, so this makes it fire once. The view is then checked
      // again, as it may have changed during the three seconds since UpdateViewSize set the timer.
      KillTimer(hwnd, TIMER_PIP_FOREGROUND);
      HWND navi = Peers()->FindNavigation();
      if (g_player.viewMode == VIEW_SIZE_PIP && navi) Peers()->BringToFront(navi);
      break;
    }
    case TIMER_DEBOUNCE:
      KillTimer(hwnd, TIMER_DEBOUNCE);
      g_player.debounce = 0;
      break;
    default:
      break;
  }
}

LRESULT CALLBACK PlayerWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnPlayerCreate(hwnd);
      return 0;
    case WM_DESTROY:
      OnPlayerDestroy(hwnd);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      OnPlayerPaint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Keeps DefWindowProc from filling the window with the white class brush before each paint.
    case WM_ERASEBKGND:
      return 0;
    case WM_SHOWWINDOW:
      // The locked traffic view has nothing to show and takes no view
      // command: a window shown from outside (the Launcher's TV entry
      // raises a running player) goes back out of sight, leaving the screen
      // as it was. Posted: the platform sets the visible state after this.
      if (wp && LockedInTrafficView()) PostMessage(hwnd, WM_PLAYER_KEEP_HIDDEN, 0, 0);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_PLAYER_KEEP_HIDDEN:
      // The lock is tested again because it may have been cleared while the message waited.
      if (LockedInTrafficView()) ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_KILLFOCUS:
      RestorePressedButton(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      // The casts keep the sign: a point left of the window arrives as 0xFFFF and becomes -1, not
      // 65535.
      OnPlayerLButtonDown(hwnd, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_LBUTTONUP:
      OnPlayerLButtonUp(hwnd, (short)LOWORD(lp), (short)HIWORD(lp));
      return 0;
    case WM_TIMER:
      OnPlayerTimer(hwnd, wp);
      return 0;
    case WM_NXLIB_NOTIFY:
      OnNxAPI(hwnd, (int)wp, lp);
      return 0;
    case WM_DMB_PAUSE:
      OnPauseResume(hwnd, (int)wp);
      return 0;
    case WM_APP_COMMAND:
      OnZorkelSend(hwnd, (int)wp, lp);
      return 0;
    case WM_APP_NOTIFY:
      OnAppVolume(hwnd, (int)wp, lp);
      return 0;
    case WM_CALLAPP_SEND:
      OnCallAppSend(hwnd, (int)wp, lp);
      return 0;
    case WM_DMB_STATUS:
      OnStatusQuery(hwnd, (HWND)wp);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

HWND CreatePlayerWindow(HINSTANCE instance, int show) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PlayerWndProc;
  wc.hInstance = instance;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = names::kKestrine;
  // The class stays registered for the process (a test makes the window
  // more than once).
  if (!RegisterClass(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // The traffic view starts as an empty window at 400, 240 and is hidden below. The mode must
  // already be stored in g_player.
  bool tpeg = g_player.viewMode == VIEW_SIZE_TPEG;
  HWND hwnd = CreateWindow(names::kKestrine, names::kKestrine, WS_VISIBLE, tpeg ? 400 : CW_USEDEFAULT,
                           tpeg ? 240 : CW_USEDEFAULT, tpeg ? 0 : CW_USEDEFAULT, tpeg ? 0 : CW_USEDEFAULT, nullptr,
                           nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  ShowWindow(hwnd, tpeg ? SW_HIDE : show);
  UpdateWindow(hwnd);
  return hwnd;
}

int PlayerMain(HINSTANCE instance, LPCWSTR args, int show) {
  HANDLE mutex = CreateMutex(nullptr, TRUE, names::kKestrine);
  // Read at once, because ReleaseMutex may change the last error. Ownership isn't needed: the
  // existence of the named mutex marks a running player, so its handle stays open until the window
  // is destroyed.
  DWORD error = GetLastError();
  if (mutex) ReleaseMutex(mutex);
  if (error == ERROR_ALREADY_EXISTS) {
    HWND first = FindWindow(names::kKestrine, names::kKestrine);
    DebugTrace(" %ls : hWnd [%lX]\n", names::kKestrine, (unsigned long)(uintptr_t)first);
    if (first) SetForegroundWindow(first);
    if (mutex) CloseHandle(mutex);
    return 0;
  }
  g_player.mutex = mutex;
  DebugTrace(" Kestrine : Version %ls\n", L"1.28");
  g_player.viewMode = ParseViewModeArgument(args);
  // A failed driver doesn't stop the start; the result is kept and OnPlayerCreate reports it.
  g_player.driverReady = libnx3420_init();
  nxlib_SetView(NxDShowView());
  if (!CreatePlayerWindow(instance, show)) return 0;
  MSG msg{};
  // The comparison with 0 also ends the loop on GetMessage's error value -1.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return (int)msg.wParam;
}
