// The emulated terminal driven as its users drive it, with the Launcher and
// the Agent on a scaled clock (ten terminal seconds a host second): the
// control tool's peripheral commands reaching the programs, the way home
// from the navigation program, a killed program seen and restarted, a second
// run attaching, and the ignition's power-down told where run waits.
#include <windows.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "scratch_root.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"
#include "sim_tuner.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

// The data-call states and the MiddleWare's broadcast codes sent to the
// test's client window.
std::vector<WPARAM> g_dataStates;
std::vector<WPARAM> g_broadcasts;
UINT g_rasMsg = 0;
UINT g_broadcastMsg = 0;

LRESULT CALLBACK ClientProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_rasMsg && msg == g_rasMsg) g_dataStates.push_back(wp);
  if (g_broadcastMsg && msg == g_broadcastMsg) g_broadcasts.push_back(wp);
  return DefWindowProc(h, msg, wp, lp);
}

bool BroadcastSeen(WPARAM code) {
  return std::find(g_broadcasts.begin(), g_broadcasts.end(), code) != g_broadcasts.end();
}

class DrivenTerminal : public ::testing::Test {
 protected:
  static inline HWND window = nullptr;
  static inline int client = 0;

  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(BootRestrictedTerminal());
    g_rasMsg = RegisterWindowMessage(msg::kKorvexRasConnect);
    g_broadcastMsg = RegisterWindowMessage(msg::kKorvexBroadcast);
    WNDCLASS wc = {};
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = L"DriveTestClient";
    RegisterClass(&wc);
    window =
        CreateWindowEx(0, L"DriveTestClient", L"DriveTestClient", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    client = RegisterClient(window);
    ASSERT_GT(client, 0);
    ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  }
  static void TearDownTestSuite() {
    if (window) DestroyWindow(window);
    termtest::RunTool("stop");
  }
};

TEST_F(DrivenTerminal, HomeAndTheStandInsHomeButtonsBringTheHomeScreenBack) {
  // 30 s after boot the call program covers the home screen.
  ASSERT_TRUE(Eventually([] { return ForegroundClass() == L"Tambor"; }));
  Tool("home");
  EXPECT_TRUE(Eventually([] { return ForegroundClass() == L"LAUNCHER"; }));

  // The card's navigation program is not in the image; the test puts its file there.
  CreateDirectory(L"\\SDMMC\\Krovast_Vemo", nullptr);
  CreateDirectory(L"\\SDMMC\\Krovast_Vemo\\Bin", nullptr);
  CloseHandle(
      CreateFile(L"\\SDMMC\\Krovast_Vemo\\Bin\\Vemo.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const struct {
    const char* program;
    const wchar_t* cls;
    const char* log;
  } standins[] = {{"Zorkel", L"Plovan_ipc", "Zorkel"},
                  {"\\SDMMC\\Krovast_Vemo\\Bin\\Vemo.exe", L"Vemo", "Vemo"},
                  {"Tambor", L"Tambor", "Tambor"}};
  for (const auto& n : standins) {
    // The stand-in logs its start once its windows, the button among them, are made.
    auto starts = [&] {
      std::string log = termtest::ReadHostFile(pl_run_dir() + "/standins/" + n.log + ".log");
      size_t count = 0;
      for (size_t at = log.find("started "); at != std::string::npos; at = log.find("started ", at + 1)) ++count;
      return count;
    };
    // The Launcher's own start timers may bring another program over the
    // stand-in at any moment of the boot's first seconds: a tap that met
    // that program is made again on the stand-in.
    bool home = false;
    for (int attempt = 0; attempt < 3 && !home; ++attempt) {
      size_t before = starts();
      Tool(std::string("restart '") + n.program + "'");
      if (!Eventually([&] { return starts() > before && ForegroundClass() == n.cls; })) continue;
      Tool("tap 734 40");  // the HOME button
      home = Eventually([] { return ForegroundClass() == L"LAUNCHER"; });
    }
    EXPECT_TRUE(home) << n.program << "\n" << termtest::RunTool("status").out;
  }
}

TEST_F(DrivenTerminal, ShortMessageTypedWithModemSmsReachesAMiddleWareClient) {
  Tool("modem sms 01099998888 안녕하세요 기사님");
  char number[16] = {0}, text[81] = {0};
  ASSERT_TRUE(Eventually([&] { return MessageRead(client, number, text) >= 0; }));
  EXPECT_STREQ(number, "01099998888");
  // Delivered in the terminal's code page, as the network delivers it.
  wchar_t wide[81] = {0};
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 81);
  EXPECT_EQ(std::wstring(wide), L"안녕하세요 기사님");
}

// The call program's stand-in shows the network's calls and messages where
// a user looks: on its screen, as its log tells.
TEST_F(DrivenTerminal, CallProgramStandInShowsCallsAndMessages) {
  if (!Window(L"Tambor")) Tool("restart Tambor");
  ASSERT_TRUE(Eventually([] { return Window(L"Tambor"); }));
  // Each command, then the event it shows, logged after the event before it.
  // (A call left ringing on the fast clock may end before the hangup comes:
  // the end shows once either way.)
  const struct {
    const char* command;
    const char* shows;
  } steps[] = {
      {"modem ring 01012345678", "incoming call from 01012345678"},
      {"modem hangup", "call ended"},
      {"modem sms 01099998888 hello", "a short message arrived"},
  };
  size_t from = StandinLog("Tambor").size();
  for (const auto& step : steps) {
    Tool(step.command);
    std::string want = std::string("shows: ") + step.shows + "\n";
    size_t at = std::string::npos;
    EXPECT_TRUE(Eventually([&] { return (at = StandinLog("Tambor").find(want, from)) != std::string::npos; }))
        << step.command << "\n"
        << StandinLog("Tambor").substr(from);
    if (at != std::string::npos) from = at + want.size();
  }
  char number[16] = {0}, text[81] = {0};
  EXPECT_TRUE(Eventually([&] { return MessageRead(client, number, text) >= 0; }));  // read: none left for others
}

TEST_F(DrivenTerminal, ModemCommandsTakeOnlyWellFormedInput) {
  const struct {
    const char* args;
    int code;
  } cases[] = {
      {"modem ring 01012345678", 0},
      {"modem hangup", 0},
      {"modem signal -70 -5", 0},
      {"modem service on", 0},
      {"modem ring 010-1234", 2},
      {"modem signal strong -5", 2},
      {"modem signal -70", 2},
      {"modem service maybe", 2},
      {"modem sms 0101 ", 2},
      {"modem dial 0101", 2},
      {"modem", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(termtest::RunTool(c.args).code, c.code) << c.args;
  // More than the 96 bytes a message carries is refused, not cut.
  termtest::ToolResult longText = termtest::RunTool("modem sms 0101 " + std::string(97, 'x'));
  EXPECT_EQ(longText.code, 2);
  EXPECT_NE(longText.out.find("97 bytes"), std::string::npos) << longText.out;
}

TEST_F(DrivenTerminal, GpsFixReachesTheAgentsPositionAndNoFixTakesItAway) {
  Tool("gps fix 35.1796 129.0756 12 180");
  EXPECT_TRUE(Eventually([] {
    GpsPosition p = {};
    return GetGpsData(&p) && p.valid && std::fabs(p.latitude - 35.1796) < 1e-4 &&
           std::fabs(p.longitude - 129.0756) < 1e-4 && std::fabs(p.speed - 12) < 0.1;
  }));
  Tool("gps nofix");
  EXPECT_TRUE(Eventually([] {
    GpsPosition p = {};
    return GetGpsData(&p) && !p.valid;
  }));
  const char* bad[] = {"gps fix 91 0", "gps fix 35 east", "gps fix 35 129 12", "gps replay", "gps lost"};
  for (const char* args : bad) EXPECT_EQ(termtest::RunTool(args).code, 2) << args;
  EXPECT_EQ(termtest::RunTool("gps replay no-such-file.nmea").code, 1);
}

bool DataStateSeen(WPARAM state) {
  for (WPARAM s : g_dataStates)
    if (s == state) return true;
  return false;
}

TEST_F(DrivenTerminal, DatacallBusyMakesTheNextDialBusy) {
  // A busy network: the dial ends down without connecting.
  Tool("datacall busy");
  g_dataStates.clear();
  ASSERT_NE(DataConnect(client), 0);
  EXPECT_TRUE(Eventually([] { return DataStateSeen(msg::kDataDown); }));
  EXPECT_FALSE(DataStateSeen(msg::kDataConnected));
  // Back to a network that answers: the next dial connects.
  Tool("datacall connect");
  g_dataStates.clear();
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  ASSERT_NE(DataConnect(client), 0);
  EXPECT_TRUE(Eventually([] { return DataStateSeen(msg::kDataConnected); }));
  ASSERT_NE(DataDisconnect(client), 0);
  EXPECT_TRUE(Eventually([] { return DataStateSeen(msg::kDataDown); }));
  EXPECT_EQ(termtest::RunTool("datacall maybe").code, 2);

  // Busy again, then normal: no outcome is forced any more, the modem
  // answers and the next dial connects.
  Tool("datacall busy");
  std::string said = Tool("datacall normal");
  EXPECT_NE(said.find("as the modem answers"), std::string::npos) << said;
  EXPECT_NE(access((pl_root_dir() + "/config/datacall").c_str(), F_OK), 0);
  g_dataStates.clear();
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  ASSERT_NE(DataConnect(client), 0);
  EXPECT_TRUE(Eventually([] { return DataStateSeen(msg::kDataConnected) || DataStateSeen(msg::kDataDown); }));
  EXPECT_TRUE(DataStateSeen(msg::kDataConnected));
  ASSERT_NE(DataDisconnect(client), 0);
  EXPECT_TRUE(Eventually([] { return DataStateSeen(msg::kDataDown); }));
}

// Each peripheral change shows in the status with the command that undoes
// it, and the undo brings the normal state back, row by row (also to the
// data call the modem decides: out of service, it fails).
TEST_F(DrivenTerminal, StatusShowsEachPeripheralAndEveryChangeUndoes) {
  auto status = [] { return termtest::RunTool("status").out; };
  const struct {
    const char* change;
    const char* shows;
    const char* undo;
    const char* normal;
  } cases[] = {
      {"modem signal -95 -12",
       "  modem            signal -95 dBm, Ec/Io -12 dB (terminal modem signal normal), in service",
       "modem signal normal", "  modem            signal -75 dBm, Ec/Io -6 dB, in service\n"},
      {"modem service off", "no service (terminal modem service on)\n  GPS", "modem service on",
       "  modem            signal -75 dBm, Ec/Io -6 dB, in service\n"},
      {"modem service off", "  next data call   as the modem answers: fails, no service\n", "modem service on",
       "  next data call   as the modem answers: connects\n"},
      {"modem off", "  modem            powered off (terminal modem on)\n", "modem on",
       "  modem            signal -75 dBm, Ec/Io -6 dB, in service\n"},
      {"gps fix 35.1796 129.0756 12 180", "  GPS              fix 35.179600 129.075600, 12.0 knots, course 180.0",
       "gps normal", "  GPS              as config/gps sets (replay=config/gps.nmea)\n"},
      {"gps nofix", "  GPS              no fix (terminal gps normal", "gps normal",
       "  GPS              as config/gps sets (replay=config/gps.nmea)\n"},
      {"tuner signal weak", "  tuner            reception weak (terminal tuner signal normal)", "tuner signal normal",
       "  tuner            reception as the TV scenario plays"},
      {"tuner stall on", ", stream stalled (terminal tuner stall off)", "tuner stall off",
       "  tuner            reception as the TV scenario plays, stream flowing"},
      {"datacall busy", "  next data call   busy, kept in config/datacall (terminal datacall normal)\n",
       "datacall normal", "  next data call   as the modem answers: connects\n"},
  };
  // Polled: "modem on" starts the modem afresh, and it reads as off until
  // its line is back.
  std::string said;
  auto shows = [&](const char* text) {
    return Eventually([&] { return (said = status()).find(text) != std::string::npos; });
  };
  for (const auto& c : cases) {
    Tool(c.change);
    EXPECT_TRUE(shows(c.shows)) << c.change << "\n" << said;
    Tool(c.undo);
    EXPECT_TRUE(shows(c.normal)) << c.undo << "\n" << said;
  }
}

// Without service the terminal finds none wherever it looks: the home
// screen's antenna (the call program's status record to the Launcher) falls
// to no signal, the readings the self-diagnosis modem page shows say no
// signal and, once the Agent has given up on the modem, no service; a call
// (the page's call test) ends without connecting, a message is not sent,
// and the network's calls do not reach the terminal. With service back all
// of it is as before.
TEST_F(DrivenTerminal, WithoutServiceTheTerminalSeesNoServiceAnywhere) {
  const std::string launcherLog = pl_run_dir() + "/log/Launcher.log";
  size_t from = termtest::ReadHostFile(launcherLog).size();
  auto antenna = [&](const char* record) {
    return Eventually([&] { return termtest::ReadHostFile(launcherLog).find(record, from) != std::string::npos; });
  };
  std::string said = Tool("modem service off");
  EXPECT_NE(said.find("no service"), std::string::npos) << said;
  EXPECT_TRUE(antenna("WM_CDMA_STATUS_RSP  -128.000000, -31.000000")) << termtest::ReadHostFile(launcherLog);
  EXPECT_TRUE(Eventually([] { return ModemRssi() == -128 && ModemEcIo() == -31; }));

  // Three empty signal answers: the Agent power-cycles the modem, and the
  // page's status then reads "not registered". (Waited for first: a reset
  // empties the Agent's command queue, and a request queued just before it
  // would get no answer.)
  EXPECT_TRUE(Eventually([] { return ModemStatus() == 0; }));
  g_broadcasts.clear();
  ASSERT_NE(Dial(client, "01012345678"), 0);
  // Ended by the modem (no carrier), or refused while the Agent resets it.
  EXPECT_TRUE(Eventually([] { return BroadcastSeen(msg::kDsNoCarrier) || BroadcastSeen(0x106); }));
  ASSERT_NE(MessageSend(client, "01099998888", "no service"), 0);
  EXPECT_TRUE(Eventually([] { return BroadcastSeen(0x202); }));
  EXPECT_FALSE(BroadcastSeen(msg::kDsConnect));
  EXPECT_FALSE(BroadcastSeen(0x200));
  // The power cycle takes the modem away for its reset time (a few terminal
  // seconds, a fraction of a second here): the ring is made once it is back,
  // still without service.
  EXPECT_TRUE(Eventually([] { return Tool("status").find("powered off") == std::string::npos; }));
  termtest::ToolResult ring = termtest::RunTool("modem ring 01012345678");
  EXPECT_EQ(ring.code, 1) << ring.out;
  EXPECT_NE(ring.out.find("no service"), std::string::npos) << ring.out;

  from = termtest::ReadHostFile(launcherLog).size();
  Tool("modem service on");
  EXPECT_TRUE(antenna("WM_CDMA_STATUS_RSP  -75.000000, -6.000000")) << termtest::ReadHostFile(launcherLog);
  EXPECT_TRUE(Eventually([] { return ModemRssi() == -75 && ModemStatus() == 1; }));
  g_broadcasts.clear();
  ASSERT_NE(Dial(client, "01012345678"), 0);
  EXPECT_TRUE(Eventually([] { return BroadcastSeen(msg::kDsConnect); }));
  // The status shows the call until the other side hangs up.
  const char* up = ", a call with 01012345678 is up (terminal modem hangup ends it)\n";
  EXPECT_TRUE(Eventually([&] { return (said = termtest::RunTool("status").out).find(up) != std::string::npos; }))
      << said;
  g_broadcasts.clear();
  said = Tool("modem hangup");
  EXPECT_EQ(said, "the other side hung up: the call ended\n");
  EXPECT_TRUE(Eventually([] { return BroadcastSeen(msg::kDsNoCarrier); }));
  EXPECT_EQ(termtest::RunTool("status").out.find(up), std::string::npos);
  said = Tool("modem hangup");  // nothing left to end: said, and no failure
  EXPECT_NE(said.find("nothing to end"), std::string::npos) << said;
}

// A stalled stream and noise, from the control tool into the tuned
// service's TS ring.
TEST_F(DrivenTerminal, TunerStallAndNoiseReachTheStream) {
  SimTuner tuner;
  ASSERT_TRUE(tuner.LoadScenario("ensemble 181280|KBS\nservice Radio|1|0x1113|128|0\n"));
  NxSetChannelRequest tune{};
  tune.frequency = 181280;
  tune.sid = 0x1113;
  DWORD n = 0;
  ASSERT_TRUE(tuner.IoControl(nullptr, IOCTL_NX_SET_CHANNEL, &tune, sizeof tune, nullptr, 0, &n));
  // The tuner takes the tool's statements at its next RF poll.
  auto poll = [&] {
    NxRfInfo rf{};
    EXPECT_TRUE(tuner.IoControl(nullptr, IOCTL_NX_GET_RF_INFO, nullptr, 0, &rf, sizeof rf, &n));
  };
  std::vector<uint8_t> ring((size_t)NX_TS_RING_UNITS * NX_TS_UNIT_BYTES);
  auto read = [&] {
    DWORD got = 0;
    EXPECT_TRUE(tuner.IoControl(nullptr, IOCTL_NX_TS_READ, nullptr, 0, ring.data(), (DWORD)ring.size(), &got));
    return (size_t)got;
  };
  Tool("tuner stall on");
  poll();
  read();  // what came before the stall
  Tool("tuner noise 1000");
  poll();
  EXPECT_EQ(read(), 1000u);  // the noise, and nothing of the stalled stream
  Tool("tuner stall off");
  poll();
  EXPECT_TRUE(Eventually([&] { return read() >= 188 && ring[0] == 0x47; }));
  for (const char* wrong : {"tuner stall maybe", "tuner stall", "tuner noise 0", "tuner noise 673793",
                            "tuner noise 1.5", "tuner noise many"})
    EXPECT_EQ(termtest::RunTool(wrong).code, 2) << wrong;
}

TEST_F(DrivenTerminal, KilledLauncherShowsAsEndedAndRestartBringsItBack) {
  HWND launcher = FindWindow(nullptr, L"Launcher");
  ASSERT_NE(launcher, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(launcher, &pid);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  std::string ended = "\\ResidentFlash\\Programs\\Launcher.exe pid " + std::to_string(pid) + " ended: signal 9";
  EXPECT_TRUE(Eventually([&] { return termtest::RunTool("status").out.find(ended) != std::string::npos; }));
  EXPECT_NE(termtest::ReadHostFile(pl_run_dir() + "/log/terminal.log").find(ended), std::string::npos);
  // Its message socket goes with it.
  EXPECT_TRUE(Eventually([&] { return access((pl_run_dir() + "/prog-" + std::to_string(pid)).c_str(), F_OK) != 0; }));

  Tool("restart Launcher");
  EXPECT_TRUE(Eventually([] { return FindWindow(nullptr, L"Launcher") != nullptr; }));
  EXPECT_EQ(termtest::RunTool("restart NoSuchProgram").code, 1);
}

TEST_F(DrivenTerminal, SecondRunAttachesAndLeavesTheTerminalRunning) {
  std::string shot = pl_root_dir() + "/attached.png";
  std::string out = Tool("run --once --no-view --screenshot " + shot);
  EXPECT_NE(out.find("already running"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndetached; the terminal runs on (terminal stop stops it)\n"), std::string::npos) << out;
  EXPECT_EQ(access(shot.c_str(), F_OK), 0);
  EXPECT_EQ(termtest::RunTool("status").code, 0);
}

// Last: it ends the terminal.
TEST_F(DrivenTerminal, IgnitionOffPowerDownIsToldWhereRunWaits) {
  std::string cmd = std::string(getenv("TERMINAL_BIN")) + "/terminal run --no-view 2>&1";
  FILE* run = popen(cmd.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string out;
  char line[256];
  // The run attaches, then waits; 50 terminal seconds after the ignition
  // goes off the Agent powers the terminal down.
  ASSERT_TRUE(std::fgets(line, sizeof line, run));
  out += line;
  Tool("ignition off");
  while (std::fgets(line, sizeof line, run)) out += line;
  int status = pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("terminal powered down (ignition off)\n"), std::string::npos) << out;
  EXPECT_EQ(termtest::RunTool("status").code, 3);
}

}  // namespace
