// Test support for the end-to-end tests of the terminal's programs: run the
// control tool, read the files the terminal leaves, wait on the running
// terminal, look up its windows and processes, tap its screen and read its
// pixels. The tests say `using namespace termtest;` and call these by name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "pl_winserver.h"

namespace termtest {

struct ToolResult {
  int code;         // the tool's exit code, -1 when it did not run or was killed
  std::string out;  // standard output and error
};

// Runs TERMINAL_BIN/terminal with args.
ToolResult RunTool(const std::string& args);
// Runs a shell command line (its standard error with its output).
ToolResult RunShell(const std::string& command);

// Runs the control tool with args; an exit code other than want is a test
// failure naming the command and its output. Returns the output.
std::string Tool(const std::string& args, int want = 0);

// The whole content of a host file ("" when it cannot be read).
std::string ReadHostFile(const std::string& path);

// The log a stand-in program keeps under the run folder.
std::string StandinLog(const char* name);

// Sends one control command to the running modem simulator; its answer.
std::string Sim(const std::string& command);

// Polls cond until it holds or `seconds` of host time have passed, and
// dispatches this thread's window messages between tries (a test's own
// client window gets its broadcasts that way). The terminal runs in other
// processes, so a condition of it is polled rather than waited on.
bool Eventually(const std::function<bool()>& cond, int seconds = 60);

// The first visible top-level window whose class or title is name: found
// (true) and, when asked, whether it is in the foreground or all it is.
bool Window(const wchar_t* name, bool* foreground = nullptr);
bool Window(const wchar_t* name, PlWindowInfo* found);
// The same lookup, under the name Dorvane's tests call it by.
bool TitledWindow(const wchar_t* name, bool* foreground = nullptr);
// A window of that class or title is shown and in the foreground.
bool Foreground(const wchar_t* name);
// The class of the foreground window ("" when there is none).
std::wstring ForegroundClass();

// A process of that executable name runs in the terminal.
bool Running(const wchar_t* exe);
// Starts a program of the terminal by its CE path.
bool Start(const wchar_t* cePath);

// Whether this host lets a test mount a file system of its own (a user and
// mount namespace: unshare -Urm).
bool CanMountFileSystems();
// Runs shell lines with a full file system under the device root `root`: in
// a user and mount namespace of their own, a 64 MiB memory file system is
// mounted at root, the device image made there (programs=0), `beforeFill`
// run, the file system filled to the last block, then `afterFill` run; $T
// is the control tool with --root root. The output says "the root is not
// full" when a file could still be made. The script's exit code.
ToolResult OnFullFileSystem(const std::string& root, const std::string& beforeFill, const std::string& afterFill);

// A tap of the screen at x, y through the control tool.
void Tap(int x, int y);
// Turns the ignition as the control tool's `ignition` does (the pin, then
// "WM_POWER_MODE_CHANGE" to every window), from this process: the tool's
// start can take more host time under load than a fast terminal clock
// allows between an off and the on that must come before the power-down.
void Ignition(bool on);
// A fresh device root with the image `init` makes, the use restriction
// marker (the Launcher then starts neither the navigation nor the TV player
// on its timers, so no program takes the screen from under a test's taps),
// and the terminal booted. Fails the calling test at the first failing step.
void BootRestrictedTerminal();
// Brings the home screen to the front (as the navigation's home key does)
// and waits until it is there, asking again while another program takes
// the front (a minute at most).
void GoHome();

// The first visible window of the dialog programs' class library (their
// pages lie above their menu); its rectangle in *at.
HWND TopDialog(RECT* at = nullptr);
// A tap on control id of dialog template templ, shown as the top dialog.
void TapControl(UINT templ, int id);

// A picture file (a CE path) drawn into an 800 x 480 canvas, for pixel reads.
class Picture {
 public:
  explicit Picture(const std::wstring& cePath);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // The pixel at x, y as 0xRRGGBB.
  uint32_t At(int x, int y) const;
  bool ok = false;  // the file was read and drawn

 private:
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Takes a screenshot: the screen's pixel at (x, y) equals the picture's at
// (px, py).
bool ScreenShows(int x, int y, const std::wstring& picture, int px, int py);

}  // namespace termtest
