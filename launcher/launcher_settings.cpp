/*
 * Turns the files beside the program into settings held in one object, and carries volume and
 * backlight between that object, the devices, the registry and the state file. Loading runs in a
 * fixed order: config.ini supplies the state file's path and the volume lock, launcher.dat the
 * buttons, and only then are the saved levels read, checked and sent out. The volume device must
 * be set before loading, or the saved volume reaches neither device nor registry. Registry access
 * goes through the single handle m_hKey, opened and closed around each use.
 */
#include "launcher_settings.h"

#include <cwchar>

#include "config_file.h"
#include "file_finder.h"
#include "shared/registry_keys.h"
#include "shared/window_names.h"

// Levels 0 to 9 repeat the byte 25 x level four times: level 4 is 100, or 0x64. Level 10 is full
// scale, not 250 (0xFA). GetVolume searches this table for an exact match, so changed steps make
// registry values stored earlier read as level 0.
const DWORD kVolumeSteps[11] = {0x00000000, 0x19191919, 0x32323232, 0x4B4B4B4B, 0x64646464, 0x7D7D7D7D,
                                0x96969696, 0xAFAFAFAF, 0xC8C8C8C8, 0xE1E1E1E1, 0xFFFFFFFF};

namespace {

CLauncherSettings* g_pSettings = nullptr;

// An exepath this long or longer names a program file that must exist.
constexpr size_t kCheckedExePathLength = 6;

// The state file's levels: a backlight level the device reads back as sent
// ((level + 1) x 2 must fit its byte), and the level of a new object.
constexpr int32_t kMaxBacklightLevel = 126;
constexpr int32_t kDefaultBacklightLevel = 4;

// The settings' keys the Launcher cannot do without, named when missing.
std::wstring MissingKeys(CConfigFile& config) {
  const struct {
    const char* section;
    const char* key;
  } needed[] = {{"path", "nandflash"}, {"run", "tambor"}, {"run", "wendix"}, {"setting", "path"}};
  std::wstring missing;
  for (const auto& k : needed) {
    if (config.FindKey(k.key, k.section)) continue;
    if (!missing.empty()) missing += L", ";
    missing += L"[" + AnsiToWide(k.section) + L"] " + AnsiToWide(k.key);
  }
  return missing;
}

// N comes from the array itself, so the cut follows the field's size. wcsncpy adds no terminator
// when the source fills the field, hence the explicit one: a title of 100 characters keeps 63.
template <size_t N>
void CopyField(wchar_t (&dst)[N], const wchar_t* src) {
  wcsncpy(dst, src, N - 1);
  dst[N - 1] = L'\0';
}

}  // namespace

// Created on first use and without a lock. After DestroyInstance the next call gives a new,
// unloaded object, so pointers from before must not be kept.
CLauncherSettings* CLauncherSettings::GetInstance() {
  if (!g_pSettings) g_pSettings = new CLauncherSettings();
  return g_pSettings;
}

void CLauncherSettings::DestroyInstance() {
  delete g_pSettings;
  g_pSettings = nullptr;
}

int CLauncherSettings::ClampVolumeLevel(int level) {
  if (level < 0) return 0;
  if (level > MAX_VOLUME_LEVEL) return MAX_VOLUME_LEVEL;
  return level;
}

int CLauncherSettings::Load(HWND hwnd, HINSTANCE hinst) {
  wchar_t module[MAX_PATH] = L"";
  GetModuleFileName(nullptr, module, MAX_PATH);
  std::wstring folder = module;
  size_t slash = folder.rfind(L'\\');
  // "\ResidentFlash\Programs\Launcher.exe" gives "\ResidentFlash\Programs", without the trailing
  // backslash that LoadFrom adds itself.
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
  return LoadFrom(hwnd, hinst, folder);
}

int CLauncherSettings::LoadFrom(HWND hwnd, HINSTANCE hinst, const std::wstring& folder) {
  m_hWnd = hwnd;
  m_hInstance = hinst;
  std::string configPath = WideToAnsi(folder + L"\\config.ini");
  std::string datPath = WideToAnsi(folder + L"\\launcher.dat");

  {
    CConfigFile config;
    if (!config.Load(configPath.c_str())) {
      NKDbgPrintfW(L"Launcher: %s cannot be read (error %d): no home screen\r\n", AnsiToWide(configPath).c_str(),
                   (int)GetLastError());
      return 0;
    }
    std::wstring missing = MissingKeys(config);
    // Missing keys are only logged. Loading goes on with empty strings, and an empty state path
    // later means default levels and no saving.
    if (!missing.empty()) NKDbgPrintfW(L"Launcher: %s lacks %s\r\n", AnsiToWide(configPath).c_str(), missing.c_str());
    m_strImagePath = config.GetWideString("path", "nandflash", "");
    m_strCallPath = config.GetWideString("run", "tambor", "");
    m_strFlashNaviPath = config.GetWideString("run", "wendix", "");
    // The SD-card navigation program: optional, empty when the card brings none.
    m_strSdNaviPath = config.GetWideString("run", "vemo", "");
    m_nCompany = config.GetIntValue("setting", "company", 0);
    m_nForeLauncher = config.GetIntValue("setting", "ForeLauncher", 0);
    m_nVolumeLock = config.GetIntValue("setting", "ConfigMute", 0);
    m_strStatePath = config.GetWideString("setting", "path", "");
  }
  // A failure here keeps the config.ini values but leaves volume and backlight as they were,
  // because the state has not been applied yet.
  if (!LoadEntries(datPath)) {
    NKDbgPrintfW(L"Launcher: %s cannot be read (error %d): no home screen\r\n", AnsiToWide(datPath).c_str(),
                 (int)GetLastError());
    return 0;
  }

  LauncherState state = ReadState();
  CheckState(&state);
  SetVolume(state.volume);
  // A second write rather than a changed level: the device and registry go to 0 while the backup
  // volume keeps the level to return to.
  if (state.mute == 1) SetVolume(0);
  SetBacklight(state.backlight);
  m_nBacklight = state.backlight;
  // 0 is the failure result, so a valid backlight level of 0 is reported as 1; m_nBacklight still
  // holds the 0.
  return state.backlight == 0 ? 1 : state.backlight;
}

BOOL CLauncherSettings::LoadEntries(const std::string& datPath) {
  CConfigFile dat;
  if (!dat.Load(datPath.c_str())) return FALSE;
  int n = dat.GetSectionCount() - 1;
  if (n <= 0)
    NKDbgPrintfW(L"Launcher: %s holds no entries ([0], [1] ...): no buttons\r\n", AnsiToWide(datPath).c_str());
  // A repeated load replaces the buttons instead of adding to them, and pointers taken from
  // GetEntries before it become invalid.
  m_entries.clear();
  m_entries.reserve(n > 0 ? n : 0);
  // Sections are asked for by number, not by what the file holds. With only [0] and [5], n is 2:
  // [0] is read, the absent [1] gives an entry of zeros and empty strings, and [5] is not reached.
  for (int i = 0; i < n; i++) {
    std::string sec = std::to_string(i);
    std::wstring exe = dat.GetWideString(sec.c_str(), "exepath", "");
    // A program file that is named but missing drops its entry; the
    // following entries move up.
    if (exe.size() >= kCheckedExePathLength && GetFileAttributes(exe.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    const char* s = sec.c_str();
    LauncherEntry e{};
    e.x = dat.GetIntValue(s, "x", 0);
    e.y = dat.GetIntValue(s, "y", 0);
    e.w = dat.GetIntValue(s, "w", 0);
    e.h = dat.GetIntValue(s, "h", 0);
    CopyField(e.title, dat.GetWideString(s, "title", ""));
    CopyField(e.respath1, dat.GetWideString(s, "respath1", ""));
    CopyField(e.respath2, dat.GetWideString(s, "respath2", ""));
    CopyField(e.respath3, dat.GetWideString(s, "respath3", ""));
    CopyField(e.exepath, exe.c_str());
    CopyField(e.exetitle, dat.GetWideString(s, "exetitle", ""));
    CopyField(e.action, dat.GetWideString(s, "action", ""));
    e.enable = dat.GetIntValue(s, "enable", 0);
    e.message = dat.GetIntValue(s, "message", 0);
    e.wparam = dat.GetIntValue(s, "wparam", 0);
    e.lparam = dat.GetIntValue(s, "lparam", 0);
    CopyField(e.error, dat.GetWideString(s, "error", ""));
    m_entries.push_back(e);
  }
  if (n > 0 && m_entries.empty())
    NKDbgPrintfW(L"Launcher: %s: none of its %d entries names a program that exists: no buttons\r\n",
                 AnsiToWide(datPath).c_str(), n);
  return TRUE;
}

void CLauncherSettings::CheckState(LauncherState* state) {
  const wchar_t* path = m_strStatePath.c_str();
  // Level 126 is sent as 254. Level 127 would be sent as 256, whose low byte 0 is read back by
  // GetBacklight as a dark screen.
  if (state->backlight < 0 || state->backlight > kMaxBacklightLevel) {
    NKDbgPrintfW(L"Launcher: %s: backlight level %d out of 0-%d, the default %d is used\r\n", path,
                 (int)state->backlight, (int)kMaxBacklightLevel, (int)kDefaultBacklightLevel);
    state->backlight = kDefaultBacklightLevel;
  }
  // The record's level may come from an unchecked backup volume: it is used
  // as a level only within 0..10.
  if (state->volume != ClampVolumeLevel(state->volume)) {
    NKDbgPrintfW(L"Launcher: %s: volume level %d out of 0-%d, %d is used\r\n", path, (int)state->volume,
                 MAX_VOLUME_LEVEL, ClampVolumeLevel(state->volume));
    state->volume = ClampVolumeLevel(state->volume);
  }
  // The flag is an unsigned byte, so only the upper side needs a check.
  if (state->mute > 1) {
    NKDbgPrintfW(L"Launcher: %s: mute flag %d out of 0-1, taken as 0\r\n", path, (int)state->mute);
    state->mute = 0;
  }
}

LauncherState CLauncherSettings::ReadState() {
  // The defaults are the object's present values: 0, 8 and 4 on a new object, but the current
  // levels when it is loaded again.
  LauncherState def{0, m_nBackupVolume, m_nBacklight.load()};
  if (m_strStatePath.empty()) return def;
  HANDLE h = CreateFile(m_strStatePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Only an absent file is created. A file that is locked or whose folder is missing also gives
    // the defaults, but nothing is written. CREATE_NEW fails if the file has appeared meanwhile,
    // so it is not overwritten.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      h = CreateFile(m_strStatePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(h, &def, sizeof(def), &written, nullptr);
        CloseHandle(h);
      }
    }
    return def;
  }
  LauncherState state{};
  DWORD got = 0;
  BOOL ok = ReadFile(h, &state, sizeof(state), &got, nullptr);
  CloseHandle(h);
  // A record shorter than 9 bytes is dropped whole, so read fields are never mixed with defaults.
  if (!ok || got < sizeof(state)) return def;
  return state;
}

BOOL CLauncherSettings::SaveState() {
  if (m_strStatePath.empty()) return FALSE;
  // OPEN_EXISTING neither creates nor shortens the file: without one the save fails, and bytes
  // after the ninth stay.
  HANDLE h = CreateFile(m_strStatePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  int backlight = GetBacklight();
  // GetBacklight leaves m_nBacklight alone when the screen is dark, so the member still has the
  // last lit level.
  if (backlight == BACKLIGHT_DARK) backlight = m_nBacklight;
  if (backlight == BACKLIGHT_DARK) backlight = 4;  // a saved dark level would start the terminal dark
  LauncherState state{0, GetBackupVolume(), backlight};
  DWORD written = 0;
  BOOL ok = WriteFile(h, &state, sizeof(state), &written, nullptr) && written == sizeof(state);
  CloseHandle(h);
  return ok;
}

// Closes a key left open before taking the new one, so one handle at most is held. After success
// the caller must call CloseVolumeKey; after failure m_hKey is null and there is nothing to close.
BOOL CLauncherSettings::OpenVolumeKey(HKEY root, const wchar_t* path) {
  CloseVolumeKey();
  m_strKeyPath = path ? path : L"";
  m_lResult = RegOpenKeyEx(root, m_strKeyPath.c_str(), 0, KEY_ALL_ACCESS, &m_hKey);
  if (m_lResult != ERROR_SUCCESS) m_hKey = nullptr;
  return m_lResult == ERROR_SUCCESS;
}

void CLauncherSettings::CloseVolumeKey() {
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

BOOL CLauncherSettings::ReadRegDword(const wchar_t* name, DWORD* out) {
  // Read into a local first, so *out is unchanged on failure and callers can keep their own
  // default in it.
  DWORD value = 0;
  m_dwSize = sizeof(value);
  m_lResult = RegQueryValueEx(m_hKey, name, nullptr, &m_dwType, (LPBYTE)&value, &m_dwSize);
  if (m_lResult != ERROR_SUCCESS) return FALSE;
  *out = value;
  return TRUE;
}

int CLauncherSettings::GetVolume() {
  DWORD value = 0;
  if (OpenVolumeKey(HKEY_CURRENT_USER, regkeys::kVolumeKey)) {
    if (!ReadRegDword(regkeys::kVolume, &value)) value = 0;
    CloseVolumeKey();
  }
  // Exact match only: 0xFAFAFAFA is no step and gives 0. A result of 0 can therefore mean silence,
  // a missing value or an unknown one.
  for (int i = 0; i <= MAX_VOLUME_LEVEL; i++)
    if (kVolumeSteps[i] == value) return i;
  return 0;
}

BOOL CLauncherSettings::SetVolume(int level) {
  if (level < 0 || level > MAX_VOLUME_LEVEL) return FALSE;
  DWORD value = m_nVolumeLock == 1 ? kVolumeSteps[0] : kVolumeSteps[level];
  // The device comes first, so a refused level never reaches the registry. A missing registry key
  // does not fail the call, since the device has already changed. Under the lock the call succeeds
  // with 0 written to both.
  if (!m_pVolumeOut || !m_pVolumeOut->SetMasterVolume(value)) return FALSE;
  if (OpenVolumeKey(HKEY_CURRENT_USER, regkeys::kVolumeKey)) {
    RegSetValueEx(m_hKey, regkeys::kVolume, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    CloseVolumeKey();
  }
  return TRUE;
}

int CLauncherSettings::GetBackupVolume() {
  if (OpenVolumeKey(HKEY_CURRENT_USER, regkeys::kVolumeKey)) {
    DWORD value = 0;
    // The registry value wins over the member when present. It is not range-checked, so it needs
    // ClampVolumeLevel before use as a level.
    if (ReadRegDword(regkeys::kBakVol, &value)) m_nBackupVolume = (int32_t)value;
    CloseVolumeKey();
  }
  return m_nBackupVolume;
}

void CLauncherSettings::SetBackupVolume(int level) {
  // Set before the registry is tried, so the level survives in memory when the key is missing.
  m_nBackupVolume = level;
  if (OpenVolumeKey(HKEY_CURRENT_USER, regkeys::kVolumeKey)) {
    DWORD value = (DWORD)level;
    RegSetValueEx(m_hKey, regkeys::kBakVol, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    CloseVolumeKey();
  }
}

void CLauncherSettings::SetBacklight(int level) {
  HANDLE h = CreateFile(BacklightDevice, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Computed in the driver's 32-bit unsigned width: a level from a corrupt
  // state file wraps there instead of overflowing an int.
  DWORD value = ((DWORD)level + 1) * 2;
  DeviceIoControl(h, IOCTL_BKL_SET_LEVEL, &value, sizeof(value), nullptr, 0, nullptr, nullptr);
  CloseHandle(h);
}

int CLauncherSettings::GetBacklight() {
  HANDLE h = CreateFile(BacklightDevice, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return m_nBacklight;
  BYTE b = 0;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, IOCTL_BKL_GET_LEVEL, nullptr, 0, &b, 1, &returned, nullptr);
  CloseHandle(h);
  if (!ok) return m_nBacklight;  // no byte came back: the last good level stands
  // Reverses SetBacklight: byte 8 gives 4 - 1 = 3. Bytes 0 and 1 give -1, which the mask turns
  // into 255, the dark value.
  int level = ((b >> 1) - 1) & 0xFF;
  if (level != BACKLIGHT_DARK) m_nBacklight = level;
  return level;
}

BOOL CLauncherSettings::FileExists(const wchar_t* path) {
  CFileFinder finder;
  return finder.FindFile(path);
}

HWND CLauncherSettings::FindCallProgramWindow() { return FindWindow(nullptr, names::kTambor); }
// Class and title must both match here; the other lookups go by title alone.
HWND CLauncherSettings::FindFlashNaviWindow() { return FindWindow(names::kNaviClass, names::kNaviTitle); }
HWND CLauncherSettings::FindSdNaviWindow() { return FindWindow(nullptr, names::kVemo); }
HWND CLauncherSettings::FindPlayerWindow() { return FindWindow(nullptr, names::kKestrine); }
