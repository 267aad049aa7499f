// The emulated terminal booted by its control tool: stand-ins, input,
// ignition, screenshots, reboot and a stop that leaves nothing running.
#include <gtest/gtest.h>
#include <png.h>
#include <windows.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "pl_wave.h"
#include "pl_winserver.h"

#include "terminal_testing.h"
#include "scratch_root.h"

namespace {

// Waits (up to 20 s) until cond holds.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 2000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

bool has_window(const wchar_t* cls) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == cls) return true;
  return false;
}

// Starts a program of the terminal by its CE path.
bool start(const wchar_t* cePath) {
  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(cePath, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hProcess);
  return true;
}

std::string standin_log(const char* name) { return termtest::ReadHostFile(pl_run_dir() + "/standins/" + name + ".log"); }

class Terminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(scratch::reset());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    // The shell and its stand-ins only: the Launcher would cover the desktop.
    std::ofstream(pl_root_dir() + "/config/terminal", std::ios::app) << "programs=0\n";
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(Terminal, ImageHoldsThePicturesSoundsAndSettingsTheProgramsRead) {
  const struct {
    const wchar_t* path;
    int w, h;
  } pictures[] = {
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\launcher_bg.bmp", 800, 480},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\navi_logo.bmp", 250, 100},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\antenna_lv6.bmp", 65, 30},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\popup_bg.bmp", 678, 356},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\popup_ok_nor.bmp", 174, 75},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\VolumeBar_BG.bmp", 312, 50},
      {L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\vol_gage_11.bmp", 22, 42},
      {L"\\Residentflash\\Programs\\Images\\dmb\\channel_receive.bmp", 514, 342},
  };
  for (const auto& p : pictures) {
    std::string host;
    ASSERT_TRUE(pl_map_path(p.path, &host));
    std::string bmp = termtest::ReadHostFile(host);
    ASSERT_GE(bmp.size(), 54u);
    int32_t w, h;
    std::memcpy(&w, bmp.data() + 18, 4);
    std::memcpy(&h, bmp.data() + 22, 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(w, p.w);
    EXPECT_EQ(h, p.h);
  }
  // The click sound plays (a path from the root, as the Launcher gives it).
  EXPECT_TRUE(PlaySound(L"ResidentFlash\\Tambor\\Launcher\\res\\Sound\\CALL_55.WAV", nullptr, SND_FILENAME | SND_ASYNC));
  wchar_t value[128] = {0};
  DWORD size = sizeof value, type = 0;
  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, 0, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueEx(key, L"ProgramPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::wstring(value), L"\\ResidentFlash\\Programs");
  EXPECT_NE(GetFileAttributes(L"\\ResidentFlash\\Programs\\config.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(L"\\Wendix\\Zorkel\\Zorkel.exe"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Terminal, BootStartsTheShellStandIns) {
  termtest::ToolResult status = termtest::RunTool("status");
  EXPECT_EQ(status.code, 0) << status.out;
  EXPECT_NE(status.out.find("explorer.exe"), std::string::npos) << status.out;
  EXPECT_TRUE(has_window(L"HHTaskBar"));
  EXPECT_TRUE(has_window(L"DesktopExplorerWindow"));
  // A second boot of a running terminal is refused.
  EXPECT_EQ(termtest::RunTool("boot").code, 1);
}

TEST_F(Terminal, TapReachesTheWindowUnderIt) {
  termtest::ToolResult tap = termtest::RunTool("tap 400 200");
  ASSERT_EQ(tap.code, 0) << tap.out;
  EXPECT_TRUE(eventually([] {
    std::string log = standin_log("explorer");
    return log.find("DesktopExplorerWindow msg=0x0201") != std::string::npos &&
           log.find("DesktopExplorerWindow msg=0x0202") != std::string::npos;
  })) << standin_log("explorer");
}

TEST_F(Terminal, IgnitionOffReachesEveryWindow) {
  ASSERT_TRUE(start(L"\\Wendix\\Zorkel\\Zorkel.exe"));
  ASSERT_TRUE(eventually([] { return has_window(L"Plovan_ipc"); }));

  termtest::ToolResult off = termtest::RunTool("ignition off");
  ASSERT_EQ(off.code, 0) << off.out;
  EXPECT_FALSE(pl_ignition_on());
  char line[64];
  std::snprintf(line, sizeof line, " msg=0x%04X wParam=0x0 lParam=0x3E8", RegisterWindowMessage(L"WM_POWER_MODE_CHANGE"));
  for (const auto& [log, cls] : {std::pair{"explorer", "HHTaskBar"}, std::pair{"explorer", "DesktopExplorerWindow"},
                                 std::pair{"Zorkel", "Plovan_ipc"}}) {
    std::string want = std::string(cls) + line;
    EXPECT_TRUE(eventually([&] { return standin_log(log).find(want) != std::string::npos; })) << want;
  }
  EXPECT_EQ(termtest::RunTool("ignition on").code, 0);
  EXPECT_TRUE(pl_ignition_on());
}

TEST_F(Terminal, KeyReachesTheForegroundWindow) {
  ASSERT_EQ(termtest::RunTool("key RETURN").code, 0);
  // The foreground program is the shell, or the navigation stand-in when an
  // earlier test started it.
  EXPECT_TRUE(eventually([] {
    std::string log = standin_log("explorer") + standin_log("Zorkel");
    return log.find(" msg=0x0100 wParam=0xD") != std::string::npos && log.find(" msg=0x0101 wParam=0xD") != std::string::npos;
  })) << standin_log("explorer");
}

TEST_F(Terminal, CopyDataRecordsAreLoggedAndWmDestroyEndsTheCallProgram) {
  ASSERT_TRUE(start(L"\\ResidentFlash\\Tambor\\Tambor.exe"));
  HWND tambor = nullptr;
  ASSERT_TRUE(eventually([&] { return (tambor = FindWindow(nullptr, L"Tambor")) != nullptr; }));
  char text[] = "hello";
  COPYDATASTRUCT cds{9006, 5, text};
  EXPECT_TRUE(SendMessage(tambor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_NE(standin_log("Tambor").find("Tambor msg=0x004A wParam=0x0"), std::string::npos);
  EXPECT_NE(standin_log("Tambor").find("COPYDATA dwData=9006 cbData=5 data=68656C6C6F\n"), std::string::npos)
      << standin_log("Tambor");
  ASSERT_NE(FindWindow(L"Cardune", nullptr), nullptr);
  PostMessage(tambor, WM_DESTROY, 0, 0);
  EXPECT_TRUE(eventually([] { return FindWindow(L"Cardune", nullptr) == nullptr; }));  // the program ended
}

TEST_F(Terminal, ScreenshotIsAn800By480Png) {
  std::string path = pl_root_dir() + "/shot.png";
  termtest::ToolResult shot = termtest::RunTool("screenshot " + path);
  ASSERT_EQ(shot.code, 0) << shot.out;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
  EXPECT_EQ(img.width, 800u);
  EXPECT_EQ(img.height, 480u);
  png_image_free(&img);
}

TEST_F(Terminal, BadInputGetsTheUsage) {
  for (const char* args : {"", "frobnicate", "tap 800 10", "tap 10 -1", "tap x 3", "tap 1", "key", "key NOPE",
                           "gpio key 9 press", "ignition sideways", "card", "send window X 1", "init --fast",
                           "screenshot"}) {
    termtest::ToolResult r = termtest::RunTool(args);
    EXPECT_EQ(r.code, 2) << "'" << args << "': " << r.out;
    EXPECT_NE(r.out.find("usage: terminal"), std::string::npos) << args;
  }
  EXPECT_EQ(termtest::RunTool("init").code, 1);  // an image exists
}

TEST_F(Terminal, SendAndGpioReachThePrograms) {
  termtest::ToolResult r = termtest::RunTool("send class HHTaskBar 0x0400 7 9");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(eventually([] { return standin_log("explorer").find("HHTaskBar msg=0x0400 wParam=0x7 lParam=0x9") != std::string::npos; }));
  EXPECT_EQ(termtest::RunTool("send title NoSuchWindow 0x0400").code, 1);

  // A key pin set by the tool wakes a GPIO wait in another program.
  HANDLE pio = CreateFile(L"PIO1:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pio, INVALID_HANDLE_VALUE);
  DWORD mask = 0x7C, bits = 0, got = 0;
  ASSERT_TRUE(DeviceIoControl(pio, 0x80001005, &mask, 4, &bits, 4, &got, nullptr));
  ASSERT_EQ(termtest::RunTool("gpio key 1 press").code, 0);
  ASSERT_TRUE(DeviceIoControl(pio, 0x80001002, nullptr, 0, &bits, 4, &got, nullptr));
  EXPECT_EQ(bits, 0x10u);
  CloseHandle(pio);
  EXPECT_EQ(termtest::RunTool("gpio key 1 release").code, 0);

  ASSERT_EQ(termtest::RunTool("gpio reverse on").code, 0);
  EXPECT_EQ(pl_gpio_level(PL_PIN_REVERSE), 0);
  ASSERT_EQ(termtest::RunTool("gpio reverse off").code, 0);
  EXPECT_EQ(pl_gpio_level(PL_PIN_REVERSE), 1);
}

TEST_F(Terminal, RebootProgramRestartsTheTerminalNotTheHost) {
  ASSERT_TRUE(start(L"\\WINDOWS\\REBOOT.EXE"));
  EXPECT_TRUE(eventually([] { return termtest::ReadHostFile(pl_run_dir() + "/log/terminal.log").find("rebooting") != std::string::npos; }));
  EXPECT_TRUE(eventually([] { return termtest::ReadHostFile(pl_run_dir() + "/terminal.status") == "up\n" && has_window(L"HHTaskBar"); }));
}

TEST_F(Terminal, StopLeavesNothingRunning) {
  std::string pid = termtest::ReadHostFile(pl_run_dir() + "/terminal.pid");
  ASSERT_FALSE(pid.empty());
  termtest::ToolResult stop = termtest::RunTool("stop");
  ASSERT_EQ(stop.code, 0) << stop.out;
  EXPECT_TRUE(eventually([&] { return kill(std::stoi(pid), 0) != 0; }));  // the supervisor is gone
  std::vector<PlWindowInfo> windows;
  EXPECT_FALSE(pl_ws_list_windows(&windows));  // so is the window server
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  EXPECT_FALSE(Process32First(snap, &e)) << "still running: pid " << e.th32ProcessID;
  CloseToolhelp32Snapshot(snap);
  EXPECT_EQ(termtest::RunTool("status").code, 3);
  EXPECT_EQ(termtest::RunTool("tap 1 1").code, 3);
}

TEST_F(Terminal, PowerOffEndsTheTerminal) {
  termtest::ToolResult boot = termtest::RunTool("boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  HANDLE stm = CreateFile(L"STM1:", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(stm, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(stm, 0x80001005, nullptr, 0, nullptr, 0, &n, nullptr));
  CloseHandle(stm);
  EXPECT_TRUE(eventually([] { return termtest::ReadHostFile(pl_run_dir() + "/terminal.status") == "stopped\n"; }));
  EXPECT_TRUE(eventually([] { return termtest::RunTool("status").code == 3; }));
  std::vector<PlWindowInfo> windows;
  EXPECT_FALSE(pl_ws_list_windows(&windows));
}

TEST(TerminalConfig, MalformedConfigurationStopsTheBootNamingFileAndLine) {
  std::string root = pl_root_dir() + "-bad";
  std::system(("rm -rf '" + root + "'").c_str());
  ASSERT_EQ(termtest::RunTool("--root " + root + " init").code, 0);
  {
    std::ofstream f(root + "/config/serial", std::ios::app);
    f << "COM7 missing-colon\n";
  }
  termtest::ToolResult r = termtest::RunTool("--root " + root + " boot");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(root + "/config/serial:3:"), std::string::npos) << r.out;
  EXPECT_EQ(termtest::RunTool("--root " + root + " status").code, 3);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
