// The player in the emulated terminal, booted by the control tool: the TV
// entry of the home screen starts it, and a second start ends at once.
#include <gtest/gtest.h>
#include <pl_process.h>
#include <pl_text.h>
#include <pl_platform.h>
#include <pl_winserver.h>

#include <string>

#include "scratch_root.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

class KestrineTerminal : public ::testing::Test {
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

TEST_F(KestrineTerminal, TvEntryStartsThePlayerAndASecondStartEnds) {
  // The navigation stand-in comes up by the Launcher's timer: wait for it,
  // then bring the home screen over it.
  ASSERT_TRUE(Eventually([] { return Window(L"LAUNCHER") && Window(L"Plovan_ipc"); }));
  ASSERT_EQ(termtest::RunTool("send title Launcher 0x52C 106 0").code, 0);
  ASSERT_EQ(termtest::RunTool("tap 410 245").code, 0);  // the "dmb" entry
  EXPECT_TRUE(Eventually([] { return Running(L"Kestrine.exe") && Window(L"KESTRINE"); }));
  // The navigation stand-in heard the start (608) and, when the tap started
  // the player (not the Launcher's traffic-only start before it), the
  // normal view (711 with 4, then 503).
  std::string launcherLog;
  size_t first = std::string::npos;
  EXPECT_TRUE(Eventually([&] {  // the Launcher logs the start after making it
    launcherLog = termtest::ReadHostFile(pl_run_dir() + "/log/Launcher.log");
    first = launcherLog.find("started \\ResidentFlash\\Programs\\Kestrine.exe");
    return first != std::string::npos;
  }));
  ASSERT_NE(first, std::string::npos) << launcherLog;
  bool byTap = launcherLog.compare(first + 44, 5, " TPEG") != 0;
  auto zorkel = [] { return termtest::ReadHostFile(pl_run_dir() + "/standins/Zorkel.log"); };
  EXPECT_TRUE(Eventually([&] {
    std::string log = zorkel();
    return log.find("msg=0x052D wParam=0x260 lParam=0x0") != std::string::npos &&
           (!byTap || log.find("msg=0x052D wParam=0x2C7 lParam=0x4\nPlovan_ipc msg=0x052D wParam=0x1F7") !=
                          std::string::npos);
  })) << zorkel();

  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(L"\\ResidentFlash\\Programs\\Kestrine.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 200000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // The first player is left alone (its window may be hidden: a traffic-only
  // start by the Launcher's timer can be the one that holds the mutex).
  EXPECT_TRUE(Running(L"Kestrine.exe"));
  EXPECT_NE(FindWindow(L"KESTRINE", nullptr), nullptr);
}

}  // namespace
