// The Agent in the emulated terminal on a scaled clock (ten terminal
// seconds a host second): boot, a short message and a call from the modem
// simulator reaching a MiddleWare client window, a data call, and the
// ignition: back on within 50 s, then off for good and the full power-down,
// and a message that came in during a power-down read after the next boot.
#include <windows.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "peer_spawn.h"
#include "pl_platform.h"
#include "pl_ras.h"
#include "pl_terminal_devices.h"
#include "pl_winserver.h"
#include "scratch_root.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

// MiddleWare's clients are terminal programs: the MiddleWare test client
// "mw_peer" in its listening form logs every broadcast (B), data-call state
// (R) and WM_COPYDATA record (C) it receives. Its log is flushed on a marker
// broadcast (error 0xFFFF), which the test sends through MiddleWare itself.
pid_t g_peer = -1;
const char* kPeerTag = "AGT";

std::string PeerLog() {
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, L"MwPeerDone-AGT");
  ResetEvent(done);
  NotifyError(msg::kError, 0xFFFF);
  WaitForSingleObject(done, 5000);
  CloseHandle(done);
  return termtest::ReadHostFile(pl_run_dir() + "/" + kPeerTag + ".log");
}

// Waits (up to 30 s host) until the client's log satisfies holds.
bool PeerLogHolds(const std::function<bool(const std::string&)>& holds) {
  for (int i = 0; i < 60; ++i) {
    if (holds(PeerLog())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

// Waits (up to 30 s host) until the client's log holds every line.
bool PeerGot(std::initializer_list<const char*> lines) {
  return PeerLogHolds([&](const std::string& log) {
    for (const char* l : lines)
      if (log.find(std::string(l) + "\n") == std::string::npos) return false;
    return true;
  });
}

std::string Status() { return termtest::ReadHostFile(pl_run_dir() + "/terminal.status"); }

class AgentTerminal : public ::testing::Test {
 protected:
  static inline HWND window = nullptr;
  static inline int handle = 0;

  static void SetUpTestSuite() {
    ASSERT_TRUE(scratch::reset());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"MwPeerReady");
    g_peer = testpeer::spawn("mw_peer", {"listen", kPeerTag});
    ASSERT_GT(g_peer, 0);
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);  // a generous bound: a loaded machine
    CloseHandle(ready);
    // The test's own client, for its data-call requests.
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"AgentTestClient";
    RegisterClass(&wc);
    window =
        CreateWindowEx(0, L"AgentTestClient", L"AgentTestClient", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    handle = RegisterClient(window);
    ASSERT_GT(handle, 0);
  }
  static void TearDownTestSuite() {
    if (window) DestroyWindow(window);
    if (g_peer > 0) testpeer::kill_and_reap(g_peer);
    termtest::RunTool("stop");
  }
};

TEST_F(AgentTerminal, BootsWithTheAgentAndItsModemComesIntoService) {
  ASSERT_TRUE(Eventually([] { return FindWindow(L"AGENT", L"Agent") != nullptr; }));
  EXPECT_FALSE(IsWindowVisible(FindWindow(L"AGENT", L"Agent")));
  EXPECT_TRUE(Eventually([] { return ModemStatus() == 1 && std::string(ManufactureSerialNumber()) != ""; }));
  // The receiver's fixes reach MiddleWare.
  EXPECT_TRUE(Eventually([] {
    GpsPosition p = {};
    return GetGpsData(&p) && p.counter[0] > 0;
  }));
}

TEST_F(AgentTerminal, IncomingShortMessageReachesTheClientAndIsRead) {
  ASSERT_EQ(Sim("sms 01099998888 meet at gate 3").rfind("OK", 0), 0u);
  ASSERT_TRUE(PeerGot({"B 0x203 0"})) << PeerLog();
  ASSERT_EQ(testpeer::run("mw_peer", {"read"}), 0);
  EXPECT_EQ(termtest::ReadHostFile(pl_run_dir() + "/read.log"), "0|01099998888|meet at gate 3\n-1||\n");
}

TEST_F(AgentTerminal, IncomingCallIsBroadcastWithTheCallerNumber) {
  ASSERT_EQ(Sim("ring 01012345678"), "OK");
  EXPECT_TRUE(PeerGot({"B 0x102 0", "C 0x505  01012345678"})) << PeerLog();
  ASSERT_EQ(Sim("nocarrier"), "OK");
  EXPECT_TRUE(PeerGot({"B 0x103 0"})) << PeerLog();
}

// A position line ("C 0x506 LAT LON") in the client's log that lies on the
// simulated receiver's drive (north-east from 37.5665, 126.9780 for 30 s;
// which fix comes first depends on when the client asked).
bool PeerGotAPositionOfTheDrive() {
  return PeerLogHolds([](const std::string& text) {
    std::istringstream log(text);
    for (std::string line; std::getline(log, line);) {
      double lat = 0, lon = 0;
      if (sscanf(line.c_str(), "C 0x506 %lf %lf", &lat, &lon) == 2 && lat >= 37.566 && lat <= 37.568 &&
          lon >= 126.978 && lon <= 126.983)
        return true;
    }
    return false;
  });
}

TEST_F(AgentTerminal, PositionsReachTheClientThatAskedForThem) {
  EXPECT_TRUE(PeerGotAPositionOfTheDrive()) << PeerLog();
}

TEST_F(AgentTerminal, DataCallConnectsAndIsReportedThenHangsUp) {
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  ASSERT_NE(DataConnect(handle), 0);
  ASSERT_TRUE(PeerGot({"R 1"})) << PeerLog();
  ASSERT_NE(DataDisconnect(handle), 0);
  EXPECT_TRUE(PeerGot({"R 2", "R 0"})) << PeerLog();
}

// Reads the client's messages (MessageRead, through the test client) until
// one from number with text is among them.
bool ClientReads(const std::string& number, const std::string& text) {
  std::string read;
  bool found = Eventually([&] {
    if (testpeer::run("mw_peer", {"read"}) != 0) return false;
    read += termtest::ReadHostFile(pl_run_dir() + "/read.log");
    return read.find("|" + number + "|" + text + "\n") != std::string::npos;
  });
  if (!found) ADD_FAILURE() << "read so far:\n" << read;
  return found;
}

// A modem simulator that was killed is started again by the control tool,
// and the Agent takes the new modem into service: a message reaches the
// client again.
TEST_F(AgentTerminal, KilledModemRestartedByTheControlToolServesTheAgentAgain) {
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  std::string log = termtest::ReadHostFile(pl_run_dir() + "/log/terminal.log");
  size_t at = log.rfind(" modem simulator pid ");
  ASSERT_NE(at, std::string::npos) << log;
  int modem = std::atoi(log.c_str() + at + 21);
  ASSERT_EQ(kill(modem, SIGKILL), 0);
  std::string ended = "modem simulator pid " + std::to_string(modem) + " ended: signal 9 (SIGKILL)";
  EXPECT_TRUE(Eventually([&] { return termtest::RunTool("status").out.find(ended) != std::string::npos; }));

  termtest::ToolResult restart = termtest::RunTool("restart modem");
  ASSERT_EQ(restart.code, 0) << restart.out;
  ASSERT_EQ(Sim("sms 01033334444 after the restart").rfind("OK", 0), 0u);
  EXPECT_TRUE(ClientReads("01033334444", "after the restart"));
}

bool VemoGot(const std::string& line) {
  return Eventually([&] { return StandinLog("Vemo").find(line) != std::string::npos; });
}

// Counts of one line in the client's log.
size_t PeerCount(const std::string& line) {
  std::string log = PeerLog();
  size_t n = 0;
  for (size_t at = log.find(line + "\n"); at != std::string::npos; at = log.find(line + "\n", at + 1)) ++n;
  return n;
}

TEST_F(AgentTerminal, ThirdFailedDialInGoodSignalPowerCyclesTheModem) {
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_FAIL, 0, 0));
  size_t resets = PeerCount("B 0x400 1034");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
    size_t downs = PeerCount("R 0");
    ASSERT_NE(DataConnect(handle), 0);
    ASSERT_TRUE(Eventually([&] { return PeerCount("R 0") > downs; })) << i;
    if (i < 3) {
      EXPECT_EQ(PeerCount("B 0x400 1034"), resets) << i;
    }
  }
  EXPECT_TRUE(Eventually([&] { return PeerCount("B 0x400 1034") > resets; })) << PeerLog();  // ERR_MODEM_RESET
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 0));
}

// A client's text of up to 300 bytes is taken; the modem gets the first 80.
TEST_F(AgentTerminal, LongTextReachesTheModemCut) {
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  std::string text(299, 'x');
  ASSERT_NE(MessageSendEx(handle, "01055556666", text.c_str(), 1, ""), 0);
  std::string body;
  for (int i = 0; i < 80; ++i) body += "78";  // 'x'
  const std::string pdu = std::string("07801050556566F6") + "07801010325476F8" + "10020010" + "50" + body;
  EXPECT_TRUE(Eventually([&] { return Sim("sent").find(pdu) != std::string::npos; })) << Sim("sent");
}

// Without a forced outcome the data call follows the modem: its result and
// its end.
TEST_F(AgentTerminal, DataCallFollowsTheModem) {
  std::remove((pl_root_dir() + "/config/datacall").c_str());
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  size_t downs = PeerCount("R 0"), ups = PeerCount("R 1");
  ASSERT_EQ(Sim("data-result busy"), "OK");
  ASSERT_NE(DataConnect(handle), 0);
  ASSERT_TRUE(Eventually([&] { return PeerCount("R 0") > downs; })) << PeerLog();
  EXPECT_EQ(PeerCount("R 1"), ups);
  ASSERT_EQ(Sim("data-result connect"), "OK");
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1; }));
  ASSERT_NE(DataConnect(handle), 0);
  ASSERT_TRUE(Eventually([&] { return PeerCount("R 1") > ups; })) << PeerLog();
  downs = PeerCount("R 0");
  ASSERT_EQ(Sim("data-drop"), "OK");
  EXPECT_TRUE(Eventually([&] { return PeerCount("R 0") > downs; })) << PeerLog();
}

TEST_F(AgentTerminal, RouteRecordsReachTheNavigationStandIn) {
  // The image leaves the card's navigation program file out; this test puts it there.
  const wchar_t* vemo = L"\\SDMMC\\Krovast_Vemo\\Bin\\Vemo.exe";
  CreateDirectory(L"\\SDMMC\\Krovast_Vemo", nullptr);
  CreateDirectory(L"\\SDMMC\\Krovast_Vemo\\Bin", nullptr);
  HANDLE f = CreateFile(vemo, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcess(vemo, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(Eventually([] { return FindWindow(nullptr, L"Vemo") != nullptr; }));

  ASSERT_NE(AddUserRoute(handle, 127001, 37002, 1), 0);
  EXPECT_TRUE(VemoGot("COPYDATA dwData=1072 cbData=12 data=19F001008A90000000000000\n")) << StandinLog("Vemo");
  RoutePoint points[2] = {{5, 6, 0}, {7, 8, 1}};
  ASSERT_NE(SetUserRoutes(handle, 2, points), 0);
  EXPECT_TRUE(VemoGot("COPYDATA dwData=1060 cbData=0 data=\n"));
  EXPECT_TRUE(VemoGot("COPYDATA dwData=1079 cbData=12 data=050000000600000000000000\n"));
  EXPECT_TRUE(VemoGot("COPYDATA dwData=1072 cbData=12 data=070000000800000000000000\n"));
}

// Waits until the terminal's clock (which runs faster than the host's) has
// reached ms.
void UntilTerminalTime(uint64_t ms) {
  while (pl_clock_now_ms() < ms) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(AgentTerminal, IgnitionBackOnWithinFiftySecondsKeepsTheTerminalUp) {
  // Off, back on 2 terminal seconds later, looked at 55 s after the off.
  termtest::Ignition(false);
  uint64_t off = pl_clock_now_ms();
  UntilTerminalTime(off + 2000);
  termtest::Ignition(true);
  UntilTerminalTime(off + 55000);  // past the 50 s of the off
  EXPECT_EQ(Status(), "up\n");
  EXPECT_NE(FindWindow(L"AGENT", L"Agent"), nullptr);
}

TEST_F(AgentTerminal, IgnitionOffFiftySecondsPowersTheTerminalDown) {
  ASSERT_TRUE(Eventually([] { return FindWindow(L"AGENT", L"Agent") != nullptr; }));
  ASSERT_EQ(termtest::RunTool("ignition off").code, 0);
  // 50 s, then four one-second steps and the power-off.
  ASSERT_TRUE(Eventually([] { return Status() == "stopped\n"; })) << Status();
  // The navigation stand-in was asked to close, then closed like every task
  // window (posted: the power-off a second later need not wait for it).
  EXPECT_NE(StandinLog("Vemo").find("COPYDATA dwData=1035 cbData=4 data=00000000\n"), std::string::npos)
      << StandinLog("Vemo");
  std::string agentLog = termtest::ReadHostFile(pl_run_dir() + "/log/Agent.log");
  EXPECT_NE(agentLog.find("Terminate Task Vemo\r\n"), std::string::npos) << agentLog;
  std::string dismounted = termtest::ReadHostFile(pl_run_dir() + "/dismounted");
  EXPECT_NE(dismounted.find("DSK2: Part00"), std::string::npos) << dismounted;
  std::string log = termtest::ReadHostFile(pl_run_dir() + "/log/terminal.log");
  EXPECT_NE(log.find("power"), std::string::npos) << log;
}

// A message that came in while the power-down ran, its indication not taken
// (the modem holds it unread), waits in the modem's store through the
// power-off and is read after the next boot, then deleted from the store.
TEST_F(AgentTerminal, MessageArrivingDuringThePowerDownIsReadAfterTheNextBoot) {
  if (Status() != "up\n") {
    ASSERT_EQ(termtest::RunTool("boot").code, 0);
  }
  // The message must come after this boot's Agent has listed the modem's
  // store, or that listing takes it (and the power-down loses it with the
  // Agent's memory). The test's own MiddleWare calls would not tell: they
  // see the state of the boot this test program started in, which a new
  // boot replaces. The modem simulator is started anew by each boot, so
  // its command history is this boot's.
  ASSERT_TRUE(Eventually([] { return Sim("history").find("AT+CMGD=0,4") != std::string::npos; })) << Sim("history");
  ASSERT_EQ(termtest::RunTool("ignition off").code, 0);
  ASSERT_EQ(Sim("store 01077778888 sent while the power went down").rfind("OK", 0), 0u);
  ASSERT_TRUE(Eventually([] { return Status() == "stopped\n"; })) << Status();

  termtest::ToolResult boot = termtest::RunTool("boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  EXPECT_TRUE(ClientReads("01077778888", "sent while the power went down"));
  EXPECT_TRUE(Eventually([] { return Sim("messages") == "OK 0"; })) << Sim("messages");
}

}  // namespace
