// Test helpers of the Launcher program: a device folder with "config.ini",
// "launcher.dat", skin pictures and the volume key; a recording stand-in of
// the platform calls; fake volume and backlight devices.
#pragma once

#include <windows.h>
#include <pl_platform.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app_system.h"
#include "launcher_settings.h"

namespace launchertest {

// The program folder and the image base folder of the test device.
inline const wchar_t* const kProgramFolder = L"\\ResidentFlash\\Programs";
inline const wchar_t* const kSkin = L"\\ResidentFlash\\Skin";
inline const wchar_t* const kStateFile = L"\\ResidentFlash\\state.dat";

struct FakeVolume : IVolumeOut {
  std::vector<DWORD> values;
  BOOL SetMasterVolume(DWORD value) override {
    values.push_back(value);
    return TRUE;
  }
};

// "BKL1:" answering reads with a fixed byte (0 reads as the dark screen).
struct FakeBacklight : PlStreamDriver {
  BYTE readByte = 10;
  int ctx = 0;
  void* Open(DWORD, DWORD) override { return &ctx; }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override;
};

// Writes a 24-bit BMP of one colour (CE path, folders made).
void WriteBmp(const std::wstring& path, int w, int h, COLORREF colour);
// As WriteBmp with the left half in one colour and the right half in another.
void WriteSplitBmp(const std::wstring& path, int w, int h, COLORREF left, COLORREF right);

// One "launcher.dat" section.
struct Entry {
  int x, y, w, h;
  std::string title, exepath, exetitle, action;
  int enable = 1;
  int message = 0, wparam = 0, lparam = 0;
  std::string error;
  std::string respath1, respath2, respath3;
};

// Colours of the generated skin.
inline constexpr COLORREF kBackgroundColour = RGB(0, 0, 128);
inline constexpr COLORREF kLogoColour = RGB(0, 128, 0);
inline constexpr COLORREF kVolumeColour = RGB(128, 128, 128);
inline constexpr COLORREF kMuteColour = RGB(128, 0, 0);
inline constexpr COLORREF kPopupColour = RGB(40, 40, 40);
inline constexpr COLORREF kSegmentColour = RGB(0, 255, 0);
inline constexpr COLORREF kBarColour = RGB(0, 0, 0);
COLORREF AntennaColour(int level);

// Wipes the device file system, writes the skin (every picture of the home
// view, the popup and the volume bar), "config.ini" and "launcher.dat" with
// entries, creates the volume key with level volume, and loads a fresh
// settings object with the fake volume device. Entry pictures are made for
// every respath given.
void MakeDevice(const std::vector<Entry>& entries, int volume = 5);
// Loads the settings object anew from the test device (hwnd as main window).
CLauncherSettings* LoadSettings(HWND hwnd, FakeVolume* volume);

// A DIB section of w x h with a memory DC; pixels read back as COLORREF.
class Canvas {
 public:
  Canvas(int w, int h);
  ~Canvas();
  HDC dc() const { return m_dc; }
  COLORREF At(int x, int y) const;

 private:
  HDC m_dc = nullptr;
  HBITMAP m_bmp = nullptr;
  HGDIOBJ m_old = nullptr;
  uint32_t* m_bits = nullptr;
  int m_w, m_h;
};

// Records every platform call as one line; windows "present" by name
// (class or title) answer FindWindow with a fixed handle.
class RecordingSystem : public IAppSystem {
 public:
  HWND main = (HWND)(intptr_t)1000;
  std::map<std::wstring, HWND> windows;  // name -> handle
  std::map<HWND, RECT> clientRects;
  std::set<std::wstring> files;    // paths that exist
  std::set<std::wstring> running;  // lower-case exe names
  bool launchFails = false;
  int messageBoxAnswer = IDOK;

  HWND Add(const std::wstring& name);
  std::vector<std::string> Log();
  void Clear();
  // Lines of the log that begin with prefix.
  std::vector<std::string> Matching(const std::string& prefix);

  HWND FindWindow(const wchar_t* className, const wchar_t* title) override;
  BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms) override;
  BOOL ShowWindow(HWND hwnd, int cmd) override;
  BOOL SetForegroundWindow(HWND hwnd) override;
  BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) override;
  BOOL GetClientRect(HWND hwnd, RECT* rc) override;
  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override;
  BOOL IsProcessRunning(const wchar_t* name) override;
  BOOL FileExists(const wchar_t* path) override;
  int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) override;
  void Sleep(DWORD ms) override;

 private:
  std::string Name(HWND h);
  void Add(const std::string& line);
  std::mutex m_lock;
  std::vector<std::string> m_log;
};

std::string Narrow(const std::wstring& s);

}  // namespace launchertest
