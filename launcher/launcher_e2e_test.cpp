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

TEST_F(LauncherTerminal, SelfDiagnosisSequence) {
  GoHome();
  Tap(45, 45);
  Tap(45, 435);
  Tap(755, 435);
  EXPECT_TRUE(Eventually([] {
    return LauncherLog().find("\\ResidentFlash\\Programs\\Dorvane.exe") != std::string::npos;
  })) << LauncherLog();
  // Its dialog is up before the next test goes home (a window of the
  // dialog programs' class library).
  EXPECT_TRUE(Eventually([] { return Running(L"Dorvane.exe") && Window(L"ClassLibWnd"); })) << LauncherLog();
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
