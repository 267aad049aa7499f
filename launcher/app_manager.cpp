/*
 * Carries out the launcher's commands: it starts or raises other programs, tells them the volume
 * and brings the launcher's own screens forward. Button ids enter through OnCommand and window
 * messages through OnAppMessage, which hands some of its codes to OnCommand so that both routes
 * behave alike. Volume, program entries and paths live in CLauncherSettings, and windows, files
 * and processes are reached through g_pSystem, which can be exchanged. Other programs are looked
 * up by window title or class at the moment of use, so one that has been closed or restarted needs
 * no bookkeeping here. OnCommand does nothing until m_hWnd is set.
 */
#include "app_manager.h"

#include <pl_process.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "launcher_messages.h"
#include "launcher_settings.h"
#include "screen_cmd.h"
#include "screen_manager.h"
#include "shared/window_names.h"

namespace {

CAppManager* g_pApp = nullptr;
CPlatformAppSystem g_platformSystem;
// Not null at any time: SetSystem puts the platform object back when given null. The object passed
// in is not deleted here.
IAppSystem* g_pSystem = &g_platformSystem;

// Windows of programs beside the system.
const wchar_t* const kRecorder = L"Belvast";
const wchar_t* const kViewer = L"Jaspin";
const wchar_t* const kCardune = L"Cardune";
const wchar_t* const kOspreal = L"Ospreal";
const wchar_t* const kFulgrim = L"Fulgrim";
const wchar_t* const kTamborSms = L"TamborSmsHst";

const wchar_t* const kCameraExe = L"\\Residentflash\\programs\\Trellin.exe";
const wchar_t* const kRecorderExe = L"\\ResidentFlash\\Tambor\\Belvast.exe";
const wchar_t* const kHelperExe = L"\\SDMMC\\Yarrick.exe";
const wchar_t* const kShellExe = L"explorer.exe";
const wchar_t* const kSdNaviFolder = L"\\SDMMC\\Krovast_Vemo\\Bin";
const wchar_t* const kQelFolder = L"\\SDMMC\\Qel\\Bin";

const wchar_t* const kTitleWendix = L"Wendix";
const wchar_t* const kTitleVemo = L"Vemo";
const wchar_t* const kTitleDmb = L"dmb";

const wchar_t* const kTextWendixRestricted = L"\r\nWendix 사용이 제한된 상태입니다.";
const wchar_t* const kTextVemoRestricted = L"\r\nVemo 사용이 제한된 상태입니다.";
const wchar_t* const kTextDmbRestricted = L"\r\nDMB 사용이 제한된 상태입니다.";
const wchar_t* const kTextDmbFailed = L"\r\nDMB를 실행할 수 없습니다.";
const wchar_t* const kTextCallFailed = L"\r\n콜 프로그램을 실행할 수 없습니다.";
const wchar_t* const kTextFlashNaviFailed = L"\r\nOskivar를 실행할 수 없습니다.";
const wchar_t* const kTextSdNaviFailed = L"\r\nVemo를 실행할 수 없습니다.";
const wchar_t* const kTextNoSdCard = L"\r\nSD카드를 인식할 수 없습니다.";

// The home view's volume area, repainted after a volume step.
const RECT kVolumeArea = {661, 414, 776, 463};

constexpr int kNarrowPlayerWidth = 500;
constexpr UINT kCopyTimeoutMs = 5000;

CLauncherSettings* Settings() { return CLauncherSettings::GetInstance(); }

}  // namespace

// One counter per thread, so a scope open on one thread does not show on another.
thread_local int CScreenCmdScope::s_depth = 0;

CAppManager* CAppManager::GetInstance() {
  if (!g_pApp) g_pApp = new CAppManager();
  return g_pApp;
}

// Null before the first GetInstance and after DestroyInstance; for callers that must not create
// the object.
CAppManager* CAppManager::PeekInstance() { return g_pApp; }

void CAppManager::DestroyInstance() {
  delete g_pApp;
  g_pApp = nullptr;
}

void CAppManager::SetSystem(IAppSystem* system) { g_pSystem = system ? system : &g_platformSystem; }

// Text that does not fit is cut, not refused: "abcdef" with a capacity of 4 gives "abc". The first
// conversion reports 0 for a short buffer, so the whole text is then converted into a temporary
// string and its beginning copied.
wchar_t* CAppManager::ToWide(wchar_t* dst, const char* src, int capacity, UINT codePage) {
  if (!dst || !src || capacity <= 0) return nullptr;
  if (MultiByteToWideChar(codePage, 0, src, -1, dst, capacity) == 0) {
    // Too long for the buffer: keep what fits, terminated.
    int n = MultiByteToWideChar(codePage, 0, src, -1, nullptr, 0);
    if (n <= 0) return nullptr;
    std::wstring all(n, L'\0');
    MultiByteToWideChar(codePage, 0, src, -1, all.data(), n);
    wcsncpy(dst, all.c_str(), capacity - 1);
    dst[capacity - 1] = L'\0';
  }
  return dst;
}

// Unlike ToWide this does not cut: text too long for capacityBytes, terminator included, gives
// null, and dst should then not be read.
char* CAppManager::ToNarrow(char* dst, const wchar_t* src, int capacityBytes, UINT codePage) {
  if (!dst || !src || capacityBytes <= 0) return nullptr;
  if (WideCharToMultiByte(codePage, 0, src, -1, dst, capacityBytes, nullptr, nullptr) == 0) return nullptr;
  return dst;
}

LRESULT CAppManager::SendScreenCmd(WPARAM code, LPARAM value) {
  // Must stay a named local, so that the scope lasts until the synchronous send has returned.
  CScreenCmdScope trusted;
  return g_pSystem->SendMessage(m_hWnd, WM_SCREEN_CMD, code, value);
}

void CAppManager::ShowAndForeground() {
  g_pSystem->ShowWindow(m_hWnd, SW_SHOW);
  g_pSystem->SetForegroundWindow(m_hWnd);
}

// Looks for the marker file on each call, so a change takes effect without a restart.
bool CAppManager::Restricted() { return g_pSystem->FileExists(UseRestrictionMarker) != FALSE; }

// Prefers the call program's window and falls back to the launcher's own popup. Returns 1 when the
// text was handed over, 0 for the popup or a null text.
int CAppManager::ShowMessage(const char* text) {
  if (!text) return 0;
  if (HWND call = g_pSystem->FindWindow(nullptr, names::kTambor)) {
    // The size leaves out the terminating zero, so the receiver has to go by cbData.
    COPYDATASTRUCT cds{WM_CALLAPP_SHOW_TEXT, (DWORD)strlen(text), (PVOID)text};
    g_pSystem->SendMessage(call, WM_COPYDATA, 0, (LPARAM)&cds);
    return 1;
  }
  ShowAndForeground();
  SendScreenCmd(SCR_SHOW, SCREEN_POPUP);
  SendScreenCmd(SCR_POPUP_LAYOUT, 0);
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  // wide is a local buffer; this works because the send waits for the handler, where a posted
  // message would find it gone.
  SendScreenCmd(SCR_POPUP_TEXT, (LPARAM)wide.c_str());
  return 0;
}

// Goes through the ANSI code page because ShowMessage takes narrow text; characters outside that
// page are replaced.
int CAppManager::ShowText(const wchar_t* text) {
  if (!text) return 0;
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return 0;
  std::string narrow(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), n, nullptr, nullptr);
  return ShowMessage(narrow.c_str());
}

BOOL CAppManager::Launch(const wchar_t* path, const wchar_t* arguments) {
  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof(sei);
  // With SEE_MASK_FLAG_NO_UI the system shows no error box, so telling the user about a failure is
  // left to the caller.
  sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  sei.hwnd = m_hWnd;
  sei.lpFile = path;
  sei.lpParameters = arguments;
  sei.nShow = SW_SHOWNORMAL;
  BOOL ok = g_pSystem->ShellExecuteEx(&sei);
  if (ok)
    NKDbgPrintfW(L"Launcher: started %s %s\r\n", path ? path : L"", arguments ? arguments : L"");
  else
    NKDbgPrintfW(L"Launcher: cannot start %s %s (%d)\r\n", path ? path : L"", arguments ? arguments : L"",
                 (int)GetLastError());
  return ok;
}

BOOL CAppManager::RaiseOrLaunch(const wchar_t* title, const wchar_t* path) {
  if (HWND w = g_pSystem->FindWindow(nullptr, title)) {
    g_pSystem->SetForegroundWindow(w);
    g_pSystem->ShowWindow(w, SW_SHOW);
    return TRUE;
  }
  return Launch(path, L"");
}

BOOL CAppManager::IsProcessRunning(const wchar_t* exeName) { return g_pSystem->IsProcessRunning(exeName); }

// The comparison is exact and case-sensitive, and the first of several equal titles wins. -1 also
// stands for a null title or a missing list.
int CAppManager::FindEntryByTitle(const wchar_t* title) {
  const LauncherEntry* entries = Settings()->GetEntries();
  if (!entries || !title) return -1;
  for (int i = 0; i < Settings()->GetEntryCount(); i++)
    if (wcscmp(entries[i].title, title) == 0) return i;
  return -1;
}

// Tries the name as a window class first and then as a title, so callers need not know which one
// it is.
HWND CAppManager::FindAppWindow(const wchar_t* name) {
  if (HWND h = g_pSystem->FindWindow(name, nullptr)) return h;
  return g_pSystem->FindWindow(nullptr, name);
}

// TRUE means that the window was found, not that the message was handled.
BOOL CAppManager::PostToWindow(const wchar_t* name, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!name || !*name || message == 0) return FALSE;
  HWND h = FindAppWindow(name);
  if (!h) return FALSE;
  g_pSystem->PostMessage(h, message, wParam, lParam);
  return TRUE;
}

// The timeout keeps a hung receiver from blocking the launcher for good. The call waits for the
// receiver, so data may be a local of the caller; null with size 0 sends the bare id.
void CAppManager::SendCopyData(HWND to, ULONG_PTR id, const void* data, DWORD size) {
  COPYDATASTRUCT cds{id, size, (PVOID)data};
  g_pSystem->SendMessageTimeout(to, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL, kCopyTimeoutMs);
}

// SendNotifyMessage does not wait for windows of other threads, so a slow program does not hold up
// the rest. The kVemo window gets a copied record instead, on a scale of its own.
void CAppManager::BroadcastVolume() {
  if (HWND navi = g_pSystem->FindWindow(names::kNaviClass, names::kNaviTitle))
    g_pSystem->SendNotifyMessage(navi, WM_APP_NOTIFY, NOTE_VOLUME, Settings()->GetVolume());
  if (HWND player = g_pSystem->FindWindow(nullptr, names::kKestrine))
    g_pSystem->SendNotifyMessage(player, WM_APP_NOTIFY, NOTE_VOLUME, Settings()->GetVolume());
  if (HWND setup = g_pSystem->FindWindow(nullptr, names::kSetup))
    g_pSystem->SendNotifyMessage(setup, WM_APP_NOTIFY, NOTE_VOLUME, Settings()->GetVolume());
  if (HWND vemo = g_pSystem->FindWindow(nullptr, names::kVemo)) {
    int v = Settings()->GetVolume();
    // Halves the level but keeps 1 audible: 0 gives 0, 1 gives 1, 3 gives 1 and 10 gives 5.
    int32_t level = v == 1 ? 1 : v / 2;
    ULONG_PTR id = g_pSystem->FileExists(kQelFolder) ? WM_NAV_SET_VOLUME_QEL : WM_NAV_SET_VOLUME;
    SendCopyData(vemo, id, &level, sizeof(level));
  }
}

void CAppManager::OnCommand(unsigned id) {
  if (!m_hWnd) return;
  // Low ids are indexes into the entry list. The range is checked here because EntryCommand
  // indexes without a test of its own.
  if (id <= ID_ENTRY_LAST) {
    if ((int)id < Settings()->GetEntryCount() && Settings()->GetEntries()) EntryCommand((int)id);
    return;
  }
  HWND call = nullptr;
  switch (id) {
    case ID_VOLUME_BUTTON:
      MuteToggle();
      break;
    case ID_CALL_PROGRAM:
      CallProgram();
      break;
    case ID_EXIT_TO_SHELL:
      ExitToShell();
      break;
    case ID_POPUP_OK:
    case ID_POPUP_NO:
      // Posted, so the popup goes away after the handling of this command has returned.
      g_pSystem->PostMessage(m_hWnd, WM_SCREEN_CMD, SCR_HIDE, SCREEN_POPUP);
      break;
    case 121:
      if ((call = g_pSystem->FindWindow(nullptr, names::kTambor)))
        g_pSystem->SendNotifyMessage(call, WM_CALLAPP_REQUEST_A, 24, 1);
      break;
    case 122:
      if ((call = g_pSystem->FindWindow(nullptr, names::kTambor)))
        g_pSystem->SendNotifyMessage(call, WM_CALLAPP_REQUEST_A, 2, 10);
      break;
    case 123:
      if ((call = g_pSystem->FindWindow(nullptr, names::kTambor)))
        g_pSystem->SendNotifyMessage(call, WM_CALLAPP_REQUEST_B, 3, 0);
      break;
    default:
      break;
  }
}

// An entry's action text decides: "message" posts the configured message to a window that is
// already there, while "excute" raises the program or starts it.
void CAppManager::EntryCommand(int index) {
  const LauncherEntry& e = Settings()->GetEntries()[index];
  if (wcscmp(e.action, L"message") == 0) {
    if (HWND w = g_pSystem->FindWindow(nullptr, e.exetitle))
      g_pSystem->PostMessage(w, (UINT)e.message, (WPARAM)e.wparam, (LPARAM)e.lparam);
    else
      ShowText(e.error);
    return;
  }
  // This spelling has to match the action text in the settings; other actions end here.
  if (wcscmp(e.action, L"excute") != 0) return;
  bool isWendix = wcscmp(e.title, kTitleWendix) == 0;
  bool isVemo = wcscmp(e.title, kTitleVemo) == 0;
  bool isDmb = wcscmp(e.title, kTitleDmb) == 0;
  // For a program already running, the restriction marker is not consulted; it is looked at just
  // before a start.
  if (HWND w = g_pSystem->FindWindow(nullptr, e.exetitle)) {
    if (isVemo) SendCopyData(w, WM_NAV_SHOW, nullptr, 0);
    if (isDmb) {
      RECT rc{0, 0, 0, 0};
      g_pSystem->GetClientRect(w, &rc);
      HWND vemo = g_pSystem->FindWindow(nullptr, names::kVemo);
      // A player 480 wide counts as small, one 500 wide does not. Navigation is raised here and
      // the player afterwards, which is why the player is brought forward last. If no size could
      // be read, the width stays 0 and counts as small.
      if (vemo && rc.right - rc.left < kNarrowPlayerWidth) {
        NKDbgPrintfW(L"Launcher: player window is small, navigation over it\r\n");
        SendCopyData(vemo, WM_NAV_OVER_DMB, nullptr, 0);
        g_pSystem->SetForegroundWindow(vemo);
      }
    }
    g_pSystem->SetForegroundWindow(w);
    if (isWendix || isDmb) g_pSystem->PostMessage(w, (UINT)e.message, (WPARAM)e.wparam, (LPARAM)e.lparam);
    g_pSystem->ShowWindow(w, SW_SHOW);
    return;
  }
  // The marker blocks these three titles; other entries start regardless.
  if ((isWendix || isVemo || isDmb) && Restricted()) {
    ShowText(isWendix ? kTextWendixRestricted : isVemo ? kTextVemoRestricted : kTextDmbRestricted);
    return;
  }
  if (!Launch(e.exepath, L"")) ShowText(e.error);
}

// Muting stores the level as backup and unmuting reads it back: 7 becomes 0 with backup 7, and the
// next call restores 7. With a backup of 0 the volume stays 0.
void CAppManager::MuteToggle() {
  CLauncherSettings* s = Settings();
  int level = s->GetVolume();
  int now;
  if (level != 0) {
    s->SetBackupVolume(level);
    now = 0;
  } else {
    // The backup may come from another program's broadcast: only a level
    // 0..10 is set.
    now = CLauncherSettings::ClampVolumeLevel(s->GetBackupVolume());
  }
  s->SetVolume(now);
  // The player is given the level as a command here, besides the notification that BroadcastVolume
  // sends it.
  if (HWND player = g_pSystem->FindWindow(nullptr, names::kKestrine))
    g_pSystem->PostMessage(player, WM_APP_COMMAND, APPMSG_SET_VOLUME, now);
  BroadcastVolume();
}

void CAppManager::CallProgram() {
  if (HWND call = g_pSystem->FindWindow(nullptr, names::kTambor)) {
    g_pSystem->SetForegroundWindow(call);
    g_pSystem->ShowWindow(call, SW_SHOW);
    return;
  }
  if (!Launch(Settings()->GetCallProgramPath().c_str(), L"")) {
    ShowAndForeground();
    ShowText(kTextCallFailed);
    return;
  }
  // Posted when the start succeeded, which does not yet mean that the program has its window.
  g_pSystem->PostMessage(m_hWnd, WM_SCREEN_CMD, SCR_CALL_STARTED, 0);
}

// The order matters: the sibling programs are told to close, the task bar comes back and the shell
// is started, and the launcher closes itself last.
void CAppManager::ExitToShell() {
  PostToWindow(kCardune, WM_DESTROY, 0, 0);
  PostToWindow(kOspreal, WM_SIBLING_EXIT, 0, 0);
  PostToWindow(kFulgrim, WM_SIBLING_EXIT, 0, 0);
  PostToWindow(names::kTambor, WM_DESTROY, 0, 0);
  PostToWindow(kTamborSms, WM_DESTROY, 0, 0);
  if (HWND bar = g_pSystem->FindWindow(names::kTaskBar, nullptr)) g_pSystem->ShowWindow(bar, SW_SHOW);
  if (!g_pSystem->IsProcessRunning(kShellExe) && !Launch(kShellExe, L"")) {
    wchar_t text[64];
    wsprintf(text, L"explorer excute failed [err:%d]", (int)GetLastError());
    g_pSystem->MessageBox(m_hWnd, text, names::kLauncher, MB_OK);
    // Without a shell the launcher stays open, so the user is not left with an empty screen; the
    // siblings have been told to close by then.
    return;
  }
  g_pSystem->PostMessage(m_hWnd, WM_DESTROY, 0, 0);
}

// Does nothing when the player's window exists. tpegOnly selects the arguments and also keeps the
// restriction message off the screen.
void CAppManager::StartPlayer(bool tpegOnly, LPARAM value) {
  if (g_pSystem->FindWindow(nullptr, names::kKestrine)) return;
  if (Restricted()) {
    if (!tpegOnly) ShowText(kTextDmbRestricted);
    return;
  }
  if (!Settings()->GetEntries()) {
    ShowText(kTextDmbFailed);
    return;
  }
  int i = FindEntryByTitle(kTitleDmb);
  if (i < 0) return;
  const LauncherEntry& e = Settings()->GetEntries()[i];
  const wchar_t* args;
  // A disabled entry gives "TPEG Only" on both routes. An enabled one gives "TPEG" for tpegOnly,
  // otherwise "ICON" for a non-zero value and "NORMAL" for 0.
  if (!tpegOnly)
    args = e.enable ? (value ? L"ICON" : L"NORMAL") : L"TPEG Only";
  else
    args = e.enable ? L"TPEG" : L"TPEG Only";
  if (!Launch(e.exepath, args)) ShowText(kTextDmbFailed);
}

void CAppManager::StartNavi() {
  // Either folder on the card selects the card's navigation; the window searched for, the path and
  // the error text all follow from this one choice.
  bool sd = g_pSystem->FileExists(kSdNaviFolder) || g_pSystem->FileExists(kQelFolder);
  HWND w =
      sd ? g_pSystem->FindWindow(nullptr, names::kVemo) : g_pSystem->FindWindow(names::kNaviClass, names::kNaviTitle);
  NKDbgPrintfW(L"Launcher: navigation window %d\r\n", (int)(intptr_t)w);
  if (w || Restricted()) return;
  const std::wstring& path = sd ? Settings()->GetSdNaviPath() : Settings()->GetFlashNaviPath();
  if (!Launch(path.c_str(), L"")) ShowText(sd ? kTextSdNaviFailed : kTextFlashNaviFailed);
}

// Expects a level that OnAppMessage has already range-checked. A non-zero level also becomes the
// backup. Level 0 leaves the backup for MuteToggle, so 7 can come back, except that a backup of 1
// is cleared to 0.
void CAppManager::SetVolumeFromCommand(int value, bool broadcast) {
  CLauncherSettings* s = Settings();
  if (value != 0)
    s->SetBackupVolume(value);
  else if (s->GetBackupVolume() == 1)
    s->SetBackupVolume(0);
  s->SetVolume(value);
  if (broadcast) {
    BroadcastVolume();
  } else {
    // Without broadcast, the navigation windows are not told.
    if (HWND player = g_pSystem->FindWindow(nullptr, names::kKestrine))
      g_pSystem->PostMessage(player, WM_APP_NOTIFY, NOTE_VOLUME, s->GetVolume());
    if (HWND setup = g_pSystem->FindWindow(nullptr, names::kSetup))
      g_pSystem->PostMessage(setup, WM_APP_NOTIFY, NOTE_VOLUME, s->GetVolume());
  }
  g_pSystem->SendMessage(m_hWnd, WM_VOLUME_OSD, 0, 0);
  s->SaveState();
}

// While muted, steps start from the backup level, so with backup 7 a step up gives 8 and a step
// down gives 6. Both directions store a new backup and save the state.
void CAppManager::VolumeStep(bool up) {
  CLauncherSettings* s = Settings();
  int current = s->GetVolume();
  int backup = CLauncherSettings::ClampVolumeLevel(s->GetBackupVolume());
  int now;
  if (up) {
    // From mute, a backup of 1 comes back as 1 rather than 2, since stepping down to silence
    // leaves 1 as the backup.
    if (current > 0)
      now = std::min(current + 1, MAX_VOLUME_LEVEL);
    else
      now = backup == 1 ? 1 : std::min(backup + 1, MAX_VOLUME_LEVEL);
    s->SetBackupVolume(now);
  } else {
    if (current == 0) current = backup;
    // Volume and backup are both 0, so there is nothing to lower and nothing is sent or saved.
    if (current == 0) return;
    now = current - 1;
    // Keeps the backup above 0, so that MuteToggle still has a level to return to.
    s->SetBackupVolume(now == 0 ? 1 : now);
  }
  s->SetVolume(now);
  BroadcastVolume();
  // The screen manager may not exist yet; a volume step then skips the repaint instead of creating
  // one.
  if (CScreenManager* screens = CScreenManager::PeekInstance()) {
    RECT rc = kVolumeArea;
    screens->Dispatch(WM_SCREEN_CMD_ALT, SCR_INVALIDATE, (LPARAM)&rc);
  }
  s->SaveState();
}

// The two notices at the top have their own meaning for code and value. The three messages after
// them share one set of codes, whichever of them carries it. The result is 0 in all cases.
int CAppManager::OnAppMessage(UINT message, WPARAM code, LPARAM value) {
  if (message == WM_DEVICE_NOTICE) {
    if (code == 0x8004 && value == 100) {
      SendScreenCmd(4, 0);
      ShowText(kTextNoSdCard);
    }
    return 0;
  }
  if (message == WM_SDCARD_MISSING) {
    if (code == 1 && value == 1) ShowText(kTextNoSdCard);
    return 0;
  }
  if (message != WM_APP_COMMAND && message != WM_LAUNCHER_NOTIFY && message != WM_LAUNCHER_ACTION) return 0;
  switch (code) {
    case APPMSG_SHOW_CALL:
      BroadcastVolume();
      SendScreenCmd(5, 0);
      OnCommand(ID_CALL_PROGRAM);
      break;
    case APPMSG_SHOW_LAUNCHER:
      SendScreenCmd(4, 0);
      ShowAndForeground();
      break;
    case APPMSG_GO_HOME: {
      // Both windows lose their topmost place before the launcher is raised, as they would
      // otherwise keep covering it. The zero position and size are ignored because of the SWP
      // flags.
      for (HWND w : {g_pSystem->FindWindow(nullptr, names::kVemo), g_pSystem->FindWindow(nullptr, names::kKestrine)})
        if (w) g_pSystem->SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
      ShowAndForeground();
      if (HWND navi = g_pSystem->FindWindow(names::kNaviClass, names::kNaviTitle))
        g_pSystem->PostMessage(navi, WM_APP_NOTIFY, NOTE_NAVI_HOME, 0);
      break;
    }
    case APPMSG_BROADCAST_VOLUME_IF_0:
      if (value == 0) BroadcastVolume();
      break;
    case APPMSG_BROADCAST_VOLUME:
      BroadcastVolume();
      break;
    case APPMSG_START_PLAYER:
      StartPlayer(false, value);
      break;
    case APPMSG_START_PLAYER_TPEG:
      StartPlayer(true, value);
      break;
    case APPMSG_SET_VOLUME:
    case APPMSG_SET_VOLUME_ALL:
      // Levels outside the range are ignored, not clamped, and the test comes before the cast to
      // int so that a wide value cannot be cut into a valid one.
      if (value >= 0 && value <= MAX_VOLUME_LEVEL) SetVolumeFromCommand((int)value, code == APPMSG_SET_VOLUME_ALL);
      break;
    case APPMSG_VOLUME_UP:
      VolumeStep(true);
      break;
    case APPMSG_VOLUME_DOWN:
      VolumeStep(false);
      break;
    case APPMSG_START_CAMERA: {
      wchar_t args[32];
      // The program receives the call window's handle as a decimal number, or 0 when there is no
      // such window.
      wsprintf(args, L"-h %d", (int)(intptr_t)g_pSystem->FindWindow(nullptr, names::kTambor));
      Launch(kCameraExe, args);
      break;
    }
    case APPMSG_SAVE_STATE:
      Settings()->SaveState();
      break;
    case APPMSG_START_NAVI:
      StartNavi();
      break;
    case APPMSG_EXIT_TO_SHELL:
      OnCommand(ID_EXIT_TO_SHELL);
      break;
    case APPMSG_START_RECORDER:
      if (!g_pSystem->FindWindow(nullptr, kRecorder)) Launch(kRecorderExe, L"");
      break;
    case APPMSG_CLOSE_VIEWER:
      // Searches again on each round and stops once the window is gone. The calling thread is held
      // for up to VIEWER_CLOSE_TRIES times 300 ms.
      for (int i = 0; i < VIEWER_CLOSE_TRIES; i++) {
        HWND viewer = g_pSystem->FindWindow(nullptr, kViewer);
        if (!viewer) break;
        g_pSystem->PostMessage(viewer, WM_QUIT, 0, 0);
        g_pSystem->Sleep(300);
      }
      break;
    case APPMSG_START_HELPER:
      // The file is checked first, so a missing helper leads to no start attempt and no message.
      if (g_pSystem->FileExists(kHelperExe)) Launch(kHelperExe, L"");
      break;
    default:
      break;
  }
  return 0;
}
