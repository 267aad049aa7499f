// The self-diagnosis program in a booted terminal (ten terminal seconds a
// host second): the Launcher's hidden tap sequence starts it, the automatic
// diagnosis runs against the modem simulator, the dial-up emulation, the
// socket checker and the GPS feed to its report, the version page lists the
// installed programs, the menu's tool buttons start the tools, which close
// again.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib.h"
#include "dorvane_resource.h"
#include "pl_platform.h"
#include "pl_winserver.h"
#include "pravik_resource.h"
#include "shared/middleware_api.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

std::string DorvaneLog() { return termtest::ReadHostFile(pl_run_dir() + "/log/Dorvane.log"); }

// The program's windows, for a failure's message.
std::string Windows() {
  std::vector<PlWindowInfo> windows;
  pl_ws_list_windows(&windows);
  std::string out;
  for (const PlWindowInfo& w : windows) {
    if (w.className != CL_WND_CLASS) continue;
    out += std::to_string(w.rect.left) + "," + std::to_string(w.rect.top) + " " +
           std::to_string(w.rect.right - w.rect.left) + "x" + std::to_string(w.rect.bottom - w.rect.top) +
           (w.visible ? " visible" : " hidden") + (w.foreground ? " foreground\n" : "\n");
  }
  return out;
}

// How many of the program's dialogs are on the screen.
int Shown() {
  std::vector<PlWindowInfo> windows;
  pl_ws_list_windows(&windows);
  int n = 0;
  for (const PlWindowInfo& w : windows) n += w.className == CL_WND_CLASS && w.visible;
  return n;
}

bool Logged(const std::string& line) { return DorvaneLog().find(line) != std::string::npos; }

class DorvaneTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DorvaneRegisterResources();
    ASSERT_NO_FATAL_FAILURE(BootRestrictedTerminal());
    Tool("datacall connect");
    Tool("gps fix 37.5 127.0");
    // The Launcher's home screen, then its hidden self-diagnosis sequence.
    ASSERT_TRUE(Eventually([] { return TitledWindow(L"LAUNCHER"); }));
    // The call program comes up over everything once, on its own timer:
    // once it is up, nothing covers the menu that the sequence brings.
    ASSERT_TRUE(Eventually([] { return TitledWindow(L"Tambor"); }));
    // The sequence has a time limit between its taps: on a loaded machine a
    // try can lapse, so home is brought back and the sequence tapped again
    // until Dorvane is up.
    auto up = [] { return Logged("BOOL CDorvaneDlg::OnInitDialog()\n") && TopDialog(); };
    for (int attempt = 0; attempt < 3 && !up(); ++attempt) {
      Tool("send title Launcher 0x52C 106 0");
      ASSERT_TRUE(Eventually([] {
        bool fg = false;
        return TitledWindow(L"LAUNCHER", &fg) && fg;
      }));
      for (auto [x, y] : {std::pair{45, 45}, {45, 435}, {755, 435}})
        Tool("tap " + std::to_string(x) + " " + std::to_string(y));
      Eventually(up, 20);
    }
    ASSERT_TRUE(up()) << DorvaneLog();
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(DorvaneTerminal, StartedByTheHiddenSequenceAtFullScreen) {
  RECT r{};
  ASSERT_NE(TopDialog(&r), nullptr);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 480);
}

TEST_F(DorvaneTerminal, AutomaticDiagnosisRunsToItsReport) {
  TapControl(IDD_DORVANE_DIALOG, IDC_AUTO);
  // The modem page runs its call and data tests, the GPS page follows,
  // passes on the fix and closes: the automatic page holds the report.
  ASSERT_TRUE(Eventually([] { return Logged("GPS report 1: GPS 정상 동작\n"); }, 120)) << DorvaneLog() << Windows();
  std::string log = DorvaneLog();
  EXPECT_NE(log.find("\tDS_CONNECT\n"), std::string::npos) << log;
  EXPECT_NE(log.find("WM_KORVEX_RASCONNECT : wParam 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("IsProgram(TRUE)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("else if (WM_USER_SOCKET_ERROR == message)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("modem report 1: "), std::string::npos) << log;
  EXPECT_NE(log.find("modem report 3: \n"), std::string::npos) << log;
  // The GPS page closes itself 5 s after its report; the automatic page's
  // back button then leads to the menu.
  ASSERT_TRUE(Eventually([] { return Shown() == 2; })) << Windows();
  TapControl(IDD_SELF, IDC_SELF_BACK);
  EXPECT_TRUE(Eventually([] { return Shown() == 1; })) << Windows();
}

TEST_F(DorvaneTerminal, VersionPageListsTheInstalledPrograms) {
  TapControl(IDD_DORVANE_DIALOG, IDC_VERSION);
  const std::string list =
      "Agent : 1.0\r\nLintor : 1.0\r\nGimblet : 1.0\r\nLauncher : 1.0\r\nTrellin : 1.0\r\n"
      "Dorvane : 1.0\r\nDMB : 1.0\r\nPravik Tool : 1.30\r\nQuaddle : 1.31\r\n";
  EXPECT_TRUE(Eventually([&] { return Logged(list); })) << DorvaneLog() << Windows();
  TapControl(IDD_SWVERSION, IDC_VER_BACK);
  EXPECT_TRUE(Eventually([] { return Shown() == 1; })) << Windows();
}

// The GPS page's cold test against the Agent and the emulated receiver,
// which holds a fix (the control tool's) and needs 30 s after a cold start
// for its next: what the page's ticks read (MiddleWare's fix) is no fix from
// the restart until the receiver's new fix, never the fix from before.
TEST_F(DorvaneTerminal, GpsColdTestWaitsForTheReceiversNewFix) {
  ASSERT_TRUE(Eventually([] {
    GpsPosition p{};
    return GetGpsData(&p) && p.counter[1] != 0;
  }));
  TapControl(IDD_DORVANE_DIALOG, IDC_GPS_PAGE);
  ASSERT_TRUE(Eventually([] { return Shown() == 2; })) << Windows();
  TapControl(IDD_GPS, IDC_GPS_COLD);
  // From the Agent's report of the restart (the position cleared) ...
  ASSERT_TRUE(Eventually([] {
    GpsPosition p{};
    return GetGpsData(&p) && p.latitude == 0.0 && p.longitude == 0.0;
  })) << DorvaneLog();
  // ... for 20 terminal seconds, every read finds no fix ...
  const uint64_t until = pl_clock_now_ms() + 20000;
  int reads = 0;
  while (pl_clock_now_ms() < until) {
    GpsPosition p{};
    ASSERT_EQ(GetGpsData(&p), 1);
    ASSERT_EQ(p.valid, 0) << "read " << reads;
    ASSERT_EQ(p.counter[1], 0) << "read " << reads;
    reads++;
    Sleep(100);
  }
  // ... until the receiver's new fix, on which the test passes and the
  // page's buttons work again: back to the menu.
  ASSERT_TRUE(Eventually([] {
    GpsPosition p{};
    return GetGpsData(&p) && p.counter[1] != 0 && p.latitude > 37.0;
  }));
  ASSERT_TRUE(Eventually([] {
    TapControl(IDD_GPS, IDC_GPS_BACK);
    return Eventually([] { return Shown() == 1; }, 2);
  })) << Windows();
}

// ---- the tool buttons -------------------------------------------------------------

std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The process of the terminal running the program file exe (any case), 0
// when none runs.
DWORD ProgramPid(const std::string& exe) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  DWORD pid = 0;
  for (BOOL more = Process32First(snap, &e); more && !pid; more = Process32Next(snap, &e))
    if (_wcsicmp(e.szExeFile, Widened(exe).c_str()) == 0) pid = e.th32ProcessID;
  CloseToolhelp32Snapshot(snap);
  return pid;
}

// The process of the foreground window (0 when none) and its title.
DWORD ForegroundProcess(std::wstring* title = nullptr) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return 0;
  for (const PlWindowInfo& w : windows) {
    if (!w.foreground) continue;
    if (title) *title = w.title;
    return w.pid;
  }
  return 0;
}

// Dorvane's menu, alone of its dialogs on the screen, is in front.
bool MenuInFront() {
  DWORD pid = ProgramPid("Dorvane.exe");
  return pid && ForegroundProcess() == pid && Shown() == 1;
}

// The supervisor's status lists the program among the running ones.
bool StatusLists(const std::string& exe) {
  return termtest::RunTool("status").out.find("  " + exe + "\n") != std::string::npos;
}

std::string Status() { return termtest::RunTool("status").out; }

// Quaddle and the outside task tool and registry editor: a tap starts the
// program from the programs folder's "FILES", which comes to the front; it
// closes again and the menu is in front.
TEST_F(DorvaneTerminal, ToolButtonsStartTheirProgramsWhichCloseAgain) {
  const struct {
    int button;
    std::string exe;
    std::string title;
    std::string close;  // the control tool's command that closes it
  } tools[] = {
      // The close box at the right end of Quaddle's caption bar (its dialog
      // sits at the top left, 795 pixels wide).
      {IDC_QUADDLE, "quaddle.exe", "Quaddle(1.31)", "tap 783 12"},
      // The stand-ins' close box, top right.
      {IDC_TASKMGR, "Fossick.exe", "Task Manager", "tap 772 24"},
      {IDC_REGEDIT, "regedit.exe", "Registry Editor", "tap 772 24"},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.exe);
    ASSERT_TRUE(Eventually(MenuInFront)) << Status();
    TapControl(IDD_DORVANE_DIALOG, t.button);
    ASSERT_TRUE(Eventually([&] {
      std::wstring title;
      DWORD pid = ProgramPid(t.exe);
      return pid && ForegroundProcess(&title) == pid && title == Widened(t.title);
    })) << Status();
    EXPECT_TRUE(StatusLists(t.exe)) << Status();
    Tool(t.close);
    EXPECT_TRUE(Eventually([&] { return !ProgramPid(t.exe) && MenuInFront(); })) << Status();
  }
}

// "NAM" starts Pravik in front of the menu; its "종료" ends it and the menu
// is in front again.
TEST_F(DorvaneTerminal, NamStartsPravikWhoseExitLeadsBackToTheMenu) {
  ASSERT_TRUE(Eventually(MenuInFront)) << Status();
  TapControl(IDD_DORVANE_DIALOG, IDC_NAM);
  ASSERT_TRUE(Eventually([] {
    DWORD pid = ProgramPid("Pravik.exe");
    return pid && ForegroundProcess() == pid && Shown() == 2;
  })) << Status();
  EXPECT_TRUE(StatusLists("Pravik.exe")) << Status();
  // Pravik's dialog has the menu's template number: its own table places
  // the tap on "종료".
  PravikRegisterResources();
  TapControl(IDD_PRAVIK_DIALOG, IDC_EXIT);
  DorvaneRegisterResources();
  EXPECT_TRUE(Eventually([] { return !ProgramPid("Pravik.exe") && MenuInFront(); })) << Status();
}

// How many processes of the terminal run the program file exe (any case).
int ProgramCopies(const std::string& exe) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e))
    n += _wcsicmp(e.szExeFile, Widened(exe).c_str()) == 0;
  CloseToolhelp32Snapshot(snap);
  return n;
}

// With the self-diagnosis running, the home screen's SETUP entry and the
// hidden sequence each bring its menu to the front: one copy runs.
TEST_F(DorvaneTerminal, SetupEntryAndSequenceBringTheRunningMenuToTheFront) {
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Eventually(MenuInFront)) << Status();
    // Tapped again should a loaded machine let the taps reach the Launcher
    // before it is in front.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || !MenuInFront()); attempt++) {
      Tool("send title Launcher 0x52C 106 0");
      ASSERT_TRUE(Eventually([] { return Foreground(L"LAUNCHER"); }));
      if (round == 0) {
        Tool("tap 720 245");  // SETUP
      } else {
        for (auto [x, y] : {std::pair{45, 45}, {45, 435}, {755, 435}})
          Tool("tap " + std::to_string(x) + " " + std::to_string(y));
      }
      Eventually(MenuInFront, 20);
    }
    EXPECT_TRUE(MenuInFront()) << Status();
    EXPECT_EQ(ProgramCopies("Dorvane.exe"), 1) << Status();
  }
}

}  // namespace
