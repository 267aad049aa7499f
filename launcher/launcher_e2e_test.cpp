// The Launcher in the emulated terminal, booted by the control tool: the
// home screen, taps, the volume key, the ignition, the hidden sequences,
// a second instance and the provisioning hand-off at start.
#include <gtest/gtest.h>
#include <pl_platform.h>
#include <pl_process.h>
#include <pl_winserver.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "modem_sim_client.h"
#include "scratch_root.h"
#include "terminal_testing.h"
#include "tree_testing.h"

using namespace termtest;

namespace {

const wchar_t* const kImg = L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\";
const wchar_t* const kStatePath = L"\\ResidentFlash\\Programs\\launcher.sta";

std::string LauncherLog() { return ReadHostFile(pl_run_dir() + "/log/Launcher.log"); }

class LauncherTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TERMINAL_TIME_SCALE", "10", 1);
    ASSERT_TRUE(scratch::reset());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(LauncherTerminal, BootShowsTheHomeScreen) {
  ASSERT_TRUE(Eventually([] { return Window(L"LAUNCHER"); })) << LauncherLog();
  // The start timers bring the navigation and the call program up over the
  // home screen; home after them.
  ASSERT_TRUE(Eventually([] { return Window(L"Plovan_ipc") && Window(L"Tambor"); }));
  GoHome();
  std::string shot = pl_fs_dir() + "/home.png";
  ASSERT_EQ(termtest::RunTool("screenshot " + shot).code, 0);
  Picture screen(pl_ce_path(shot));
  ASSERT_TRUE(screen.ok);
  Picture bg(std::wstring(kImg) + L"launcher_bg.bmp");
  Picture logo(std::wstring(kImg) + L"navi_logo.bmp");
  Picture navi(std::wstring(kImg) + L"btn_navi_nor.bmp");
  Picture volume(std::wstring(kImg) + L"launcher_vol.bmp");
  struct Probe {
    int x, y;
    Picture* pic;
    int px, py;
  } probes[] = {{10, 300, &bg, 10, 300},
                {400, 400, &bg, 400, 400},
                {675, 50, &logo, 125, 50},
                {100, 200, &navi, 75, 30},
                {670, 420, &volume, 7, 6}};
  for (const Probe& p : probes) {
    ASSERT_TRUE(p.pic->ok);
    EXPECT_EQ(screen.At(p.x, p.y), p.pic->At(p.px, p.py)) << p.x << "," << p.y;
  }
  EXPECT_EQ(testtree::ReadText(L"\\ResidentFlash\\Programs\\version.ini"), "version v1.1.19");
  // With MiddleWare built, the Launcher is one of its clients.
  if (!ReadHostFile(std::string(getenv("TERMINAL_BIN")) + "/libMiddleWare.so").empty()) {
    EXPECT_TRUE(Eventually([] { return LauncherLog().find("MiddleWare client 1") != std::string::npos; }))
        << LauncherLog();
  }
}

// The call program reports the modem's signal (WM_COPYDATA 9991); the home
// screen's antenna follows `modem signal`.
TEST_F(LauncherTerminal, AntennaFollowsTheModemSignal) {
  ASSERT_TRUE(Eventually([] { return Window(L"Tambor"); }));
  std::string sock = pl_run_dir() + "/modem_sim.sock";
  struct Case {
    const char* signal;
    int level;
  } cases[] = {
      {"signal -75 -6", 6}, {"signal -100 -6", 3}, {"signal -95 -13", 2}, {"signal none", 0}, {"signal -90 -11", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    ASSERT_EQ(ModemSimCommand(sock, c.signal), "OK");
    Picture antenna(std::wstring(kImg) + L"antenna_lv" + std::to_wstring(c.level) + L".bmp");
    ASSERT_TRUE(antenna.ok);
    std::string shot = pl_fs_dir() + "/antenna.png";
    bool shown = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !shown && std::chrono::steady_clock::now() < end;) {
      GoHome();  // again, should a program have come up over it
      if (termtest::RunTool("screenshot " + shot).code != 0) continue;
      Picture screen(pl_ce_path(shot));
      shown = screen.ok && screen.At(45, 25) == antenna.At(5, 5);
    }
    EXPECT_TRUE(shown);
  }
}

TEST_F(LauncherTerminal, TimersStartTheNavigationAndCallStandIns) {
  EXPECT_TRUE(Eventually([] { return Window(L"Plovan_ipc"); }));
  EXPECT_TRUE(Eventually([] { return Window(L"Tambor"); }));
}

TEST_F(LauncherTerminal, TapOnAnEntryStartsItsProgram) {
  GoHome();
  Tap(565, 245);  // "media"
  EXPECT_TRUE(Eventually([] { return Running(L"Player.exe") && Window(L"Player"); })) << LauncherLog();
  // Every click plays the click sound.
  EXPECT_TRUE(Eventually([] {
    return ReadHostFile(pl_run_dir() + "/log/sound.log").find("CALL_55.WAV") != std::string::npos;
  })) << ReadHostFile(pl_run_dir() + "/log/sound.log");
}

TEST_F(LauncherTerminal, VolumeKeyReachesTheStandInsAsNote803) {
  ASSERT_TRUE(Eventually([] { return Window(L"Plovan_ipc"); }));
  // Held until the note comes, as a finger holds it: the Launcher reads the
  // key's level when its wait wakes, and a release already given by then
  // reads as a release.
  ASSERT_EQ(termtest::RunTool("gpio key 2 press").code, 0);
  // Level 8 of the image goes to 9.
  EXPECT_TRUE(Eventually([] {
    return StandinLog("Zorkel").find("Plovan_ipc msg=0x052D wParam=0x323 lParam=0x9") != std::string::npos;
  })) << StandinLog("Zorkel");
  ASSERT_EQ(termtest::RunTool("gpio key 2 release").code, 0);
}

TEST_F(LauncherTerminal, IgnitionOffSavesTheStateFile) {
  testtree::WriteText(kStatePath, std::string(9, '\0'));
  // The ignition is turned from this process: 50 terminal seconds after the
  // off (5 host seconds here) the Agent powers the terminal down, and the
  // control tool's two starts can take longer than that on a busy machine.
  ASSERT_NO_FATAL_FAILURE(termtest::Ignition(false));
  EXPECT_TRUE(Eventually([] {
    std::string s = testtree::ReadText(kStatePath);
    return s.size() == 9 && s[1] != 0 && s[5] != 0;
  }));
  ASSERT_NO_FATAL_FAILURE(termtest::Ignition(true));
}

TEST_F(LauncherTerminal, DmbCheckTimerAsksForThePlayerInTpegMode) {
  // No SD navigation on the card: every 60 s (6 s at the test's time scale)
  // the player is started for traffic data.
  EXPECT_TRUE(Eventually([] {
    return LauncherLog().find("\\ResidentFlash\\Programs\\Kestrine.exe TPEG") != std::string::npos;
  })) << LauncherLog();
}

TEST_F(LauncherTerminal, SecondInstanceEndsAtOnce) {
  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(L"\\ResidentFlash\\Programs\\Launcher.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &si, &pi));
  // Terminal time runs ten times faster here: 200 s are 20 s.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 200000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(Window(L"LAUNCHER"));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::string SoundLog() { return ReadHostFile(pl_run_dir() + "/log/sound.log"); }

// The sequence starts the self-diagnosis and leaves the sound as it was
// (its last corner lies on the volume button); again, it brings the
// running one to the front.
TEST_F(LauncherTerminal, SelfDiagnosisSequence) {
  const std::string started = "Launcher: started \\ResidentFlash\\Programs\\Dorvane.exe \r\n";
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    GoHome();
    const size_t mutes = Count(SoundLog(), "waveOut volume 0x00000000");
    Tap(45, 45);
    Tap(45, 435);
    Tap(755, 435);
    // Its dialog is up and in front before the next test goes home.
    EXPECT_TRUE(Eventually([] { return Running(L"Dorvane.exe") && Foreground(L"Dorvane"); })) << LauncherLog();
    EXPECT_EQ(Count(LauncherLog(), started), 1u) << LauncherLog();
    EXPECT_EQ(Count(SoundLog(), "waveOut volume 0x00000000"), mutes) << SoundLog();
  }
}

// One home-screen entry of the device image's "launcher.dat".
struct ImageEntry {
  std::string title, exepath, exetitle;
  int x, y, w, h;
};

std::vector<ImageEntry> ImageEntries() {
  std::vector<ImageEntry> out;
  std::istringstream in(testtree::ReadText(L"\\ResidentFlash\\Programs\\launcher.dat"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') out.emplace_back();
    size_t eq = line.find('=');
    if (out.empty() || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    ImageEntry& e = out.back();
    if (key == "title") e.title = value;
    if (key == "exepath") e.exepath = value;
    if (key == "exetitle") e.exetitle = value;
    if (key == "x") e.x = std::atoi(value.c_str());
    if (key == "y") e.y = std::atoi(value.c_str());
    if (key == "w") e.w = std::atoi(value.c_str());
    if (key == "h") e.h = std::atoi(value.c_str());
  }
  return out;
}

// A shown top-level window titled exactly title (the Launcher looks for an
// entry's running program by title) exists, and its program (the window or
// one the program shows over it, as the media player's browser) is in front.
bool TitledInFront(const std::string& title) {
  std::vector<PlWindowInfo> windows;
  pl_ws_list_windows(&windows);
  DWORD titled = 0, front = 0;
  for (const PlWindowInfo& w : windows) {
    if (w.visible && w.title == std::wstring(title.begin(), title.end())) titled = w.pid;
    if (w.foreground) front = w.pid;
  }
  return titled && titled == front;
}

// Every entry of the device image finds the window of the program it
// starts: a tap starts the program, whose window carries the title the
// entry looks for; the next tap brings that window to the front and starts
// no second copy.
TEST_F(LauncherTerminal, EveryEntryFindsItsRunningProgram) {
  ASSERT_TRUE(Eventually([] { return Window(L"Plovan_ipc") && Window(L"Tambor"); }));
  std::vector<ImageEntry> entries = ImageEntries();
  ASSERT_EQ(entries.size(), 5u);
  for (const ImageEntry& e : entries) {
    SCOPED_TRACE(e.title);
    const std::string started = "Launcher: started " + e.exepath + " \r\n";
    for (int tap = 0; tap < 2; tap++) {
      GoHome();
      Tap(e.x + e.w / 2, e.y + e.h / 2);
      ASSERT_TRUE(Eventually([&] { return TitledInFront(e.exetitle); })) << "tap " << tap << "\n" << LauncherLog();
    }
    // At most the first tap started it (the navigation and call programs
    // ran already, from the Launcher's timers).
    EXPECT_LE(Count(LauncherLog(), started), 1u) << LauncherLog();
  }
}

TEST_F(LauncherTerminal, QuitSequenceExitsToTheShell) {
  std::ofstream(pl_root_dir() + "/config/msgbox_answer") << IDYES << "\n";
  GoHome();
  for (POINT p : {POINT{745, 50}, POINT{745, 430}, POINT{780, 145}, POINT{780, 335}, POINT{780, 240}}) Tap(p.x, p.y);
  EXPECT_TRUE(Eventually([] { return !Running(L"Launcher.exe"); })) << LauncherLog();
  EXPECT_TRUE(Window(L"HHTaskBar"));  // shown again
  std::remove((pl_root_dir() + "/config/msgbox_answer").c_str());
}

TEST_F(LauncherTerminal, ProvisioningDoneIsHandledAtStart) {
  ASSERT_EQ(termtest::RunTool("stop").code, 0);
  testtree::WriteText(L"\\SDMMC\\NAM_COMPLETE", "");
  testtree::WriteText(L"\\SDMMC\\Halbeck.exe", "MZ");
  ASSERT_EQ(termtest::RunTool("boot").code, 0);
  ASSERT_TRUE(Eventually([] { return Window(L"LAUNCHER"); })) << LauncherLog();
  // Both files go during the window's creation; the Launcher then stays.
  EXPECT_TRUE(Eventually(
      [] { return !testtree::Exists(L"\\SDMMC\\NAM_COMPLETE") && !testtree::Exists(L"\\SDMMC\\Halbeck.exe"); }));
  ASSERT_TRUE(Eventually([] { return LauncherLog().find("no SD navigation") != std::string::npos; }));
  EXPECT_TRUE(Running(L"Launcher.exe"));
  EXPECT_EQ(LauncherLog().find("Halbeck"), std::string::npos);
}

}  // namespace
