// Test support for the end-to-end tests: see terminal_testing.h.
#include "terminal_testing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "scratch_root.h"

#include "cl_dialog.h"
#include "cl_wnd.h"
#include "modem_sim_client.h"
#include "pl_imagekit.h"
#include "pl_platform.h"
#include "pl_process.h"
#include "pl_terminal_devices.h"

namespace termtest {

// The shell splits `args`, so quotes and spaces in it follow shell rules. The result's code is the
// tool's own exit status, which the tests compare with values such as 2 for a usage error.
ToolResult RunTool(const std::string& args) {
  // A terminal this test boots stops when the test is gone, also when it was
  // killed at its time-out; a terminal booted by another process keeps its
  // owner (the value is kept).
  setenv("TERMINAL_OWNER_PID", std::to_string(getpid()).c_str(), 0);
  const char* bin = std::getenv("TERMINAL_BIN");
  return RunShell(std::string(bin ? bin : ".") + "/terminal " + args);
}

// Reads to the end of the output before collecting the exit status, so a background process that
// keeps the pipe open holds the call. The code stays -1 when the shell can't be started or ended
// by a signal.
ToolResult RunShell(const std::string& command) {
  // The redirection binds to the last command of a list such as `a; b`, so a caller that wants all
  // error output passes a single command.
  std::string cmd = command + " 2>&1";
  ToolResult r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Tries the same namespaces that OnFullFileSystem needs: a user namespace mapped to root, in which
// mounting is allowed, and a private mount namespace.
bool CanMountFileSystems() { return std::system("unshare -Urm true >/dev/null 2>&1") == 0; }

// The tmpfs is mounted in a private namespace and vanishes with the script, leaving an empty
// `root` folder outside. Exit 9 means the mount failed and 8 that the image could not be made;
// otherwise the code is that of the last command in `afterFill`.
ToolResult OnFullFileSystem(const std::string& root, const std::string& beforeFill, const std::string& afterFill) {
  const char* bin = std::getenv("TERMINAL_BIN");
  std::system(("rm -rf '" + root + "'").c_str());
  std::system(("mkdir -p '" + root + "'").c_str());
  std::string script = root + ".sh";
  // T keeps its inner quotes as plain characters, so script lines must run the tool as `eval $T
  // ...`. dd is meant to end by running out of space; the probe then prints a line into the result
  // if a write still succeeds.
  std::ofstream(script) << "T=\"'" << (bin ? bin : ".") << "/terminal' --root '" << root << "'\"\n"
                        << "mount -t tmpfs -o size=64m tmpfs '" << root << "' || exit 9\n"
                        << "eval $T init >/dev/null && echo programs=0 >> '" << root << "/config/terminal' || exit 8\n"
                        << beforeFill << "\n"
                        << "dd if=/dev/zero of='" << root << "/fill' bs=1M >/dev/null 2>&1\n"
                        << "if echo x > '" << root << "/probe'; then echo 'the root is not full'; fi 2>/dev/null\n"
                        << afterFill << "\n";
  ToolResult r = RunShell("unshare -Urm sh '" + script + "'");
  std::remove(script.c_str());
  return r;
}

std::string Tool(const std::string& args, int want) {
  ToolResult r = RunTool(args);
  EXPECT_EQ(r.code, want) << "terminal " << args << ": " << r.out;
  return r.out;
}

// A missing file reads as an empty string, which lets callers poll for a file that is yet to be
// written.
std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string StandinLog(const char* name) { return ReadHostFile(pl_run_dir() + "/standins/" + name + ".log"); }

std::string Sim(const std::string& command) { return ModemSimCommand(pl_run_dir() + "/modem_sim.sock", command); }

// `cond` runs repeatedly, so it must bear repetition, and a slow call can overrun the limit.
// Messages are dispatched between tries so that windows of the calling thread keep answering. The
// last check after the deadline means it is tested at least once, even with 0 seconds.
bool Eventually(const std::function<bool()>& cond, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Takes the first visible window whose class or title equals `name`. `*found` is written only on
// success.
bool Window(const wchar_t* name, PlWindowInfo* found) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows) {
    if ((w.className != name && w.title != name) || !w.visible) continue;
    *found = w;
    return true;
  }
  return false;
}

bool Window(const wchar_t* name, bool* foreground) {
  PlWindowInfo w;
  if (!Window(name, &w)) return false;
  if (foreground) *foreground = w.foreground;
  return true;
}

bool TitledWindow(const wchar_t* name, bool* foreground) { return Window(name, foreground); }

bool Foreground(const wchar_t* name) {
  bool fg = false;
  return Window(name, &fg) && fg;
}

// An empty result means either that no window is in front or that the window list could not be
// read.
std::wstring ForegroundClass() {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return L"";
  for (const PlWindowInfo& w : windows)
    if (w.foreground) return w.className;
  return L"";
}

bool Running(const wchar_t* exe) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{};
  // Process32First fails unless the size is set beforehand.
  e.dwSize = sizeof e;
  bool found = false;
  for (BOOL more = Process32First(snap, &e); more && !found; more = Process32Next(snap, &e))
    found = _wcsicmp(e.szExeFile, exe) == 0;
  CloseToolhelp32Snapshot(snap);
  return found;
}

// True means only that the process was created; its windows may come later, so callers wait for
// them with Eventually.
bool Start(const wchar_t* cePath) {
  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(cePath, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hProcess);
  return true;
}

// A failed ASSERT leaves only this helper, and the calling test goes on.
void Tap(int x, int y) { ASSERT_EQ(RunTool("tap " + std::to_string(x) + " " + std::to_string(y)).code, 0); }

void Ignition(bool on) {
  // The state changes before the messages go out, so a program that reads it on receipt sees the
  // new value. Hidden windows get the message too, and posting does not wait for them to handle
  // it.
  pl_ignition_set(on);
  std::vector<PlWindowInfo> windows;
  ASSERT_TRUE(pl_ws_list_windows(&windows));
  UINT msg = RegisterWindowMessage(L"WM_POWER_MODE_CHANGE");
  for (const PlWindowInfo& w : windows) PostMessage(w.hwnd, msg, 0, on ? 2000 : 1000);
}

void BootRestrictedTerminal() {
  ASSERT_TRUE(scratch::reset());
  ToolResult init = RunTool("init");
  ASSERT_EQ(init.code, 0) << init.out;
  // The empty marker file has to come after init, which makes the image, and before boot, so that
  // it is there when the programs start.
  HANDLE marker = CreateFile(L"\\ResidentFlash\\Tambor\\Merrow", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  CloseHandle(marker);
  ToolResult boot = RunTool("boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
}

void GoHome() {
  // Asked again every 5 s: a program a timer just started may take the
  // front after the Launcher came up, or the Launcher's busy thread may miss
  // the tool's 5 s answer limit on a loaded machine.
  bool home = false;
  ToolResult sent{-1, ""};
  for (int tries = 0; tries < 12 && !home; tries++) {
    sent = RunTool("send title Launcher 0x52C 106 0");
    home = Eventually([] { return Foreground(L"LAUNCHER"); }, 5);
  }
  ASSERT_TRUE(home) << "last request: " << sent.out;
}

HWND TopDialog(RECT* at) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return nullptr;
  for (const PlWindowInfo& w : windows) {
    if (w.className != CL_WND_CLASS || !w.visible) continue;
    if (at) *at = w.rect;
    return w.hwnd;
  }
  return nullptr;
}

// `templ` must be the template of the dialog now in front; only the presence of some dialog is
// checked.
void TapControl(UINT templ, int id) {
  const CL_DLGTEMPLATE* t = cl_find_dialog(templ);
  ASSERT_NE(t, nullptr);
  RECT at{};
  ASSERT_NE(TopDialog(&at), nullptr);
  for (int i = 0; i < t->count; ++i) {
    if (t->items[i].id != id) continue;
    const CL_DLGITEM& it = t->items[i];
    RECT r{it.x, it.y, it.x + it.cx, it.y + it.cy};
    cl_map_dialog_rect(&r);
    // Taps the control's centre: with a mapped rectangle from 10 to 50 across and a dialog at left
    // 100, x is 100 + 30 = 130.
    ASSERT_TRUE(pl_ws_tap(at.left + (r.left + r.right) / 2, at.top + (r.top + r.bottom) / 2));
    return;
  }
  FAIL() << "no control " << id;
}

Picture::Picture(const std::wstring& cePath) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 800;
  // A negative height stores the top row first, which the index in At relies on.
  bi.bmiHeader.biHeight = -480;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
  old_ = SelectObject(dc_, bmp_);
  CImageKit kit;
  ok = kit.Load(cePath.c_str());
  if (ok) kit.Draw(dc_, 0, 0);
}

Picture::~Picture() {
  // A bitmap can't be deleted while selected into a DC, so the old one goes back first.
  SelectObject(dc_, old_);
  DeleteObject(bmp_);
  DeleteDC(dc_);
}

// Valid for x 0 to 799 and y 0 to 479; (10, 2) is element 1610. The mask drops the unused top
// byte, so 0xFF102030 compares as 0x102030.
uint32_t Picture::At(int x, int y) const { return bits_[y * 800 + x] & 0xFFFFFF; }

// Compares a single pixel exactly. The shot goes under the terminal's file system because Picture
// loads by a terminal path.
bool ScreenShows(int x, int y, const std::wstring& picture, int px, int py) {
  std::string shot = pl_fs_dir() + "/screen_shows.png";
  if (RunTool("screenshot " + shot).code != 0) return false;
  Picture screen(pl_ce_path(shot)), want(picture);
  return screen.ok && want.ok && screen.At(x, y) == want.At(px, py);
}

}  // namespace termtest
