// The data call against a fake dialler: refusals, the dial's state events,
// the count of failed dials and the hang-up.
#include "data_call.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent_testing.h"
#include "modem_testing.h"

namespace {

// Records dials and hang-ups without touching the platform. Dial hands out nextConn even when
// dialResult is an error, so a test can check that the handle of a failed dial is released.
class FakeRas : public RasDialer {
 public:
  DWORD dialResult = 0;
  uintptr_t nextConn = 0x51;
  int dials = 0;
  std::vector<uintptr_t> hangUps;
  bool CreateEntry() override { return true; }
  DWORD Dial(uintptr_t* conn) override {
    ++dials;
    *conn = nextConn;
    return dialResult;
  }
  void HangUp(uintptr_t conn) override { hangUps.push_back(conn); }
};

// Hang-ups run in place, so their effects are visible as soon as HangUpData returns, and RAS
// events are fed by hand through OnRasDialEvent. The call holds pointers to the members declared
// before it, which therefore outlive it.
struct DataCallFixture : ::testing::Test {
  ModemFixture modem;
  RecordingMiddleWare mw;
  FakeRas ras;
  DataCall call{&modem.engine, &modem.host, &mw, &ras};

  DataCallFixture() {
    call.runHangUpInPlace = true;
    InGoodSignal();
  }
  void InGoodSignal() {
    modem.InService();
    modem.engine.state().caiInfo.rssi = -90;
    modem.engine.state().caiInfo.ecio = -8;
  }
  // One dial that the network drops before it connects.
  void FailedDial() {
    call.RASConnect();
    call.OnRasDialEvent(kRasOpenPort);
    call.OnRasDialEvent(kRasDisconnected);
  }
};

TEST_F(DataCallFixture, DialConnectsAndReportsTheStates) {
  call.RASConnect();
  EXPECT_EQ(ras.dials, 1);
  // RASConnect sets the busy flag itself, before the first state event arrives.
  EXPECT_TRUE(call.Busy());
  call.OnRasDialEvent(kRasOpenPort);
  call.OnRasDialEvent(kRasConnected);
  EXPECT_FALSE(call.Busy());
  EXPECT_TRUE(call.HasConnection());
  EXPECT_EQ(mw.Take(), "Data(1)");
}

TEST_F(DataCallFixture, SecondConnectFindsTheDialOrTheConnection) {
  call.RASConnect();
  call.RASConnect();  // handle held: no action
  EXPECT_EQ(ras.dials, 1);
  EXPECT_EQ(mw.Take(), "");
}

TEST_F(DataCallFixture, ConnectRefusedWhileBusyOutOfServiceOrResetting) {
  call.RASConnect();
  call.OnRasDialEvent(kRasConnected);
  call.HangUpData();  // leaves the busy flag set until the hang-up ends; in place it ends at once
  mw.Take();
  // One condition fails at a time: first the service is missing, then it is back but the reset
  // counter is nonzero. The dial count stays at 1 throughout.
  modem.engine.state().ServiceState = SERVICE_NONE;
  call.RASConnect();
  EXPECT_EQ(mw.Take(), "Data(3)");
  InGoodSignal();
  modem.engine.state().m_nResetTickCnt = 1234;
  call.RASConnect();
  EXPECT_EQ(mw.Take(), "Data(3)");
  EXPECT_EQ(ras.dials, 1);
}

TEST_F(DataCallFixture, FailingDialCallReportsFailureAndClearsBusy) {
  ras.dialResult = 633;
  call.RASConnect();
  EXPECT_EQ(mw.Take(), "Data(3)");
  EXPECT_FALSE(call.Busy());
  EXPECT_FALSE(call.HasConnection());
  EXPECT_EQ(ras.hangUps, (std::vector<uintptr_t>{0x51}));
}

TEST_F(DataCallFixture, EveryThirdFailedDialPowerCyclesTheNinthAlsoReports) {
  for (int i = 1; i <= 9; ++i) {
    FailedDial();
    InGoodSignal();  // the power cycle drops the service; the next dial is again in good signal
    // RASConnect refuses to dial while this counter is nonzero, which would leave the next round
    // without a failed dial to count.
    modem.engine.state().m_nResetTickCnt = 0;
    std::string notes = mw.Take();
    EXPECT_EQ(notes.find("Error(400,40D)") != std::string::npos, i == 9) << i << ": " << notes;
  }
  // The resets belong to failures 3, 6 and 9. The ninth also returns the count to 0, so the tenth
  // failure counts as 1.
  EXPECT_EQ(modem.host.powerCycles, 3);
  EXPECT_EQ(call.DialFailures(), 0);
  FailedDial();
  EXPECT_EQ(call.DialFailures(), 1);
}

TEST_F(DataCallFixture, FailuresInPoorSignalResetTheCount) {
  FailedDial();
  FailedDial();
  EXPECT_EQ(call.DialFailures(), 2);
  // The lowest ecio that GoodSignal accepts is -11, so this third failure clears the count instead
  // of reaching the reset.
  modem.engine.state().caiInfo.ecio = -12;
  FailedDial();
  EXPECT_EQ(call.DialFailures(), 0);
  EXPECT_EQ(modem.host.powerCycles, 0);
}

TEST_F(DataCallFixture, OwnHangUpIsNeverAFailedDial) {
  FailedDial();
  call.RASConnect();
  call.OnRasDialEvent(kRasOpenPort);
  call.OnRasDialEvent(kRasConnected);
  ASSERT_EQ(call.DialFailures(), 1);
  call.HangUpData();
  // One hang-up comes from the disconnect event of the failed dial, the other from HangUpData.
  EXPECT_EQ(ras.hangUps.size(), 2u);
  call.OnRasDialEvent(kRasDisconnected);
  EXPECT_EQ(call.DialFailures(), 1);  // neither counted nor restarted
  EXPECT_EQ(ras.hangUps.size(), 2u);  // the thread took the handle: no second hang-up
  // In order: the failed dial goes down, the second dial connects, HangUpData reports busy, and
  // the disconnect event reports down.
  EXPECT_EQ(mw.Take(), "Data(0) Data(1) Data(2) Data(0)");
}

TEST_F(DataCallFixture, HangUpEarlyInTheDialWaitsForTheConnectDeviceStep) {
  call.RASConnect();
  // State 0 lies below kRasConnectDevice and no later event follows, so the wait loop runs to its
  // limit.
  call.OnRasDialEvent(kRasOpenPort);
  modem.host.sleeps.clear();
  call.HangUpData();
  // Nine one-second waits, then the hang-up, then HangUpData's own 100 ms.
  EXPECT_EQ(modem.host.sleeps, (std::vector<DWORD>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 100}));
  EXPECT_EQ(ras.hangUps.size(), 1u);
}

TEST_F(DataCallFixture, TwoHangUpThreadsRaceForOneConnection) {
  call.RASConnect();
  call.OnRasDialEvent(kRasConnected);
  // Only one exchange returns the nonzero handle; the other thread returns before it touches the
  // busy flag. The state is already connected, so neither thread sleeps.
  std::thread a([&] { call.HangUpThread(); });
  std::thread b([&] { call.HangUpThread(); });
  a.join();
  b.join();
  EXPECT_EQ(ras.hangUps, (std::vector<uintptr_t>{0x51}));
  EXPECT_FALSE(call.Busy());
}

TEST_F(DataCallFixture, ConnectAndDisconnectReleaseTheNextAtCommand) {
  modem.engine.QueueAtCommand(ATCMD_CAI);
  modem.Pump();
  modem.host.commandEvent = false;
  modem.engine.QueueAtCommand(ATCMD_NITZ);
  call.RASConnect();
  call.OnRasDialEvent(kRasConnected);
  // The connected event calls FinishCommand, after which no command is current and the event is
  // set again for the queued one.
  EXPECT_EQ(modem.engine.state().m_nATCommandID, 0);
  EXPECT_TRUE(modem.host.commandEvent);
}

}  // namespace
