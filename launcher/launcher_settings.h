// CLauncherSettings: the Launcher's process-wide settings. Loads
// "config.ini" and "launcher.dat" from the program's folder, keeps the
// 9-byte state file (volume and backlight at start), sets and reads the
// device volume (waveOut and the registry) and the backlight ("BKL1:").
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "volume_out.h"

// One home-view button, filled from one section of "launcher.dat". Strings
// are cut to their field and always terminated.
struct LauncherEntry {
  int32_t x, y, w, h;
  wchar_t title[64];
  wchar_t respath1[260];  // normal image
  wchar_t respath2[260];  // pressed image
  wchar_t respath3[260];  // disabled image
  wchar_t exepath[260];
  wchar_t exetitle[260];
  wchar_t action[64];  // "excute" or "message"
  int32_t enable;
  int32_t message, wparam, lparam;
  wchar_t error[256];
};

// The state file: little-endian, packed, 9 bytes.
#pragma pack(push, 1)
struct LauncherState {
  uint8_t mute;    // 1: volume 0 at start; always written as 0
  int32_t volume;  // level to restore at start (from the backup volume)
  int32_t backlight;
};
#pragma pack(pop)
static_assert(sizeof(LauncherState) == 9);

// waveOut master volume of levels 0..10 (both channels alike).
extern const DWORD kVolumeSteps[11];
#define MAX_VOLUME_LEVEL 10

#define BacklightDevice L"BKL1:"
#define IOCTL_BKL_SET_LEVEL 0x80001100u
#define IOCTL_BKL_GET_LEVEL 0x80001101u
#define BACKLIGHT_DARK 255

class CLauncherSettings {
 public:
  static CLauncherSettings* GetInstance();
  static void DestroyInstance();

  // Loads the settings from the program's folder. 0 on failure, else the
  // backlight level from the state file (1 when that level is 0).
  int Load(HWND hwnd, HINSTANCE hinst);
  // As Load, with the folder that holds "config.ini" and "launcher.dat".
  int LoadFrom(HWND hwnd, HINSTANCE hinst, const std::wstring& folder);
  // Writes {0, backup volume, backlight} over the first 9 bytes of the
  // existing state file. A dark screen (255) is never saved: the last
  // good level is written instead.
  BOOL SaveState();

  const LauncherEntry* GetEntries() const { return m_entries.empty() ? nullptr : m_entries.data(); }
  int GetEntryCount() const { return (int)m_entries.size(); }

  // The device volume level 0..10 read back from the registry (0 when
  // unknown).
  int GetVolume();
  // Sets level 0..10 (0 under the volume lock) on the device, then in the
  // registry. A level outside 0..10 fails without effect.
  BOOL SetVolume(int level);
  int GetBackupVolume();
  void SetBackupVolume(int level);
  // A level read from a message, a file or the backup volume, made usable.
  static int ClampVolumeLevel(int level);

  void SetBacklight(int level);
  // 0..255 (255: the screen is dark). When the device cannot be read the
  // last good level is returned.
  int GetBacklight();

  // TRUE when a directory search finds path (a file or a folder).
  static BOOL FileExists(const wchar_t* path);

  // The windows of the programs the Launcher talks to, looked up at every
  // call (never kept): the call program ("Tambor"), the flash navigation
  // program (class "Plovan_ipc", title "Zorkel"), the SD-card navigation
  // program ("Vemo") and the television player ("KESTRINE"). Null when absent.
  static HWND FindCallProgramWindow();
  static HWND FindFlashNaviWindow();
  static HWND FindSdNaviWindow();
  static HWND FindPlayerWindow();

  BOOL OpenVolumeKey(HKEY root, const wchar_t* path);
  BOOL ReadRegDword(const wchar_t* name, DWORD* out);
  void CloseVolumeKey();

  // The device behind SetVolume; the Launcher sets the waveOut device,
  // tests a fake. Without one SetVolume fails. Not owned.
  void SetVolumeOut(IVolumeOut* out) { m_pVolumeOut = out; }

  const std::wstring& GetImagePath() const { return m_strImagePath; }
  const std::wstring& GetCallProgramPath() const { return m_strCallPath; }
  const std::wstring& GetFlashNaviPath() const { return m_strFlashNaviPath; }
  // [run] "vemo": the SD-card navigation program ("" when not set).
  const std::wstring& GetSdNaviPath() const { return m_strSdNaviPath; }
  const std::wstring& GetStatePath() const { return m_strStatePath; }
  int GetCompany() const { return m_nCompany; }
  int GetForeLauncher() const { return m_nForeLauncher; }
  int GetVolumeLock() const { return m_nVolumeLock; }
  HWND GetHwnd() const { return m_hWnd; }
  HINSTANCE GetInstanceHandle() const { return m_hInstance; }

  CLauncherSettings() = default;
  ~CLauncherSettings() { CloseVolumeKey(); }

 private:
  BOOL LoadEntries(const std::string& datPath);
  LauncherState ReadState();
  // Levels of the record out of their range become their defaults (the
  // volume its nearest level), each with a log line naming the file.
  void CheckState(LauncherState* state);

  int32_t m_nBackupVolume = 8;
  std::atomic<int32_t> m_nBacklight{4};  // also read by the key watcher's thread
  std::wstring m_strImagePath;
  std::wstring m_strCallPath;
  std::wstring m_strFlashNaviPath;
  std::wstring m_strSdNaviPath;
  std::wstring m_strStatePath;
  int32_t m_nCompany = 0;
  int32_t m_nForeLauncher = 0;
  int32_t m_nVolumeLock = 0;
  HWND m_hWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;
  HKEY m_hKey = nullptr;
  std::wstring m_strKeyPath;
  LONG m_lResult = ERROR_SUCCESS;
  DWORD m_dwType = 0;
  DWORD m_dwSize = 0;
  std::vector<LauncherEntry> m_entries;
  IVolumeOut* m_pVolumeOut = nullptr;
};
