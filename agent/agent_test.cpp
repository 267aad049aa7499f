// The Agent's window on the manual clock with fakes for MiddleWare, the
// dialler, the request queue, the navigation window, program starts and the
// power-down steps: the timers, the ignition, the request path through the
// event thread, the data-call events, the socket checker and Lintor.
#include "agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "agent_testing.h"
#include "gps_testing.h"
#include "nmea_testing.h"
#include "pl_platform.h"
#include "pl_winserver.h"
#include "shared/messages.h"
#include "ubx_messages.h"

namespace {

// Records written by a test thread are guarded by mu_, and the event tells a waiting thread that
// some are there. Write sets the event and Read resets it under the same lock, so a record added
// between the two cannot lose its wake-up.
class FakeQueue : public RequestQueue {
 public:
  std::function<void()> onClose;
  bool opened = false;
  bool openSucceeds = true;
  // Manual reset: the event stays set while records wait, and a wake-up does not clear it.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ~FakeQueue() override { CloseHandle(event); }
  bool Open() override { return opened = openSucceeds; }
  HANDLE Handle() override { return event; }
  // The hook runs before opened is cleared, so a test can look at the Agent's state at the very
  // moment of the close.
  void Close() override {
    if (onClose) onClose();
    opened = false;
  }
  void Write(const AgentRequest& r) {
    std::lock_guard<std::mutex> l(mu_);
    records_.push_back(r);
    SetEvent(event);
  }
  // Only a Read that finds nothing resets the event. With two records waiting, the third Read
  // returns false and ends the signal.
  bool Read(AgentRequest* r) override {
    std::lock_guard<std::mutex> l(mu_);
    if (records_.empty()) {
      ResetEvent(event);
      return false;
    }
    *r = records_.front();
    records_.pop_front();
    return true;
  }
  size_t Waiting() {
    std::lock_guard<std::mutex> l(mu_);
    return records_.size();
  }

 private:
  std::mutex mu_;
  std::deque<AgentRequest> records_;
};

class FakeRas : public RasDialer {
 public:
  int entries = 0, dials = 0;
  std::vector<uintptr_t> hangUps;
  bool CreateEntry() override { return ++entries; }
  // Returns 0, the RAS success code, with a fixed connection value that a test can look for again
  // in hangUps.
  DWORD Dial(uintptr_t* conn) override {
    ++dials;
    *conn = 0x77;
    return 0;
  }
  void HangUp(uintptr_t c) override { hangUps.push_back(c); }
};

class FakeNav : public NavigationLink {
 public:
  // Keeps just the dwData of each record, so tests see which ones were sent and in what order, not
  // their contents.
  std::vector<ULONG_PTR> sent;
  // A made-up window that is not null, so the navigation counts as running. The fake's send
  // methods ignore the handle.
  HWND FindVemo() override { return reinterpret_cast<HWND>(0x10); }
  HWND FindZorkel() override { return nullptr; }
  void SendCopyData(HWND, WPARAM, ULONG_PTR d, const void*, DWORD) override { sent.push_back(d); }
  void SendNotify(HWND, UINT, WPARAM, LPARAM) override {}
  void Sleep(DWORD) override {}
};

class FakePrograms : public ProgramRunner {
 public:
  std::vector<std::wstring> runs;
  bool FileExists(const wchar_t*) override { return true; }
  bool RunProgram(const wchar_t* path, const wchar_t* args) override {
    // Path and arguments are joined by a bar. Null arguments read like empty ones, as in
    // "\Korvex\Lintor.exe|".
    runs.push_back(std::wstring(path) + L"|" + (args ? args : L""));
    return true;
  }
};

// Answers the ignition question from the Agent under test, so agent must be set before a
// power-down begins. The steps and sleeps take no terminal time, which leaves the time in runs
// free of their delays.
class FakePower : public PowerDownHost {
 public:
  Agent* agent = nullptr;
  std::vector<DWORD> runs;  // clock at each power-down
  bool AccOff() override { return agent->AccOff(); }
  DWORD Now() override { return GetTickCount(); }
  void Sleep(DWORD) override {}
  void DeInitAgent() override {}
  void HangUpData() override {}
  void StartCloseNavigation() override {}
  void CloseTaskWindows() override {}
  void TerminateProcesses() override {}
  void DismountStorage() override {}
  bool DataCallBusy() override { return false; }
  void PowerOff() override { runs.push_back(GetTickCount()); }
  void WaitForPowerLoss() override {}
};

// Packs the words one after the other from byte 4 on; the rest stays zero. {42, 2} puts 42 at
// bytes 4 to 7 and 2 at bytes 8 to 11.
AgentRequest Request(int32_t id, std::initializer_list<int32_t> words = {}) {
  AgentRequest r = {};
  r.id = id;
  int i = 0;
  for (int32_t w : words) std::memcpy(r.bytes + 4 + 4 * i++, &w, 4);
  return r;
}

class AgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(pl_winserver_start()); }
  static void TearDownTestSuite() { pl_winserver_stop(); }

  FakeGpsDriver gpsDriver;
  RecordingMiddleWare mw;
  FakeRas ras;
  FakeQueue queue;
  FakeNav nav;
  FakePrograms programs;
  FakePower power;
  std::unique_ptr<Agent> agent;
  // RegisterWindowMessage gives the same number for the same name within a session, so Ignition
  // can reach the Agent without a fixed message number.
  UINT powerMode = RegisterWindowMessage(msg::kPowerModeChange);

  void SetUp() override {
    pl_clock_set_manual(true);
    pl_register_driver(L"COM2:", &gpsDriver);
  }
  // Kept apart from SetUp so that a test can first change a fake or the registry. The power fake
  // gets its Agent before the window exists, as messages may arrive from then on.
  void Start() {
    AgentBindings b;
    b.mw = &mw;
    b.ras = &ras;
    b.queue = &queue;
    b.nav = &nav;
    b.programs = &programs;
    b.power = &power;
    agent = std::make_unique<Agent>(b);
    power.agent = agent.get();
    ASSERT_NE(agent->CreateAgentWindow(nullptr), nullptr);
  }
  // The window goes first, while the Agent behind it still exists, and the messages left over are
  // handled before the Agent is deleted. The driver and the clock outlast both.
  void TearDown() override {
    if (agent) DestroyWindow(agent->window());
    Pump();
    agent.reset();
    pl_unregister_driver(L"COM2:");
    pl_clock_set_manual(false);
  }
  void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  // Terminal time passes a second at a time, each second's messages handled.
  void Seconds(int n) {
    // WM_TIMER messages that nobody fetches merge into one, so a single jump of n seconds could
    // lose ticks.
    for (int i = 0; i < n; ++i) {
      pl_clock_advance(1000);
      Pump();
    }
  }
  // Lets the event thread see the queue and waits for its post.
  void HandleRequests() {
    // GetMessage blocks until the event thread has posted, so each waiting record must lead to a
    // message. The clock has to move inside the loop: on the manual clock the event thread's pause
    // would otherwise not end.
    while (queue.Waiting() > 0) {
      MSG m;
      ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
      DispatchMessage(&m);
      pl_clock_advance(10);  // the event thread's pause after each wake
    }
    Pump();
  }
  // SendMessage returns after the window has handled the message, so the new ignition state holds
  // at once. The code travels in lParam.
  void Ignition(long code) { SendMessage(agent->window(), powerMode, 0, code); }
};

TEST_F(AgentTest, StartsItsServicesAndTheTick) {
  Start();
  EXPECT_TRUE(agent->Started());
  EXPECT_TRUE(queue.opened);
  EXPECT_EQ(ras.entries, 1);
  ASSERT_EQ(gpsDriver.Ubx().size(), 1u);
  EXPECT_EQ(gpsDriver.Ubx()[0], UbxCfgNav5());
  wchar_t title[16] = {};
  GetWindowText(agent->window(), title, 16);
  EXPECT_STREQ(title, L"Agent");
  EXPECT_FALSE(IsWindowVisible(agent->window()));
  Seconds(3);
  EXPECT_EQ(agent->engine().state().tickCounter, 3u);
  // The receiver has sent nothing, yet each of the three ticks reports a position, marked as not
  // valid.
  EXPECT_EQ(mw.Take().find("Gps(0) Gps(0) Gps(0)") != std::string::npos, true);
}

// A failed Open stops the start before the receiver is configured and before the tick runs, though
// the window is still created.
TEST_F(AgentTest, WithoutTheQueueOnlyTheWindowRuns) {
  queue.openSucceeds = false;
  Start();
  EXPECT_FALSE(agent->Started());
  Seconds(2);
  EXPECT_EQ(agent->engine().state().tickCounter, 0u);
  EXPECT_TRUE(gpsDriver.Ubx().empty());
}

TEST_F(AgentTest, IgnitionOffFiftySecondsPowersDown) {
  Start();
  Ignition(msg::kPowerAccOff);
  Seconds(49);
  EXPECT_TRUE(power.runs.empty());
  Seconds(1);
  EXPECT_EQ(power.runs.size(), 1u);
}

TEST_F(AgentTest, IgnitionBackOnCancelsAndOffAgainRestartsTheFullDelay) {
  Start();
  Ignition(msg::kPowerAccOff);
  Seconds(30);
  Ignition(msg::kPowerAccOn);
  // 30 s of the off had passed, so a delay that was still running would end 20 s into this minute.
  Seconds(60);
  EXPECT_TRUE(power.runs.empty());
  Ignition(msg::kPowerAccOff);
  Seconds(40);
  // Comes 40 s after the previous off. Without the restart the power-down would fall 10 s into the
  // next 49; with it, it falls 90 s after the first off.
  Ignition(msg::kPowerAccOff);  // restarts the 50 s
  Seconds(49);
  EXPECT_TRUE(power.runs.empty());
  Seconds(1);
  EXPECT_EQ(power.runs.size(), 1u);
}

TEST_F(AgentTest, NoFixAfter110SecondsColdStartsTheReceiverOnce) {
  Start();
  Seconds(109);
  EXPECT_EQ(gpsDriver.Ubx().size(), 1u);
  Seconds(1);
  ASSERT_EQ(gpsDriver.Ubx().size(), 2u);
  EXPECT_EQ(gpsDriver.Ubx()[1], UbxCfgRst(GPS_RESET_COLD));
  // Long enough for a second check after another 110 s, which would show up as a third message.
  Seconds(120);
  EXPECT_EQ(gpsDriver.Ubx().size(), 2u);
}

TEST_F(AgentTest, FixInTheCheckSecondMeansNoColdStart) {
  Start();
  Seconds(109);
  // Queued after second 109, so it is read in second 110, the one in which the check runs.
  gpsDriver.Queue(Nmea("GPRMC,081500,A,3733.600,N,12658.800,E,0.0,0.0,170524,,"));
  Seconds(1);
  EXPECT_EQ(gpsDriver.Ubx().size(), 1u);
}

// A client's restart shortly before the check: the check does not start a
// cold start's search over (the service tool's GPS test would then wait
// twice the receiver's search and report the GPS broken), but does kick a
// receiver that a hot or warm restart left without a fix, and one whose
// cold start found a fix and lost it again.
TEST_F(AgentTest, CheckLeavesAClientsColdStartToItsSearch) {
  const struct {
    int restart;
    bool fixFoundSince;
    bool checkColdStarts;
  } cases[] = {
      {GPS_RESET_COLD, false, false},
      {GPS_RESET_COLD, true, true},
      {GPS_RESET_WARM, false, true},
      {GPS_RESET_HOT, false, true},
  };
  // Each case needs a new Agent, because the check comes once per start. The driver's record is
  // emptied too, so index 0 is the configuration, 1 the client's restart and 2 the check's cold
  // start.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "restart " << c.restart << ", fix found since " << c.fixFoundSince);
    if (agent) DestroyWindow(agent->window());
    Pump();
    agent.reset();
    {
      std::lock_guard<std::mutex> l(gpsDriver.mu);
      gpsDriver.ubx.clear();
      gpsDriver.pending.clear();
    }
    Start();
    // 95 s and the later 15 s add up to the check at 110 s. A fix queued here is read in second 96
    // and is gone by the check, which must remember that there was one.
    Seconds(95);
    agent->ResetGPS(c.restart);  // a client's request, as the request queue hands it over
    ASSERT_EQ(gpsDriver.Ubx().size(), 2u);
    if (c.fixFoundSince) gpsDriver.Queue(Nmea("GPRMC,081500,A,3733.600,N,12658.800,E,0.0,0.0,170524,,"));
    Seconds(15);  // the check's second reads nothing: no fix then
    ASSERT_EQ(gpsDriver.Ubx().size(), c.checkColdStarts ? 3u : 2u);
    if (c.checkColdStarts) {
      EXPECT_EQ(gpsDriver.Ubx()[2], UbxCfgRst(GPS_RESET_COLD));
    }
  }
}

TEST_F(AgentTest, RequestsTravelTheQueueAndTheEventThreadInOrder) {
  Start();
  queue.Write(Request(REQ_ROUTE_CANCEL));
  queue.Write(Request(REQ_ROUTE_SEARCH, {1, 2, 0}));
  queue.Write(Request(REQ_GPS_RESET, {1}));
  queue.Write(Request(REQ_POSITION_REPORT, {42, 2}));
  queue.Write(Request(REQ_VOLUME, {7}));
  HandleRequests();
  // The cancel gives 0x424 and the search with the words 1, 2, 0 gives 0x437, in the order they
  // were written.
  EXPECT_EQ(nav.sent, (std::vector<ULONG_PTR>{0x424, 0x437}));
  ASSERT_EQ(gpsDriver.Ubx().size(), 2u);
  EXPECT_EQ(gpsDriver.Ubx()[1], UbxCfgRst(GPS_RESET_WARM));
  EXPECT_EQ(agent->engine().state().speakerVolume, 7);
  mw.Take();
  Seconds(3);
  EXPECT_NE(mw.Take().find("Report(42)"), std::string::npos);
}

TEST_F(AgentTest, DataCallRequestAndItsEvents) {
  Start();
  // None of the fakes reports a service state, so the test sets it by hand before asking for the
  // data call.
  agent->engine().state().ServiceState = SERVICE_IN;
  queue.Write(Request(REQ_DATA_CONNECT));
  HandleRequests();
  EXPECT_EQ(ras.dials, 1);
  mw.Take();
  // Opening the port is only a step on the way and leaves no note; the connected event alone gives
  // Data(1).
  SendMessage(agent->window(), WM_RASDIALEVENT, kRasOpenPort, 0);
  SendMessage(agent->window(), WM_RASDIALEVENT, kRasConnected, 0);
  EXPECT_EQ(mw.Take(), "Data(1)");
  SendMessage(agent->window(), WM_RASDIALEVENT, kRasDisconnected, 0);
  EXPECT_EQ(mw.Take(), "Data(0)");
  EXPECT_EQ(ras.hangUps, (std::vector<uintptr_t>{0x77}));
}

TEST_F(AgentTest, SocketTimeoutPowerCyclesTheModemOtherErrorsAreLogged) {
  Start();
  mw.Take();
  // 10061 is Winsock's refused connection and 10060 its timeout. Only the timeout resets the
  // modem.
  SendMessage(agent->window(), msg::kSocketError, 10061, 0);
  EXPECT_EQ(mw.Take(), "");
  SendMessage(agent->window(), msg::kSocketError, 10060, 0);
  EXPECT_EQ(mw.Take(), "Error(400,40A) Reset");
}

void SetProgramPath(const wchar_t* value) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the closing zero: "\Korvex" has 7 characters, so 8 times the
  // size of wchar_t.
  RegSetValueEx(key, L"ProgramPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

TEST_F(AgentTest, CheckSocketStartsGimbletOnlyForATimeoutOnALiveDataCallInGoodSignal) {
  SetProgramPath(L"\\Korvex");
  Start();
  ModemState& s = agent->engine().state();
  s.ServiceState = SERVICE_IN;
  s.caiInfo.rssi = -80;
  s.caiInfo.ecio = -6;
  // Each refused check lacks one condition: here the data call, next the timeout code, and at the
  // end the signal, where only rssi changes from -80 to -102.
  agent->CheckSocket(10060);  // no data call
  agent->RASConnect();
  agent->CheckSocket(10061);
  EXPECT_TRUE(programs.runs.empty());
  agent->CheckSocket(10060);
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0],
            L"\\Korvex\\Gimblet.exe|-h " + std::to_wstring(reinterpret_cast<intptr_t>(agent->window())));
  s.caiInfo.rssi = -102;
  agent->CheckSocket(10060);
  EXPECT_EQ(programs.runs.size(), 1u);
}

TEST_F(AgentTest, StartLintorRunsItFromTheProgramPath) {
  SetProgramPath(L"\\Korvex");
  Start();
  queue.Write(Request(REQ_LINK_PROGRAM, {1}));
  HandleRequests();
  EXPECT_EQ(programs.runs, (std::vector<std::wstring>{L"\\Korvex\\Lintor.exe|"}));
}

TEST_F(AgentTest, ClosingAHungLintorTimesOut) {
  Start();
  HANDLE made = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // A window's messages are handled by the thread that created it, so the hung window needs a
  // thread of its own.
  std::thread lintor([&] {
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"LintorTest";
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, L"LintorTest", L"Lintor", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetEvent(made);
    WaitForSingleObject(release, INFINITE);  // never pumps its messages: hung
    DestroyWindow(h);
  });
  ASSERT_EQ(WaitForSingleObject(made, 5000), WAIT_OBJECT_0);
  std::atomic<bool> done{false};
  // CloseLintor blocks the test's thread, so another thread must move the manual clock or the
  // timeout would not come.
  std::thread clock([&] {
    while (!done) {
      pl_clock_advance(500);
      std::this_thread::yield();
    }
  });
  agent->CloseLintor();  // returns although Lintor never answers
  done = true;
  clock.join();
  // Released only after CloseLintor has returned. The thread destroys its own window, and both
  // events stay open until it has ended.
  SetEvent(release);
  lintor.join();
  CloseHandle(made);
  CloseHandle(release);
}

TEST_F(AgentTest, DeInitEndsTheEventThreadBeforeClosingWhatItWaitsOn) {
  Start();
  ASSERT_TRUE(agent->EventThreadRunning());
  bool threadGoneAtClose = false;
  // Looks from inside Close, because after DeInitAgent has returned the order of the two steps
  // could no longer be told.
  queue.onClose = [&] { threadGoneAtClose = !agent->EventThreadRunning(); };
  agent->DeInitAgent();
  EXPECT_TRUE(threadGoneAtClose);
  agent->DeInitAgent();  // a second stop does nothing
}

}  // namespace
