// The modem-style front end: line assembly, the answers and ConnectThread.
#include "lintor_modem.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records what the modem asks for instead of doing it: calls are kept as text in order, answers
// run together in one string, and sleeps are noted without waiting, so retries that would take
// seconds finish at once. Time stands still unless a test moves tick.
class FakeHost : public LintorModemHost {
 public:
  int DataConnect() override {
    calls.push_back("DataConnect");
    // With no scripted result left the connect succeeds, so a test lists results only when it
    // needs a refusal, which is 0.
    if (connectResults.empty()) return 1;
    int r = connectResults.front();
    connectResults.pop_front();
    return r;
  }
  void DataDisconnect() override { calls.push_back("DataDisconnect"); }
  void SetPayState(int s) override { calls.push_back("SetPayState " + std::to_string(s)); }
  DWORD GetRasState() override { return ras; }
  void Sleep(DWORD ms) override { sleeps.push_back(ms); }
  DWORD Tick() override { return tick; }
  void Answer(const char* text) override { answers += text; }
  void StopThreads() override { calls.push_back("StopThreads"); }
  void ResetConnectRetries() override { calls.push_back("ResetRetries"); }
  BOOL StartServerThread() override {
    calls.push_back("ServerThread");
    return serverOk;
  }
  BOOL StartConnectThread() override {
    calls.push_back("ConnectThread");
    return TRUE;
  }
  bool Called(const std::string& c) const {
    for (auto& x : calls)
      if (x == c) return true;
    return false;
  }
  int Count(const std::string& c) const {
    int n = 0;
    for (auto& x : calls) n += x == c;
    return n;
  }

  std::deque<int> connectResults;
  DWORD ras = LINTOR_RAS_CONNECTED;
  DWORD tick = 100000;
  BOOL serverOk = TRUE;
  std::string answers;
  std::vector<std::string> calls;
  std::vector<DWORD> sleeps;
};

// state and host come before modem because members are built in declaration order and the modem is
// given their addresses.
struct Fixture {
  LintorState state;
  FakeHost host;
  LintorModem modem{&state, &host};
  void Feed(const std::string& s) {
    modem.ParseBytes(reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size()));
  }
};

struct AnswerRow {
  const char* name;
  std::string input;
  WORD dataState;
  DWORD ras;
  const char* answer;
  WORD dataModeAfter;
};

TEST(LintorModem, AnswersAsATable) {
  // The NUL row gives its length, 6, since a plain literal would end at the NUL. Dials with data
  // state 1 are answered at once, while state 0 leaves the answer to the ConnectThread.
  const AnswerRow rows[] = {
      {"plain AT", "AT\r", 0, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
      {"bare CR", "\r", 0, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
      {"A then CR", "A\r", 0, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
      {"LF and NUL ignored", std::string("A\nT\0Z\r", 6), 0, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
      {"lower case starts nothing", "at", 0, LINTOR_RAS_CONNECTED, "", 0},
      {"AX dropped", "AX", 0, LINTOR_RAS_CONNECTED, "", 0},
      {"dial with the call up", "ATDT1501\r", 1, LINTOR_RAS_CONNECTED, "\r\nCONNECT\r\n", 1},
      {"dial with trailing characters", "ATDT1501;\r", 1, LINTOR_RAS_CONNECTED, "\r\nCONNECT\r\n", 1},
      {"dial with the call down waits", "ATDT1501\r", 0, LINTOR_RAS_DISCONNECTED, "", 0},
      {"other dial number", "ATDT1502\r", 1, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
      {"end of call", "AT$TME\r", 1, LINTOR_RAS_CONNECTED, "TCCL OK\r\n", 0},
      {"TMS '0' form, call up", "AT$TMS12340\r", 0, LINTOR_RAS_CONNECTED, "TCOP OK\r\n", 0},
      {"TMS '0' form, call down", "AT$TMS12340\r", 0, LINTOR_RAS_DISCONNECTED, "TCOP OK\r\n", 0},
      {"TMS other form, call up", "AT$TMS12341\r", 0, LINTOR_RAS_CONNECTED, "TCCL OK\r\n", 0},
      {"TMS other form, dialing step", "AT$TMS12341\r", 0, 3, "TCCL OK\r\n", 0},
      {"TMS other form, call down", "AT$TMS12341\r", 0, LINTOR_RAS_DISCONNECTED, "", 0},
      {"TMS short line", "AT$TMS\r", 0, LINTOR_RAS_CONNECTED, "TCCL OK\r\n", 0},
      {"prefix is case-sensitive", "AT$tms12340\r", 0, LINTOR_RAS_CONNECTED, "\r\nOK\r\n", 0},
  };
  for (const AnswerRow& r : rows) {
    Fixture f;
    f.state.eDataState = r.dataState;
    f.host.ras = r.ras;
    f.Feed(r.input);
    EXPECT_EQ(f.host.answers, r.answer) << r.name;
    EXPECT_EQ(f.state.dataMode.load(), r.dataModeAfter) << r.name;
  }
}

TEST(LintorModem, TmsZeroFormWaitsForASlowDialAndSetsThePayState) {
  Fixture f;
  f.host.ras = LINTOR_RAS_DISCONNECTED;
  f.Feed("AT$TMS12340\r");
  // The connect itself is accepted here, so the single 4000 ms is the wait for a dial-up state
  // that is still down, not the 1000 ms pause of a retry.
  EXPECT_EQ(f.host.sleeps, std::vector<DWORD>{4000});
  EXPECT_TRUE(f.host.Called("SetPayState 1"));
  EXPECT_EQ(f.state.tmsVariant.load(), 0);
  EXPECT_EQ(f.state.lastPayTick.load(), f.host.tick);
}

TEST(LintorModem, RefusedTmsRetriesSixTimesWithoutAnswer) {
  Fixture f;
  f.host.connectResults = {0, 0, 0, 1};
  f.Feed("AT$TMS12340\r");
  EXPECT_EQ(f.host.Count("DataConnect"), 4);  // the first and three repeats, up to the success
  // Each refusal is followed by a 1000 ms pause and another try. A success reached by a repeat
  // still gives no answer and sets no pay state.
  EXPECT_EQ(f.host.sleeps, (std::vector<DWORD>{1000, 1000, 1000}));
  EXPECT_EQ(f.host.answers, "");
  EXPECT_FALSE(f.host.Called("SetPayState 1"));

  Fixture g;
  // Eight refusals are queued, one more than can be used, so the count of 7 (the first try and six
  // repeats) comes from the modem's limit and not from the fake running out and reporting success.
  g.host.connectResults = {0, 0, 0, 0, 0, 0, 0, 0};
  g.Feed("AT$TMS12340\r");
  EXPECT_EQ(g.host.Count("DataConnect"), 7);
  // The other form neither answers nor repeats.
  Fixture h;
  h.host.connectResults = {0};
  h.Feed("AT$TMS12341\r");
  EXPECT_EQ(h.host.Count("DataConnect"), 1);
  EXPECT_EQ(h.host.answers, "");
}

TEST(LintorModem, PayStateIsSetOnceWithinTheGapUnlessAnotherLineCameBetween) {
  Fixture f;
  f.Feed("AT$TMS12340\r");
  // Ticks run 100000, 105000, 105000 and 118000: the second request comes 5000 ms after the first
  // and is skipped, the third counts because AT cleared the stored tick, and the fourth is 13000
  // ms later, past the gap.
  f.host.tick += 5000;
  f.Feed("AT$TMS12340\r");
  EXPECT_EQ(f.host.Count("SetPayState 1"), 1);
  f.Feed("AT\r");  // clears the last pay-state tick
  f.Feed("AT$TMS12340\r");
  EXPECT_EQ(f.host.Count("SetPayState 1"), 2);
  f.host.tick += 13000;
  f.Feed("AT$TMS12340\r");
  EXPECT_EQ(f.host.Count("SetPayState 1"), 3);
  // Soon after the terminal's start the tick is small: the first "$TMS"
  // still sets the pay state.
  Fixture early;
  // Measured from 0 this would be only 3000 ms, inside the gap, so a stored tick of 0 has to be
  // read as none rather than as a time.
  early.host.tick = 3000;
  early.Feed("AT$TMS12341\r");
  EXPECT_EQ(early.host.Count("SetPayState 1"), 1);
}

TEST(LintorModem, TmeEndsTheCallOnlyWhenItIsUp) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.state.lastPayTick = 5;
  f.Feed("AT$TME\r");
  EXPECT_TRUE(f.host.Called("StopThreads"));
  EXPECT_TRUE(f.host.Called("DataDisconnect"));
  EXPECT_TRUE(f.host.Called("SetPayState 0"));
  EXPECT_EQ(f.state.lastPayTick.load(), 0u);
  Fixture g;
  g.Feed("AT$TME\r");
  EXPECT_FALSE(g.host.Called("DataDisconnect"));
}

TEST(LintorModem, DialStopsTheOldThreadsFirst) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Feed("ATDT1501\r");
  ASSERT_GE(f.host.calls.size(), 3u);
  EXPECT_EQ(f.host.calls[0], "StopThreads");
  EXPECT_EQ(f.host.calls[1], "ResetRetries");
  EXPECT_EQ(f.host.calls[2], "ServerThread");
  Fixture g;
  g.state.eDataState = LINTOR_DATA_UP;
  // With the server thread refused, the dial must send no CONNECT and stay in command mode, or the
  // device would start PPP with nothing to serve it.
  g.host.serverOk = FALSE;
  g.Feed("ATDT1501\r");
  EXPECT_EQ(g.host.answers, "");
  EXPECT_EQ(g.state.dataMode.load(), 0);
}

TEST(LintorModem, LongLinesAreDroppedSilently) {
  Fixture f;
  // 2 + 29 = 31 characters fill indexes 0 to 30, which is the longest line still kept.
  f.Feed("AT" + std::string(29, 'X'));
  EXPECT_EQ(f.modem.LinePosition(), 31);
  f.Feed("X");  // stored at index 31: the line is dropped
  EXPECT_EQ(f.modem.LinePosition(), 0);
  EXPECT_EQ(f.host.answers, "");
  f.Feed("ATDT1501\r");
  EXPECT_EQ(f.host.calls.back(), "ConnectThread");
}

TEST(LintorModem, AnswerStepAfterConnectThread) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_FAILED;
  f.state.dataMode = 1;
  f.modem.OnConnected();
  EXPECT_EQ(f.host.answers, "");
  EXPECT_EQ(f.state.dataMode.load(), 0);
  EXPECT_FALSE(f.host.Called("ServerThread"));
  // These states all get CONNECT, even 0, where the call is still down, unlike the failed state
  // above.
  for (WORD s : {0, 1, 2, 4}) {
    Fixture g;
    g.state.eDataState = s;
    g.modem.OnConnected();
    EXPECT_EQ(g.host.answers, "\r\nCONNECT\r\n") << s;
    EXPECT_EQ(g.state.dataMode.load(), 1) << s;
  }
}

// Drives lintor_connect_wait on the test's own thread without real waiting. Waits are counted from
// 1, and signalAt and rasUpAt name the wait at which the event or the dial-up state turns; 0 in
// either means never.
class FakeConnect : public LintorConnectHost {
 public:
  explicit FakeConnect(LintorState* s) : state(s) {}
  BOOL WaitConnectEvent(DWORD ms) override {
    waits.push_back(ms);
    // Runs before the result is returned, so a state set here is already in place when the waiter
    // sees the signal, just as OnRasConnect stores the state before it sets the event.
    if (onWait) onWait(static_cast<int>(waits.size()));
    return signalAt == static_cast<int>(waits.size());
  }
  void Sleep(DWORD ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep();
  }
  DWORD GetRasState() override {
    return static_cast<int>(waits.size()) >= rasUpAt && rasUpAt > 0 ? LINTOR_RAS_CONNECTED : LINTOR_RAS_DISCONNECTED;
  }
  void PostConnected() override { posted++; }
  LintorState* state;
  std::vector<DWORD> waits, sleeps;
  int signalAt = 0, rasUpAt = 0, posted = 0;
  std::function<void(int)> onWait;
  std::function<void()> onSleep;
};

TEST(LintorConnectThread, WaitsForTheCall) {
  {  // the data call comes up during the first wait
    LintorState s;
    FakeConnect c(&s);
    c.signalAt = 1;
    c.onWait = [&](int) { s.eDataState = LINTOR_DATA_UP; };
    lintor_connect_wait(&s, &c);
    EXPECT_EQ(c.waits.size(), 1u);
    EXPECT_EQ(s.eDataState.load(), LINTOR_DATA_UP);
    EXPECT_EQ(c.posted, 1);
  }
  {  // busy at the first time-out: 4 s, then "wait" when the state fell to 0
    LintorState s;
    s.eDataState = LINTOR_DATA_BUSY;
    FakeConnect c(&s);
    // The state changes during the 4000 ms sleep, so the waiter has to read it again afterwards to
    // find it down.
    c.onSleep = [&] { s.eDataState = LINTOR_DATA_DOWN; };
    lintor_connect_wait(&s, &c);
    EXPECT_EQ(c.sleeps, std::vector<DWORD>{4000});
    EXPECT_EQ(s.eDataState.load(), LINTOR_DATA_WAIT);
  }
  {  // the dial-up state shows the call up at the third wait
    LintorState s;
    FakeConnect c(&s);
    c.rasUpAt = 3;
    lintor_connect_wait(&s, &c);
    EXPECT_EQ(c.waits.size(), 3u);
    EXPECT_EQ(s.eDataState.load(), LINTOR_DATA_UP);
  }
  {  // nothing at all: eight waits of 800 ms, the state left as it was
    LintorState s;
    FakeConnect c(&s);
    lintor_connect_wait(&s, &c);
    // Eight time-outs bound the wait at 6400 ms, and the result is posted even then, so the window
    // still gets to its answer step.
    EXPECT_EQ(c.waits, std::vector<DWORD>(8, 800));
    EXPECT_EQ(s.eDataState.load(), LINTOR_DATA_DOWN);
    EXPECT_EQ(c.posted, 1);
  }
}

}  // namespace
