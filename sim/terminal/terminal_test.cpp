// The emulated terminal booted by its control tool: stand-ins, input,
// ignition, screenshots, reboot and a stop that leaves nothing running.
#include <windows.h>
#include <gtest/gtest.h>
#include <png.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "pl_wave.h"
#include "pl_winserver.h"

#include "scratch_root.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

// A window of that class exists, shown or not.
bool has_window(const wchar_t* cls) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == cls) return true;
  return false;
}

std::string g_stale;  // a stale program socket the boot should remove

class Terminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(scratch::reset());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    // The shell and its stand-ins only: the Launcher would cover the desktop.
    std::ofstream(pl_root_dir() + "/config/terminal", std::ios::app) << "programs=0\n";
    // What an ended program of an earlier run left: its message socket.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    g_stale = pl_run_dir() + "/prog-" + std::to_string(gone);
    mkdir(pl_run_dir().c_str(), 0755);
    std::ofstream(g_stale) << "";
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
  EXPECT_TRUE(
      PlaySound(L"ResidentFlash\\Tambor\\Launcher\\res\\Sound\\CALL_55.WAV", nullptr, SND_FILENAME | SND_ASYNC));
  wchar_t value[128] = {0};
  DWORD size = sizeof value, type = 0;
  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, 0, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueEx(key, L"ProgramPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"\\ResidentFlash\\Programs");
  // The media browser's two roots exist and are shown by their folder names,
  // which a user tells apart.
  std::wstring rootNames[2];
  int i = 0;
  for (const wchar_t* name : {L"MediaSD", L"MediaMS"}) {
    size = sizeof value;
    ASSERT_EQ(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_NE(GetFileAttributes(value), INVALID_FILE_ATTRIBUTES) << name;
    std::wstring root = value;
    rootNames[i++] = root.substr(root.rfind(L'\\') + 1);
  }
  RegCloseKey(key);
  EXPECT_NE(rootNames[0], rootNames[1]);
  EXPECT_NE(GetFileAttributes(L"\\ResidentFlash\\Programs\\config.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(L"\\Wendix\\Zorkel\\Zorkel.exe"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Terminal, BootRemovesWhatEndedProgramsLeft) { EXPECT_NE(access(g_stale.c_str(), F_OK), 0) << g_stale; }

TEST_F(Terminal, TypeDeliversEachCharacterAsWmCharToTheFocusWindow) {
  ASSERT_EQ(termtest::RunTool("type a한😀").code, 0);
  // The foreground program is the shell, or the navigation stand-in when an
  // earlier test started it. In order, one UTF-16 unit a message: a
  // character beyond the basic plane as its two surrogates.
  EXPECT_TRUE(Eventually([] {
    std::string log = StandinLog("explorer") + StandinLog("Zorkel");
    size_t at = 0;
    for (const char* unit : {"0x61", "0xD55C", "0xD83D", "0xDE00"}) {
      at = log.find(std::string(" msg=0x0102 wParam=") + unit + " ", at);
      if (at == std::string::npos) return false;
    }
    return true;
  })) << StandinLog("explorer");
  EXPECT_EQ(termtest::RunTool("type").code, 2);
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
  EXPECT_TRUE(Eventually([] {
    std::string log = StandinLog("explorer");
    return log.find("DesktopExplorerWindow msg=0x0201") != std::string::npos &&
           log.find("DesktopExplorerWindow msg=0x0202") != std::string::npos;
  })) << StandinLog("explorer");
}

TEST_F(Terminal, IgnitionOffReachesEveryWindow) {
  ASSERT_TRUE(Start(L"\\Wendix\\Zorkel\\Zorkel.exe"));
  ASSERT_TRUE(Eventually([] { return has_window(L"Plovan_ipc"); }));

  termtest::ToolResult off = termtest::RunTool("ignition off");
  ASSERT_EQ(off.code, 0) << off.out;
  EXPECT_FALSE(pl_ignition_on());
  char line[64];
  std::snprintf(line, sizeof line, " msg=0x%04X wParam=0x0 lParam=0x3E8",
                RegisterWindowMessage(L"WM_POWER_MODE_CHANGE"));
  for (const auto& [log, cls] : {std::pair{"explorer", "HHTaskBar"}, std::pair{"explorer", "DesktopExplorerWindow"},
                                 std::pair{"Zorkel", "Plovan_ipc"}}) {
    std::string want = std::string(cls) + line;
    EXPECT_TRUE(Eventually([&] { return StandinLog(log).find(want) != std::string::npos; })) << want;
  }
  EXPECT_NE(Tool("status").find("  ignition         off (terminal ignition on)\n"), std::string::npos);
  EXPECT_EQ(termtest::RunTool("ignition on").code, 0);
  EXPECT_TRUE(pl_ignition_on());
  EXPECT_NE(Tool("status").find("  ignition         on\n"), std::string::npos);
}

TEST_F(Terminal, KeyReachesTheForegroundWindow) {
  ASSERT_EQ(termtest::RunTool("key RETURN").code, 0);
  // The foreground program is the shell, or the navigation stand-in when an
  // earlier test started it.
  EXPECT_TRUE(Eventually([] {
    std::string log = StandinLog("explorer") + StandinLog("Zorkel");
    return log.find(" msg=0x0100 wParam=0xD") != std::string::npos &&
           log.find(" msg=0x0101 wParam=0xD") != std::string::npos;
  })) << StandinLog("explorer");
}

TEST_F(Terminal, CopyDataRecordsAreLoggedAndWmDestroyEndsTheCallProgram) {
  ASSERT_TRUE(Start(L"\\ResidentFlash\\Tambor\\Tambor.exe"));
  HWND tambor = nullptr;
  ASSERT_TRUE(Eventually([&] { return (tambor = FindWindow(nullptr, L"Tambor")) != nullptr; }));
  char text[] = "hello";
  COPYDATASTRUCT cds{9006, 5, text};
  EXPECT_TRUE(SendMessage(tambor, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_NE(StandinLog("Tambor").find("Tambor msg=0x004A wParam=0x0"), std::string::npos);
  EXPECT_NE(StandinLog("Tambor").find("COPYDATA dwData=9006 cbData=5 data=68656C6C6F\n"), std::string::npos)
      << StandinLog("Tambor");
  ASSERT_NE(FindWindow(L"Cardune", nullptr), nullptr);
  PostMessage(tambor, WM_DESTROY, 0, 0);
  EXPECT_TRUE(Eventually([] { return FindWindow(L"Cardune", nullptr) == nullptr; }));  // the program ended
}

TEST_F(Terminal, CopydataSendsTheRecordAsGiven) {
  ASSERT_TRUE(Start(L"\\ResidentFlash\\Tambor\\Tambor.exe"));
  ASSERT_TRUE(Eventually([] { return FindWindow(nullptr, L"Tambor") != nullptr; }));
  termtest::ToolResult r = termtest::RunTool("copydata title Tambor 1069 0A00FF");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Eventually(
      [] { return StandinLog("Tambor").find("COPYDATA dwData=1069 cbData=3 data=0A00FF\n") != std::string::npos; }));
  ASSERT_EQ(termtest::RunTool("copydata class Tambor 7 -").code, 0);
  EXPECT_TRUE(
      Eventually([] { return StandinLog("Tambor").find("COPYDATA dwData=7 cbData=0 data=\n") != std::string::npos; }));
  for (const char* bad : {"copydata title Tambor 1069 0A0", "copydata title Tambor 1069 zz",
                          "copydata title Tambor x 00", "copydata window Tambor 1 00"})
    EXPECT_EQ(termtest::RunTool(bad).code, 2) << bad;
  EXPECT_EQ(termtest::RunTool("copydata title NoSuchWindow 1 00").code, 1);
  PostMessage(FindWindow(nullptr, L"Tambor"), WM_DESTROY, 0, 0);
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
  for (const char* args :
       {"", "frobnicate", "tap 800 10", "tap 10 -1", "tap x 3", "tap 1", "key", "key NOPE", "gpio key 9 press",
        "ignition sideways", "card", "send window X 1", "init --fast", "screenshot"}) {
    termtest::ToolResult r = termtest::RunTool(args);
    EXPECT_EQ(r.code, 2) << "'" << args << "': " << r.out;
    EXPECT_NE(r.out.find("usage: terminal"), std::string::npos) << args;
  }
  // A usage error is one line naming the bad word, then the command's own usage.
  const struct {
    const char* args;
    const char* word;
    const char* usage;
  } cases[] = {
      {"frobnicate", "'frobnicate'", "usage: terminal [--root DIR] COMMAND [ARGS]"},
      {"init --fast", "'--fast'", "usage: terminal init [--force]"},
      {"run --fast", "'--fast'", "usage: terminal run [--once]"},
      {"status now", "'now'", "usage: terminal status"},
      {"modem rign 0101", "'rign'", "usage: terminal modem ring NUMBER"},
      {"logs a b", "'b'", "usage: terminal logs [NAME]"},
      // A missing option value is named, not taken for a command or an option.
      {"--root", "--root needs a folder", "usage: terminal [--root DIR] COMMAND [ARGS]"},
      {"run --screenshot", "--screenshot needs a FILE", "usage: terminal run [--once]"},
      {"datacall sometimes", "'sometimes'", "usage: terminal datacall"},
      {"tuner signal loud", "'loud'", "usage: terminal tuner"},
  };
  for (const auto& c : cases) {
    termtest::ToolResult r = termtest::RunTool(c.args);
    EXPECT_EQ(r.code, 2) << c.args;
    size_t first = r.out.find('\n');
    ASSERT_NE(first, std::string::npos) << c.args;
    EXPECT_NE(r.out.substr(0, first).find(c.word), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(c.usage, first + 1), first + 1) << r.out;
    EXPECT_EQ(r.out.find('\n', first + 1), r.out.size() - 1) << "two lines: " << r.out;
  }
  EXPECT_EQ(termtest::RunTool("init").code, 1);  // an image exists
}

TEST_F(Terminal, SendAndGpioReachThePrograms) {
  termtest::ToolResult r = termtest::RunTool("send class HHTaskBar 0x0400 7 9");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Eventually(
      [] { return StandinLog("explorer").find("HHTaskBar msg=0x0400 wParam=0x7 lParam=0x9") != std::string::npos; }));
  EXPECT_EQ(termtest::RunTool("send title NoSuchWindow 0x0400").code, 1);
  // A registered name goes as its number; a name no program registered is
  // refused rather than made into a new message.
  RegisterWindowMessage(L"TERMINAL_TEST_MSG");
  char want[64];
  std::snprintf(want, sizeof want, "HHTaskBar msg=0x%04X wParam=0x3", RegisterWindowMessage(L"TERMINAL_TEST_MSG"));
  ASSERT_EQ(termtest::RunTool("send class HHTaskBar TERMINAL_TEST_MSG 3").code, 0);
  EXPECT_TRUE(Eventually([&] { return StandinLog("explorer").find(want) != std::string::npos; }));
  termtest::ToolResult misspelt = termtest::RunTool("send class HHTaskBar TERMINAL_TEST_MSGG 3");
  EXPECT_EQ(misspelt.code, 1);
  EXPECT_NE(misspelt.out.find("TERMINAL_TEST_MSGG"), std::string::npos) << misspelt.out;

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
  EXPECT_NE(Tool("status").find("  reverse gear     engaged (terminal gpio reverse off)\n"), std::string::npos);
  ASSERT_EQ(termtest::RunTool("gpio reverse off").code, 0);
  EXPECT_EQ(pl_gpio_level(PL_PIN_REVERSE), 1);
  EXPECT_NE(Tool("status").find("  reverse gear     released\n"), std::string::npos);
}

TEST_F(Terminal, EachLogHasItsOwnName) {
  // A stand-in whose log shares a program log's name (the media player's
  // stand-in and the libraries it hosts) is listed and printed by its own.
  mkdir((pl_run_dir() + "/standins").c_str(), 0755);
  std::ofstream(pl_run_dir() + "/log/Twin.log") << "the program's debug output\n";
  std::ofstream(pl_run_dir() + "/standins/Twin.log") << "the stand-in's messages\n";
  std::string list = "\n" + Tool("logs");
  EXPECT_NE(list.find("\nTwin                     program or device log\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\nTwin-standin             stand-in\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("\nTwin                     stand-in\n"), std::string::npos) << list;
  EXPECT_EQ(Tool("logs Twin"), "the program's debug output\n");
  EXPECT_EQ(Tool("logs Twin-standin"), "the stand-in's messages\n");
  // A stand-in alone keeps its plain name.
  EXPECT_NE(list.find("\nexplorer                 stand-in\n"), std::string::npos) << list;
  EXPECT_EQ(termtest::RunTool("logs explorer-standin").code, 0);
  EXPECT_EQ(termtest::RunTool("logs Nothing-standin").code, 1);
  std::remove((pl_run_dir() + "/log/Twin.log").c_str());
  std::remove((pl_run_dir() + "/standins/Twin.log").c_str());
}

TEST_F(Terminal, RebootProgramRestartsTheTerminalNotTheHost) {
  ASSERT_TRUE(Start(L"\\WINDOWS\\REBOOT.EXE"));
  EXPECT_TRUE(Eventually([] {
    return termtest::ReadHostFile(pl_run_dir() + "/log/terminal.log").find("rebooting") != std::string::npos;
  }));
  EXPECT_TRUE(Eventually(
      [] { return termtest::ReadHostFile(pl_run_dir() + "/terminal.status") == "up\n" && has_window(L"HHTaskBar"); }));
  // Each boot marks the logs written so far; the shell logs its start once
  // its windows are up.
  std::string log;
  EXPECT_TRUE(Eventually([&] {
    log = StandinLog("explorer");
    size_t mark = log.find("----- boot at terminal time ");
    return mark != std::string::npos && log.find("started explorer.exe", mark) != std::string::npos;
  })) << log;
}

TEST_F(Terminal, StopLeavesNothingRunning) {
  std::string pid = termtest::ReadHostFile(pl_run_dir() + "/terminal.pid");
  ASSERT_FALSE(pid.empty());
  termtest::ToolResult stop = termtest::RunTool("stop");
  ASSERT_EQ(stop.code, 0) << stop.out;
  EXPECT_TRUE(Eventually([&] { return kill(std::stoi(pid), 0) != 0; }));  // the supervisor is gone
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
  EXPECT_TRUE(Eventually([] { return termtest::ReadHostFile(pl_run_dir() + "/terminal.status") == "stopped\n"; }));
  EXPECT_TRUE(Eventually([] { return termtest::RunTool("status").code == 3; }));
  std::vector<PlWindowInfo> windows;
  EXPECT_FALSE(pl_ws_list_windows(&windows));
}

TEST(TerminalConfig, BadConfigurationStopsTheBootNamingFileLineAndValue) {
  std::string root = pl_root_dir() + "-bad";
  const struct {
    const char* file;
    const char* line;
    const char* said;  // after "<root>/config/"
  } cases[] = {
      {"serial", "COM7 missing-colon", "serial:3: expected"},
      {"gps", "interval_ms=fast", "gps:5: interval_ms=fast: expected"},
      {"gps", "replay=config/no-such.nmea", "gps:5: replay=config/no-such.nmea: expected"},
      {"terminal", "programs=maybe", "terminal:7: programs=maybe: expected"},
      {"device", "adc=9999", "device:4: adc=9999: expected"},
  };
  for (const auto& c : cases) {
    std::system(("rm -rf '" + root + "'").c_str());
    ASSERT_EQ(termtest::RunTool("--root " + root + " init").code, 0);
    std::ofstream(root + "/config/" + c.file, std::ios::app) << c.line << "\n";
    termtest::ToolResult r = termtest::RunTool("--root " + root + " boot");
    EXPECT_EQ(r.code, 1) << c.line;
    EXPECT_NE(r.out.find(root + "/config/" + c.said), std::string::npos) << r.out;
    EXPECT_EQ(termtest::RunTool("--root " + root + " status").code, 3);
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

// With no terminal running, a device command either says so (exit 3) or,
// for a setting the next boot takes up, keeps it and says that.
TEST(TerminalOff, DeviceCommandsSayTheTerminalDoesNotRunOrKeepTheSettingForTheNextBoot) {
  std::string root = pl_root_dir() + "-off";
  std::system(("rm -rf '" + root + "'").c_str());
  ASSERT_EQ(termtest::RunTool("--root " + root + " init").code, 0);
  const struct {
    const char* args;
    int code;
    std::string said;  // a whole line, or the part of one that matters
  } cases[] = {
      {"logs", 0,
       "no logs in " + root + "/run yet: the terminal has not run since its image was made (terminal boot)\n"},
      {"gps fix 37.5 127 10 90", 3, "not running (terminal boot)"},
      {"gps normal", 3, "not running (terminal boot)"},
      {"tuner stall on", 3, "not running (terminal boot)"},
      {"tuner signal weak", 3, "not running (terminal boot)"},
      {"modem signal -90 -10", 3, "not running (terminal boot)"},
      {"modem ring 01012345678", 3, "not running (terminal boot)"},
      {"modem hangup", 3, "not running (terminal boot)"},
      {"tap 1 1", 3, "not running (terminal boot)"},
      {"send title Launcher 0x52C 106 0", 3, "not running (terminal boot)"},
      {"datacall busy", 0, "from the terminal's next boot on (it does not run now): busy"},
      {"gpio reverse on", 0,
       "reverse gear engaged (pin 40 at 0): the terminal does not run; pin 40 stays at 0 for its next boot "
       "(terminal gpio reverse off)\n"},
      {"gpio reverse off", 0,
       "reverse gear released (pin 40 at 1): the terminal does not run; pin 40 stays at 1 for its next boot\n"},
      {"gpio key 0 press", 0,
       "key 0 held down (pin 0 at 0): the terminal does not run; pin 0 stays at 0 for its next boot (terminal gpio "
       "key 0 release)\n"},
      {"gpio key 0 release", 0,
       "key 0 released (pin 0 at 1): the terminal does not run; pin 0 stays at 1 for its next boot\n"},
  };
  for (const auto& c : cases) {
    termtest::ToolResult r = termtest::RunTool("--root " + root + " " + c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line: " << c.args << ": " << r.out;
  }
  // Nothing of the refused live changes waits for the boot.
  EXPECT_NE(access((root + "/run/gps.ctl").c_str(), F_OK), 0);
  EXPECT_NE(access((root + "/run/tuner.ctl").c_str(), F_OK), 0);
  // The kept data-call outcome shows in the status, and normal takes it out.
  termtest::ToolResult status = termtest::RunTool("--root " + root + " status");
  EXPECT_EQ(status.code, 3);
  EXPECT_NE(status.out.find("its next boot's data calls: busy"), std::string::npos) << status.out;
  EXPECT_EQ(termtest::RunTool("--root " + root + " datacall normal").code, 0);
  status = termtest::RunTool("--root " + root + " status");
  EXPECT_EQ(status.out.find("data calls"), std::string::npos) << status.out;
  std::system(("rm -rf '" + root + "'").c_str());
}

// Ctrl-C (SIGINT) to `terminal run` at two moments before its screenshot:
// as soon as its boot began, and once booted, while it waits for the home
// screen and the settle time. Either way the terminal it booted is stopped,
// and it says so.
TEST(TerminalRun, CtrlCBeforeTheScreenshotStopsTheTerminalItBooted) {
  std::string root = pl_root_dir() + "-ctrlc";
  for (bool waitForUp : {false, true}) {
    std::system(("rm -rf '" + root + "'").c_str());
    ASSERT_EQ(termtest::RunTool("--root " + root + " init").code, 0);
    // No Launcher and a long settle: run waits before its screenshot.
    std::ofstream(root + "/config/terminal", std::ios::app) << "programs=0\nsettle_ms=60000\n";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t run = fork();
    // A failed step leaves neither the run nor its terminal behind.
    struct Cleanup {
      pid_t& run;
      std::string root;
      ~Cleanup() {
        if (run > 0 && waitpid(run, nullptr, WNOHANG) == 0) {
          kill(run, SIGKILL);
          waitpid(run, nullptr, 0);
        }
        termtest::RunTool("--root " + root + " stop");
      }
    } cleanup{run, root};
    if (run == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      std::string tool = std::string(std::getenv("TERMINAL_BIN")) + "/terminal";
      execl(tool.c_str(), tool.c_str(), "--root", root.c_str(), "run", "--no-view", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* from = fdopen(out[0], "r");
    std::string said;
    char line[512];
    if (waitForUp) {
      // The boot is done: run waits for the Launcher's window.
      ASSERT_TRUE(std::fgets(line, sizeof line, from));
      said += line;
      ASSERT_EQ(said.rfind("terminal up", 0), 0u) << said;
    } else {
      // The supervisor has begun the boot.
      ASSERT_TRUE(Eventually([&] { return !termtest::ReadHostFile(root + "/run/terminal.status").empty(); }));
    }
    kill(run, SIGINT);
    while (std::fgets(line, sizeof line, from)) said += line;
    fclose(from);
    int status = 0;
    ASSERT_EQ(waitpid(run, &status, 0), run);
    run = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_NE(said.find("stopping the terminal"), std::string::npos) << said;
    EXPECT_NE(said.find("terminal stopped\n"), std::string::npos) << said;
    EXPECT_EQ(termtest::RunTool("--root " + root + " status").code, 3) << said;
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(TerminalInit, MakesTheFoldersAboveTheRoot) {
  std::string root = pl_root_dir() + "-deep/a/b/device";
  termtest::ToolResult r = termtest::RunTool("--root " + root + " init");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(access((root + "/config/programs").c_str(), F_OK), 0);
  std::system(("rm -rf '" + pl_root_dir() + "-deep'").c_str());
}

TEST(TerminalRoot, RemovingTheRootOfARunningTerminalStopsIt) {
  std::string root = pl_root_dir() + "-removed";
  std::system(("rm -rf '" + root + "'").c_str());
  ASSERT_EQ(termtest::RunTool("--root " + root + " init").code, 0);
  std::ofstream(root + "/config/terminal", std::ios::app) << "programs=0\n";
  ASSERT_EQ(termtest::RunTool("--root " + root + " boot").code, 0);
  int supervisor = std::stoi(termtest::ReadHostFile(root + "/run/terminal.pid"));
  std::string shell = termtest::RunTool("--root " + root + " status").out;
  ASSERT_NE(shell.find("explorer.exe"), std::string::npos) << shell;
  // A program writing its log in that moment can make rm fail on a folder
  // that is not empty, or make the run folder again: the user removes again
  // what is left.
  EXPECT_TRUE(Eventually([&] {
    std::system(("rm -rf '" + root + "' 2>/dev/null").c_str());
    struct stat st;
    return stat(root.c_str(), &st) != 0;
  }));
  // The supervisor, and every program of its terminal with it, ends.
  EXPECT_TRUE(Eventually([&] { return kill(supervisor, 0) != 0; }));
  EXPECT_TRUE(Eventually([&] { return kill(-supervisor, 0) != 0; })) << "programs of the terminal still run";
  EXPECT_EQ(termtest::RunTool("--root " + root + " status").code, 3);
  EXPECT_EQ(termtest::RunTool("--root " + root + " stop").code, 0);
}

// The user's device image, as a folder holding one, stays byte for byte
// what it was while a benchmark or a test runs from that folder.
TEST(ScratchRoot, ProgramsRunFromAFolderWithADeviceImageLeaveItIntact) {
  std::string home = pl_root_dir() + "-user";
  std::system(("rm -rf '" + home + "'").c_str());
  ASSERT_EQ(termtest::RunTool("--root " + home + "/device init").code, 0);
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + "/device"))
      if (e.is_regular_file()) files[e.path().string()] = termtest::ReadHostFile(e.path().string());
    return files;
  };
  const auto before = snapshot();
  ASSERT_GT(before.size(), 50u);
  std::string bin = std::getenv("TERMINAL_BIN");
  struct Run {
    std::string program;
    bool userRootNamed;  // the user's TERMINAL_ROOT is set too
  };
  std::vector<Run> runs = {{"launcher_settings_test", false}, {"launcher_settings_test", true}};
  if (access((bin + "/launcher_bench").c_str(), X_OK) == 0)
    runs.push_back({"launcher_bench '--benchmark_filter=BM_HomePaint|BM_TerminalBootToHomeScreen'", false});
  for (const Run& r : runs) {
    if (access((bin + "/" + r.program.substr(0, r.program.find(' '))).c_str(), X_OK) != 0) continue;
    std::string env =
        "env -u TERMINAL_SCRATCH_ROOT " + std::string(r.userRootNamed ? "TERMINAL_ROOT=device" : "-u TERMINAL_ROOT");
    std::string cmd = "cd '" + home + "' && " + env + " '" + bin + "'/" + r.program + " >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << cmd;
    EXPECT_TRUE(snapshot() == before) << r.program << " changed the device image";
  }
  std::system(("rm -rf '" + home + "'").c_str());
}

}  // namespace
