// Port supervision, retries, idle polls and modem reset, on the fake host's
// manual clock (milliseconds in host.now, one OnTick per agent second).
#include <gtest/gtest.h>

#include "modem_testing.h"

namespace {

class ModemSupervision : public ::testing::Test, public ModemFixture {
 protected:
  // One agent tick: the clock moves one second, then the tick runs.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      host.now += 1000;
      engine.OnTick();
      Pump();
    }
  }
};

TEST_F(ModemSupervision, FirstTicksOpenThePortAndStartTheModem) {
  host.portOpen = false;
  Tick();  // finds "COM7:" in the device list
  EXPECT_EQ(host.opens, 0);
  EXPECT_EQ(engine.state().portReopenCount, 12);
  Tick();  // opens it
  EXPECT_EQ(host.opens, 1);
  EXPECT_EQ(host.sleeps, std::vector<DWORD>{1000});
  EXPECT_EQ(Written(), "ATE0\r");
  EXPECT_EQ(engine.state().atQueue.size(), 15u);
}

TEST_F(ModemSupervision, ResetCounting) {
  // Reset at t0: the device is not looked for until more than 4000 ms later.
  engine.ResetModem(true);
  EXPECT_EQ(notes.Take(), "Error(400,40A) Reset");
  EXPECT_EQ(host.powerCycles, 1);
  const DWORD t0 = host.now;
  host.openSucceeds = false;
  Tick(4);  // t0 + 4000: not yet more than 4000
  EXPECT_EQ(engine.state().portReopenCount, 4);
  Tick();  // t0 + 5000: found, count 12
  EXPECT_EQ(engine.state().portReopenCount, 12);
  EXPECT_EQ(host.now - t0, 5000u);
  // Counts 13 to 19 try to open; at 20 the modem is power-cycled again.
  Tick(7);
  EXPECT_EQ(host.opens, 7);
  EXPECT_EQ(host.powerCycles, 1);
  Tick();
  EXPECT_EQ(host.opens, 7);
  EXPECT_EQ(host.powerCycles, 2);
  EXPECT_EQ(engine.state().portReopenCount, 0);
  EXPECT_EQ(engine.state().m_nResetTickCnt, host.now);
}

TEST_F(ModemSupervision, MissingDeviceIsNotOpened) {
  host.portOpen = false;
  host.devicePresent = false;
  Tick(12);
  EXPECT_EQ(host.opens, 0);
  Tick();  // count 13 opens whatever the list says
  EXPECT_EQ(host.opens, 1);
}

TEST_F(ModemSupervision, SilentCommandIsRetriedTwiceThenModemReset) {
  engine.QueueAtCommand(AtCommand{ATCMD_CMGR, "", 4});
  Pump();
  EXPECT_EQ(Written(), "AT+CMGR=4\r");
  Tick(2);
  EXPECT_EQ(Written(), "");
  Tick();  // third silent second: the same command, with its argument
  EXPECT_EQ(Written(), "AT+CMGR=4\r");
  Tick(3);
  EXPECT_EQ(Written(), "AT+CMGR=4\r");
  Tick(2);
  EXPECT_EQ(host.powerCycles, 0);
  Tick();  // ninth silent second
  EXPECT_EQ(host.powerCycles, 1);
  EXPECT_EQ(notes.Take(), "Error(400,40A) Reset");
  EXPECT_FALSE(host.portOpen);
  EXPECT_TRUE(engine.state().atQueue.empty());
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
}

TEST_F(ModemSupervision, LongListStillResetsAfterNineSilentSeconds) {
  engine.QueueAtCommand(ATCMD_CMGL);
  Pump();
  Tick(8);
  EXPECT_EQ(host.powerCycles, 0);
  Tick();
  EXPECT_EQ(host.powerCycles, 1);
}

TEST_F(ModemSupervision, RingKeepsCommandButClearsTheCountdown) {
  engine.QueueAtCommand(ATCMD_CAI);
  Pump();
  Tick(2);
  Feed("\r\nRING\r\n");
  EXPECT_EQ(engine.state().m_nATCommandID, ATCMD_CAI);
  EXPECT_EQ(engine.state().responseCountdown, 0);
  EXPECT_EQ(engine.state().noResponseCount, 0);
}

TEST_F(ModemSupervision, DeadPortResetsWithoutPowerCycle) {
  host.statusOk = false;
  Tick();
  EXPECT_EQ(notes.Take(), "Error(400,40A) Reset");
  EXPECT_EQ(host.powerCycles, 0);
  EXPECT_EQ(host.closes, 1);
}

TEST_F(ModemSupervision, RecoveryIsConfirmedByAFinalResultAfterFourSeconds) {
  engine.ResetModem(false);
  notes.Take();
  const DWORD t0 = engine.state().m_nResetTickCnt;
  host.now = t0 + 4000;
  Feed("\r\nOK\r\n");
  EXPECT_EQ(notes.Take(), "");
  EXPECT_EQ(engine.state().m_nResetTickCnt, t0);
  // Unsolicited lines confirm nothing.
  host.now = t0 + 4001;
  Feed("\r\n+CREG: 1\r\n");
  EXPECT_EQ(notes.Take(), "ServiceState(0)");
  Feed("\r\nERROR\r\n");
  EXPECT_EQ(notes.Take(), "Error(400,40C)");
  EXPECT_EQ(engine.state().m_nResetTickCnt, 0u);
}

TEST_F(ModemSupervision, ResetClearsTheModemState) {
  InService();
  engine.state().caiInfo = CaiInfo{1, -70, -5, 2};
  engine.state().networkTime.wYear = 2024;
  engine.QueueAtCommand(ATCMD_CAI);
  engine.QueueAtCommand(ATCMD_NITZ);
  host.now = 0;  // even at tick 0 the reset stays pending
  engine.ResetModem(true);
  const ModemState& s = engine.state();
  EXPECT_NE(s.m_nResetTickCnt, 0u);
  EXPECT_EQ(s.ServiceState, SERVICE_NONE);
  EXPECT_EQ(s.caiInfo.rssi, -128);
  EXPECT_EQ(s.caiInfo.ecio, -31);
  EXPECT_EQ(s.caiInfo.token13, 5);
  EXPECT_EQ(s.caiInfo.token1, 1);
  EXPECT_EQ(s.networkTime.wYear, 0);
  EXPECT_TRUE(s.atQueue.empty());
  EXPECT_EQ(notes.Take(), "Error(400,40A) Reset");  // service state is not notified
}

TEST_F(ModemSupervision, IdlePolls) {
  Tick(4);
  EXPECT_EQ(Written(), "");
  Tick();  // fifth idle tick: signal poll
  EXPECT_EQ(Written(), "AT#CAI?\r");
  Feed("\r\nOK\r\n");
  // In service with no network time: a time query on every idle tick.
  InService();
  Tick();
  EXPECT_EQ(Written(), "AT#NITZ?\r");
  Feed("\r\n#NITZ: \"09/01/01,00:00:00\"\r\nOK\r\n");  // year 9: stored, clock untouched
  EXPECT_TRUE(host.times.empty());
  // Now only on multiples of 4096.
  engine.state().tickCounter = 4094;
  Tick();
  EXPECT_EQ(Written(), "");
  Tick();
  EXPECT_EQ(Written(), "AT#NITZ?\r");
}

TEST_F(ModemSupervision, DataCallBusyStopsRetriesAndPolls) {
  engine.QueueAtCommand(ATCMD_CAI);
  Pump();
  Written();
  host.busy = true;
  Tick(5);
  EXPECT_EQ(Written(), "");
  EXPECT_EQ(engine.state().responseCountdown, kResponseSeconds);
}

}  // namespace
