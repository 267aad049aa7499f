/*
 * Runs the Launcher's main window from start to shutdown. InitInstance lets one copy run, prepares
 * storage memory and registry values, and creates the window; WM_CREATE then leads to OnCreate,
 * which connects the managers, loads the settings and starts the timers and the key watch.
 * LauncherWndProc takes the registered broadcasts first and then passes ordinary messages to the
 * screen manager, the application manager or the helpers here. State shared by these handlers sits
 * in g_launcher, and its bShutDown flag keeps several of them away from the settings once
 * ShutdownLauncher has destroyed them.
 */
#include "launcher_window.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "antenna_level.h"
#include "app_manager.h"
#include "hidden_taps.h"
#include "launcher_messages.h"
#include "launcher_settings.h"
#include "middleware_client.h"
#include "navi_cache.h"
#include "pio_watch.h"
#include "screen_cmd.h"
#include "screen_manager.h"
#include "shared/window_names.h"
#include "volume_bar.h"

namespace {

// The Launcher's own state: one object for the one main window.
struct LauncherState {
  HINSTANCE hInstance = nullptr;     // the program instance the window was made with
  IVolumeOut* pVolumeOut = nullptr;  // where the volume bar sends changes (tests set it)
  UINT uZulBroadcast = 0;            // registered message numbers of the broadcasts
  UINT uPellorvixBroadcast = 0;      //   the Launcher turns into actions
  UINT uKorvexBroadcast = 0;
  UINT uPowerOff = 0;
  UINT uPowerModeChange = 0;
  int nClientId = -1;      // MiddleWare client id; -1 while not registered
  int bSoundOn = 1;        // 1 while sound is on (mute off)
  bool bShutDown = false;  // set once the shutdown sequence has begun
  CHiddenTaps taps;        // the hidden tap sequences on the home screen
};
LauncherState g_launcher;

// String 1 is the window title and string 2 the class name, as PrepareLauncherClass loads them.
const PlStringEntry kStrings[] = {{1, L"Launcher"}, {2, L"LAUNCHER"}};
// Ctrl+A gives command 40002 and Ctrl+Q command 1.
const PlAccelEntry kAccels[] = {{2, {FVIRTKEY | FCONTROL, 'A', 40002}}, {2, {FVIRTKEY | FCONTROL, 'Q', 1}}};

const wchar_t* const kDiagnosisExe = L"\\ResidentFlash\\Programs\\Dorvane.exe";
const wchar_t* const kProvisionExe = L"SDMMC\\Halbeck.exe";
const wchar_t* const kProvisionName = L"Halbeck.exe";
const wchar_t* const kProvisionDone = L"SDMMC\\NAM_COMPLETE";
const wchar_t* const kSdNaviBin = L"\\SDMMC\\Krovast_Vemo\\Bin";
const wchar_t* const kSdCard = L"\\SDMMC";
const wchar_t* const kRecorder = L"Belvast";

constexpr DWORD kMinStoreBytes = 15360000;
constexpr DWORD kExtraStoreBytes = 10485760;

// Sets the volume output on every access, because OnReloadSettings destroys the object and the new
// one would otherwise lack it.
CLauncherSettings* Settings() {
  CLauncherSettings* s = CLauncherSettings::GetInstance();
  s->SetVolumeOut(g_launcher.pVolumeOut);
  return s;
}

// A number of 0 means not registered yet; without that test WM_NULL, which is also 0, would match
// each broadcast before registration.
bool Is(UINT message, UINT registered) { return registered != 0 && message == registered; }

// Writes "version v1.1.19" as 15 narrow bytes without a terminator into version.ini beside the
// program. If the file cannot be created the stamp is skipped and startup goes on.
void WriteVersionStamp() {
  wchar_t module[MAX_PATH] = L"";
  GetModuleFileName(nullptr, module, MAX_PATH);
  std::wstring path = module;
  size_t slash = path.rfind(L'\\');
  // Keeps the folder part of the module path; a path without a backslash leads to "\version.ini"
  // in the root.
  path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash)) + L"\\version.ini";
  DeleteFile(path.c_str());
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  wchar_t text[32];
  wsprintf(text, L"version v%d.%d.%d", 1, 1, 19);
  char narrow[32] = "";
  CAppManager::ToNarrow(narrow, text, sizeof(narrow), CP_ACP);
  DWORD written = 0;
  WriteFile(h, narrow, (DWORD)strlen(narrow), &written, nullptr);
  CloseHandle(h);
}

// Runs the provisioning program from the card once. Without the done marker it is started, unless
// it already runs, and the Launcher leaves for the shell. With the marker present, both marker and
// program are deleted and startup goes on as usual.
void ProvisioningStep(CAppManager* app, HWND hwnd) {
  BOOL done = CLauncherSettings::FileExists(kProvisionDone);
  // The marker goes even when the program is no longer on the card, so an old marker cannot count
  // for a program copied there later.
  if (done) DeleteFile(kProvisionDone);
  if (!CLauncherSettings::FileExists(kProvisionExe)) return;
  if (done) {
    DeleteFile(kProvisionExe);
    return;
  }
  if (!app->IsProcessRunning(kProvisionName) && !app->Launch(kProvisionExe, L""))
    MessageBox(hwnd, L"나밍 프로그램을 실행할 수 없습니다.", names::kLauncher, MB_OK);
  // Reached after a failed start too: the message box reports the failure, and the exit command
  // still follows.
  app->OnCommand(ID_EXIT_TO_SHELL);
}

// Runs inside CreateWindowEx, so g_launcher.hInstance must be set before the window is made. The
// managers get the window handle before the settings are loaded and the home screen is shown.
int OnCreate(HWND hwnd) {
  // A second window in the same process, as after an earlier shutdown, must be able to run its own
  // shutdown sequence.
  g_launcher.bShutDown = false;
  if (HWND bar = FindWindow(names::kTaskBar, nullptr)) ShowWindow(bar, SW_HIDE);
  CScreenManager* screens = CScreenManager::GetInstance();
  if (!screens) return 0;
  screens->SetHwnd(hwnd);
  CAppManager* app = CAppManager::GetInstance();
  if (!app) return 0;
  app->SetHwnd(hwnd);

  ProvisioningStep(app, hwnd);

  if (Settings()->Load(hwnd, g_launcher.hInstance)) {
    WriteVersionStamp();
    SendOwnScreenCmd(hwnd, SCR_SHOW, SCREEN_HOME);
    SetTimer(hwnd, TIMER_START_NAVI, TIMER_START_NAVI_MS, nullptr);
    SetTimer(hwnd, TIMER_HOME_REFRESH, TIMER_HOME_REFRESH_MS, nullptr);
    SetTimer(hwnd, TIMER_START_CALL, TIMER_START_CALL_MS, nullptr);
  } else {
    MessageBox(hwnd, L"시스템 설정 파일을 찾을 수 없습니다.", L"오류", MB_OK);
    // Only queues the quit: the steps below still run, and the window exists until the message
    // loop ends.
    PostQuitMessage(18);
  }

  // The id stays -1 when the library does not load, and ShutdownLauncher then skips the
  // deregistration.
  if (LoadMiddleWare()) g_launcher.nClientId = MiddleWareRegisterClient(hwnd);
  NKDbgPrintfW(L"Launcher: MiddleWare client %d\r\n", g_launcher.nClientId);
  g_launcher.uKorvexBroadcast = RegisterWindowMessage(msg::kKorvexBroadcast);
  g_launcher.uPowerOff = RegisterWindowMessage(msg::kPowerOff);
  g_launcher.uPowerModeChange = RegisterWindowMessage(msg::kPowerModeChange);

  StartPioWatch();

  // The timer is set only when the card is present but has no navigation folder; without a card,
  // or with the folder, it does not start.
  if (GetFileAttributes(kSdNaviBin) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributes(kSdCard) != INVALID_FILE_ATTRIBUTES) {
    NKDbgPrintfW(L"Launcher: no SD navigation, DMB check timer\r\n");
    SetTimer(hwnd, TIMER_DMB_CHECK, TIMER_DMB_CHECK_MS, nullptr);
  }
  CreateVolumeWindow(g_launcher.hInstance);
  return 0;
}

void OnTimer(HWND hwnd, UINT_PTR id) {
  switch (id) {
    case TIMER_START_NAVI:
      // A Windows timer repeats until killed, so the three start timers stop themselves on their
      // first tick.
      KillTimer(hwnd, id);
      SendMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_START_NAVI, 0);
      break;
    case TIMER_HOME_REFRESH:
      KillTimer(hwnd, id);
      if (CScreenManager* s = CScreenManager::PeekInstance()) s->RefreshHome();
      break;
    case TIMER_START_CALL:
      KillTimer(hwnd, id);
      if (CAppManager* app = CAppManager::PeekInstance()) app->OnCommand(ID_CALL_PROGRAM);
      break;
    case TIMER_DMB_CHECK:
      // This timer is not killed here, so it asks again at each tick, but only while the sound is
      // on; ShutdownLauncher stops it.
      if (g_launcher.bSoundOn == 1) PostMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_START_PLAYER_TPEG, 0);
      break;
    default:
      break;
  }
}

void OnCdmaStatus(HWND hwnd, const COPYDATASTRUCT* cds) {
  // The record must hold both floats.
  if (!cds->lpData || cds->cbData < 2 * sizeof(float)) return;
  float values[2];
  // Copied rather than read through a float pointer, as the buffer need not be aligned for floats.
  memcpy(values, cds->lpData, sizeof(values));
  NKDbgPrintfW(L"WM_CDMA_STATUS_RSP  %f, %f\r\n", (double)values[0], (double)values[1]);
  SendOwnScreenCmd(hwnd, SCR_ANTENNA, AntennaLevel(values[0], values[1]));
}

// Feeds a tap to the hidden sequences; false when the tap completed one and
// is not to reach the buttons: the self-diagnosis sequence's last corner
// lies on the volume button, which would otherwise mute the terminal with
// every service visit, and the quit sequence's on the terminal's last entry.
bool OnTap(HWND hwnd, LPARAM lParam) {
  switch (g_launcher.taps.OnTap(PointX(lParam), PointY(lParam))) {
    case TAP_SELF_DIAGNOSIS:
      if (CAppManager* app = CAppManager::PeekInstance()) app->RaiseOrLaunch(names::kDorvane, kDiagnosisExe);
      return false;
    case TAP_QUIT:
      if (MessageBox(hwnd, L"Quit?", names::kLauncher, MB_YESNO) == IDYES)
        SendMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_EXIT_TO_SHELL, 0);
      // The tap is used up even when the question is answered with No.
      return false;
    default:
      break;
  }
  return true;
}

void SetVolumeFromNavi(LPARAM value) {
  // The broadcast counts in steps half as fine as the Launcher's levels: a value of 7 becomes
  // level 14.
  int level = (int)value * 2;
  CLauncherSettings* s = Settings();
  // The backup gets the same level, so that an unmute after a later mute returns to it.
  s->SetBackupVolume(level);
  s->SetVolume(level);
  s->SaveState();
}

// Turns a navigation broadcast into an application message. The two senders number their events
// differently, so zul picks the table: going home is 1008 in the first and 1014 in the second.
// Other numbers are ignored, or only logged.
void TranslateBroadcast(HWND hwnd, bool zul, WPARAM event, LPARAM value) {
  CAppManager* app = CAppManager::PeekInstance();
  if (!app) return;
  if (zul) {
    switch (event) {
      case 1005:
        app->OnAppMessage(WM_APP_COMMAND, APPMSG_SHOW_LAUNCHER, 0);
        break;
      case 1008:
        app->OnAppMessage(WM_APP_COMMAND, APPMSG_GO_HOME, 0);
        break;
      case 1013:
        app->OnAppMessage(WM_APP_COMMAND, APPMSG_SHOW_CALL, 0);
        break;
      case 1009:
        SetVolumeFromNavi(value);
        break;
      case 1016:
      case 1017:
      case 1019:
      case 1020:
      case 1021:
        NKDbgPrintfW(L"Launcher: navigation event %d\r\n", (int)event);
        break;
      default:
        break;
    }
    return;
  }
  switch (event) {
    case 1001:
      app->OnAppMessage(WM_APP_COMMAND, APPMSG_SHOW_CALL, 0);
      break;
    case 1014:
      app->OnAppMessage(WM_APP_COMMAND, APPMSG_GO_HOME, 0);
      break;
    case 1015:
      app->OnAppMessage(WM_APP_COMMAND, APPMSG_SHOW_LAUNCHER, 0);
      break;
    case 1204:
      SetVolumeFromNavi(value);
      break;
    case 1206:
      // Posted rather than called, so OnMute runs from the message loop after this broadcast has
      // been dealt with. Any value other than 1 unmutes.
      PostMessage(hwnd, value == 1 ? WM_SOUND_MUTE : WM_SOUND_UNMUTE, 0, 0);
      break;
    case 1314:
    case 1315:
      NKDbgPrintfW(L"Launcher: navigation event %d\r\n", (int)event);
      break;
    default:
      break;
  }
}

void OnPioEvent(HWND hwnd, WPARAM event, LPARAM lParam) {
  CAppManager* app = CAppManager::PeekInstance();
  if (!app) return;
  switch (event) {
    case PIO_EVENT_SERVICE: {
      // The entry's index serves as its command number; a negative index means no entry has that
      // title, and the key then does nothing.
      int i = app->FindEntryByTitle(L"callservice");
      if (i >= 0) app->OnCommand((unsigned)i);
      break;
    }
    case PIO_EVENT_CALL:
      app->OnAppMessage(WM_APP_COMMAND, APPMSG_GO_HOME, 0);
      // The call window is told to go home as well, but only if it is open.
      if (HWND call = FindWindow(nullptr, names::kTambor)) SendMessage(call, WM_APP_COMMAND, APPMSG_GO_HOME, 0);
      break;
    case PIO_EVENT_VOLUME_UP:
    case PIO_EVENT_VOLUME_DOWN:
      // The volume action waits in the queue, while the event for the volume window below is sent
      // directly.
      PostMessage(hwnd, WM_LAUNCHER_ACTION, event == PIO_EVENT_VOLUME_UP ? APPMSG_VOLUME_UP : APPMSG_VOLUME_DOWN, 0);
      Sleep(10);
      if (HWND vol = GetVolumeWindow()) SendMessage(vol, WM_PIO_EVENT, event, lParam);
      break;
    case PIO_EVENT_REVERSE:
      PostMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_START_CAMERA, 0);
      break;
    default:
      break;
  }
}

// Mute stores the current level as backup and sets 0; unmute brings the backup back, clamped to
// the valid range. From level 5, mute gives backup 5 and level 0, and unmute gives 5 again.
void OnMute(bool mute) {
  CLauncherSettings* s = Settings();
  int level;
  if (mute) {
    g_launcher.bSoundOn = 0;
    int current = s->GetVolume();
    // A level of 0 is not stored: a second mute while already silent would otherwise wipe out the
    // level to return to.
    if (current >= 1 && current <= MAX_VOLUME_LEVEL) s->SetBackupVolume(current);
    level = 0;
  } else {
    g_launcher.bSoundOn = 1;
    level = CLauncherSettings::ClampVolumeLevel(s->GetBackupVolume());
  }
  s->SetVolume(level);
  // The player gets the new level by message too, if its window is open.
  if (HWND player = FindWindow(nullptr, names::kKestrine))
    PostMessage(player, WM_APP_COMMAND, APPMSG_SET_VOLUME, level);
}

void OnReloadSettings(HWND hwnd) {
  // The key watcher reads the settings object: it stops while the object
  // is replaced.
  StopPioWatch();
  CLauncherSettings::DestroyInstance();
  // The home screen is hidden before the load and shown again only if the load succeeds.
  if (CScreenManager* s = CScreenManager::PeekInstance()) s->HideScreen(SCREEN_HOME);
  if (Settings()->Load(hwnd, g_launcher.hInstance)) SendOwnScreenCmd(hwnd, SCR_SHOW, SCREEN_HOME);
  // Restarted even after a failed load, so the hardware keys keep being watched.
  StartPioWatch();
}

// Screen commands whose value is a pointer are taken only from the
// Launcher's own sends.
bool ScreenCmdAllowed(UINT message, WPARAM code, LPARAM value) {
  // For mouse messages the two parameters are key flags and coordinates, which could happen to
  // equal a screen code, so they are let through before the codes are compared.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) return true;
  // SCR_INVALIDATE with value 0 carries no pointer, so it is accepted from other senders.
  bool pointer = code == SCR_POPUP_TEXT || (code == SCR_INVALIDATE && value != 0);
  if (!pointer) return true;
  return CScreenCmdScope::Active();
}

}  // namespace

// Only the pointer is kept, so the object must outlive its use here; it reaches the settings at
// the next Settings() call.
void SetLauncherVolumeOut(IVolumeOut* out) { g_launcher.pVolumeOut = out; }
int IsSoundOn() { return g_launcher.bSoundOn; }

void RegisterLauncherResources() {
  // The counts must match the lengths of the two arrays above.
  pl_string_table(kStrings, 2);
  pl_accel_table(kAccels, 2);
}

// Undoes OnCreate in a fixed order and ends the message loop. A repeated call returns at once,
// since the flag is set before anything is torn down.
void ShutdownLauncher(HWND hwnd) {
  if (g_launcher.bShutDown) return;
  g_launcher.bShutDown = true;
  for (UINT_PTR id : {TIMER_START_NAVI, TIMER_START_CALL, TIMER_DMB_CHECK, TIMER_HOME_REFRESH}) KillTimer(hwnd, id);
  // The state is saved while the settings object still exists; the key watch, which reads that
  // object, stops before it is destroyed.
  if (CLauncherSettings* s = CLauncherSettings::GetInstance()) s->SaveState();
  StopPioWatch();
  CAppManager::DestroyInstance();
  CScreenManager::DestroyInstance();
  CLauncherSettings::DestroyInstance();
  // The client is deregistered before FreeMiddleWare, while the library is still loaded.
  if (g_launcher.nClientId != -1) MiddleWareDeregisterClient(g_launcher.nClientId);
  g_launcher.nClientId = -1;
  FreeMiddleWare();
  DestroyVolumeWindow();
  // WM_QUIT goes into the queue of the recorder's thread and ends its message loop.
  if (HWND recorder = FindWindow(nullptr, kRecorder)) PostMessage(recorder, WM_QUIT, 0, 0);
  PostQuitMessage(0);
}

LRESULT CALLBACK LauncherWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered messages get their numbers at run time and so cannot be case labels; they are
  // compared ahead of the switch.
  if (Is(message, g_launcher.uZulBroadcast) || Is(message, g_launcher.uPellorvixBroadcast)) {
    TranslateBroadcast(hwnd, Is(message, g_launcher.uZulBroadcast), wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  // Recognised, but given only the default handling.
  if (Is(message, g_launcher.uKorvexBroadcast) || Is(message, g_launcher.uPowerOff))
    return DefWindowProc(hwnd, message, wParam, lParam);
  if (Is(message, g_launcher.uPowerModeChange)) {
    // After shutdown the settings object is gone, and its state has already been saved.
    if (lParam == msg::kPowerAccOff && !g_launcher.bShutDown) Settings()->SaveState();
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate(hwnd);
    case WM_DESTROY:
      ShutdownLauncher(hwnd);
      return 0;
    case WM_SETFOCUS: {
      if (g_launcher.bShutDown) return 0;
      int level = Settings()->GetVolume();
      // Keeps the last audible level as backup; 0 is passed over so that a muted terminal does not
      // lose the level to restore.
      if (level >= 1 && level <= MAX_VOLUME_LEVEL) Settings()->SetBackupVolume(level);
      PostMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_BROADCAST_VOLUME, 0);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      if (CScreenManager* s = CScreenManager::PeekInstance()) s->Paint(hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Kept from DefWindowProc, so the white class brush does not fill the window before the
      // screen manager paints it.
      return 0;
    case WM_TIMER:
      OnTimer(hwnd, wParam);
      return 0;
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (cds && cds->dwData == WM_CDMA_STATUS_RSP) OnCdmaStatus(hwnd, cds);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // The hidden sequences see each tap first; one that completes a sequence must not press the
      // button beneath it.
      if (!OnTap(hwnd, lParam)) return 0;
      if (CScreenManager* s = CScreenManager::PeekInstance()) s->Dispatch(message, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_SCREEN_CMD_ALT:
    case WM_SCREEN_CMD:
    case WM_SCREEN_FORWARD:
      // Other programs can send these messages too, and a pointer from another process would be
      // meaningless here, so such commands are logged and dropped.
      if (!ScreenCmdAllowed(message, wParam, lParam)) {
        NKDbgPrintfW(L"Launcher: screen command %d from outside ignored\r\n", (int)wParam);
        return 0;
      }
      if (CScreenManager* s = CScreenManager::PeekInstance()) s->Dispatch(message, wParam, lParam);
      return 0;
    case WM_APP_COMMAND:
    case WM_LAUNCHER_NOTIFY:
    case WM_LAUNCHER_ACTION:
    case WM_DEVICE_NOTICE:
    case WM_SDCARD_MISSING:
      if (CAppManager* app = CAppManager::PeekInstance()) app->OnAppMessage(message, wParam, lParam);
      return 0;
    case WM_VOLUME_OSD:
      if (GetVolumeWindowShown() == SW_SHOW) {
        ShowVolumeWindow(SW_SHOW);
        // Setting a timer again with the same window and id restarts its wait, so each message
        // extends the time the bar stays visible.
        SetTimer(GetVolumeWindow(), TIMER_VOLUME_HIDE, TIMER_VOLUME_HIDE_MS, nullptr);
      }
      return 0;
    case WM_RELOAD_SETTINGS:
      if (!g_launcher.bShutDown) OnReloadSettings(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_BACKUP_NAVI_DATA:
      OnBackupNaviData();
      return 0;
    case WM_SOUND_MUTE:
    case WM_SOUND_UNMUTE:
      if (!g_launcher.bShutDown) OnMute(message == WM_SOUND_MUTE);
      return 0;
    case WM_PIO_EVENT:
      OnPioEvent(hwnd, wParam, lParam);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

ATOM RegisterLauncherClass(HINSTANCE instance, const wchar_t* className) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = LauncherWndProc;
  wc.hInstance = instance;
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = className;
  return RegisterClass(&wc);
}

// Raises the storage share of memory when it lies under kMinStoreBytes. The system counts in
// pages: with 4096-byte pages, 3000 pages are 12288000 bytes, too few, so 2560 pages are added and
// 5560 requested.
void EnsureStoreMemory() {
  DWORD store = 0, ram = 0, page = 0;
  // A page size of 0 is refused because it is a divisor further down.
  if (!GetSystemMemoryDivision(&store, &ram, &page) || page == 0) return;
  NKDbgPrintfW(L"StoreMem(%d), RamMem(%d), Page(%d)\n\n", (int)(store * page / 1024), (int)(ram * page / 1024),
               (int)page);
  // Rounds down to whole kilobytes before the comparison.
  DWORD bytes = (store * page) / 1024 * 1024;
  if (bytes >= kMinStoreBytes) return;
  // Every result but 0 is logged as a failure with the old figures, and startup goes on with the
  // memory as it was.
  if (SetSystemMemoryDivision(store + kExtraStoreBytes / page) != 0) {
    NKDbgPrintfW(L"StoreMem(%d), RamMem(%d), Page(%d) Fail\n\n", (int)(store * page / 1024), (int)(ram * page / 1024),
                 (int)page);
    return;
  }
  GetSystemMemoryDivision(&store, &ram, &page);
  NKDbgPrintfW(L"StoreMem(%d), RamMem(%d), Page(%d)\n\n", (int)(store * page / 1024), (int)(ram * page / 1024),
               (int)page);
}

namespace {

// The window class and the registered broadcasts; the class name in className.
bool PrepareLauncherClass(HINSTANCE instance, wchar_t (&title)[100], wchar_t (&className)[100]) {
  g_launcher.hInstance = instance;
  // Must come before the LoadString calls, which read the title and class name from this table.
  RegisterLauncherResources();
  title[0] = className[0] = L'\0';
  LoadString(instance, 1, title, 100);
  LoadString(instance, 2, className, 100);
  // An already registered class is accepted, so another window can be made in the same process.
  if (!RegisterLauncherClass(instance, className) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  g_launcher.uZulBroadcast = RegisterWindowMessage(msg::kZulBroadcast);
  g_launcher.uPellorvixBroadcast = RegisterWindowMessage(msg::kPellorvixBroadcast);
  return true;
}

HWND CreateMainWindow(HINSTANCE instance, int show, const wchar_t* title, const wchar_t* className) {
  // WM_CREATE is handled before this call returns, so the class, the instance and the first two
  // broadcasts must be ready by now.
  HWND hwnd = CreateWindowEx(0, className, title, WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  return hwnd;
}

}  // namespace

// Makes the window without the single-copy check, memory change, navigation cache and registry
// values of InitInstance.
HWND CreateLauncherWindow(HINSTANCE instance, int show) {
  wchar_t title[100], className[100];
  if (!PrepareLauncherClass(instance, title, className)) return nullptr;
  return CreateMainWindow(instance, show, title, className);
}

BOOL InitInstance(HINSTANCE instance, int show) {
  g_launcher.hInstance = instance;
  HANDLE mutex = CreateMutex(nullptr, TRUE, names::kLauncher);
  // Read straight after CreateMutex, because ReleaseMutex may replace the error code. The open
  // handle, not ownership, keeps the name alive, so a second copy finds it and stops.
  DWORD error = GetLastError();
  if (mutex) ReleaseMutex(mutex);  // kept open for the life of the process
  if (error == ERROR_ALREADY_EXISTS) return FALSE;
  wchar_t title[100], className[100];
  if (!PrepareLauncherClass(instance, title, className)) return FALSE;

  EnsureStoreMemory();
  CacheNaviDataToMemoryDisk();

  HKEY key = nullptr;
  // Opens the key but does not create it: where it is missing, the value is skipped and startup
  // goes on.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\Zorkel", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    const wchar_t* dir = L"\\Residentflash\\Zorkel";
    // The size of a REG_SZ value is given in bytes and includes the terminating zero, hence the +
    // 1 before the multiplication.
    RegSetValueEx(key, L"User Dir", 0, REG_SZ, (const BYTE*)dir, (DWORD)((wcslen(dir) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\Zul\\Vemo", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    DWORD one = 1;
    RegSetValueEx(key, L"VolumeType", 0, REG_DWORD, (const BYTE*)&one, sizeof(one));
    RegSetValueEx(key, L"MenuType", 0, REG_DWORD, (const BYTE*)&one, sizeof(one));
    RegCloseKey(key);
  }
  return CreateMainWindow(instance, show, title, className) != nullptr;
}
