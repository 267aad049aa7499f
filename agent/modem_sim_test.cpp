// The modem simulator against the Agent's modem engine, in one process: the
// engine's writes go to the simulator and its answers come back as modem data.
#include <gtest/gtest.h>

#include "modem_sim.h"
#include "modem_testing.h"
#include "sms_pdu.h"

namespace {

class SimLink : public ::testing::Test, public ModemFixture {
 protected:
  SimLink() {
    sim = std::make_unique<ModemSim>([this](const std::string& s) { fromSim += s; });
  }
  // Moves bytes both ways until neither side has more to say.
  void Run() {
    for (int guard = 0; guard < 100; ++guard) {
      Pump();
      std::string toSim = std::move(host.written);
      host.written.clear();
      if (!toSim.empty()) sim->Input(toSim.data(), toSim.size(), now);
      sim->Poll(now);
      std::string back = std::move(fromSim);
      fromSim.clear();
      if (toSim.empty() && back.empty() && !host.commandEvent) return;
      if (!back.empty()) engine.OnModemData(back.data(), back.size());
    }
  }
  void Control(const std::string& cmd) {
    EXPECT_EQ(sim->Command(cmd, now).substr(0, 2), "OK") << cmd;
    Run();
  }
  void StartUp() {
    engine.InitModem();
    Run();
  }

  std::unique_ptr<ModemSim> sim;
  std::string fromSim;
  uint64_t now = 1000;
};

TEST_F(SimLink, StartUpListsStoredMessagesThenDeletesThem) {
  Control("store 01012345678 hello");
  Control("store 0101234 second");
  StartUp();
  EXPECT_EQ(notes.Take(), "ModemInfo(15) Sms(01012345678,hello,0) Sms(0101234,second,0) SmsDeleted");
  EXPECT_STREQ(notes.lastInfo.model, "KV-CDMA-200");
  EXPECT_STREQ(notes.lastInfo.ownNumber, "01012345678");
  EXPECT_EQ(sim->Command("messages", now), "OK 0");
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
  EXPECT_TRUE(engine.state().atQueue.empty());
}

TEST_F(SimLink, IncomingMessageIsReadAndDeleted) {
  StartUp();
  notes.Take();
  Control("sms 01099998888 see you at 5");
  EXPECT_EQ(notes.Take(), "SmsStored Sms(01099998888,see you at 5,1)");
  EXPECT_EQ(sim->Command("messages", now), "OK 0");
  EXPECT_EQ(sim->history().back(), "AT+CMGD=1");
}

TEST_F(SimLink, IncomingCallRingsWithCallerNumber) {
  StartUp();
  notes.Take();
  Control("ring 01012345678");
  EXPECT_EQ(notes.Take(), "Voice(2,0) Voice(7,87654321)");
  engine.OnAnswer();
  Run();
  EXPECT_EQ(notes.Take(), "Voice(3,0)");
  engine.OnHangUp();
  Run();
  now += 10000;
  Run();
  EXPECT_EQ(notes.Take(), "");  // answered and hung up: no more rings
}

TEST_F(SimLink, OutgoingMessageAndItsResult) {
  StartUp();
  InService();
  notes.Take();
  engine.OnSendSms("01055556666", "Hi", 0, "");
  Run();
  EXPECT_EQ(notes.Take(), "SmsResult(0)");
  ASSERT_EQ(sim->sentPdus().size(), 1u);
  EXPECT_EQ(sim->sentPdus()[0], BuildSmsPdu("01055556666", engine.state().modemInfo.ownNumber, "Hi", 0, nullptr));
  Control("cmgs-result error 321");
  engine.OnSendSms("01055556666", "again", 0, "");
  Run();
  EXPECT_EQ(notes.Take(), "SmsResult(2)");
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
}

TEST_F(SimLink, OutgoingCallResults) {
  StartUp();
  notes.Take();
  Control("dial-result busy");
  engine.OnDial("0101234");
  Run();
  now += 2000;
  Run();
  EXPECT_EQ(notes.Take(), "Voice(0,0)");
}

TEST_F(SimLink, LostOkIsRetried) {
  StartUp();
  Control("fault lose-ok");
  engine.QueueAtCommand(ATCMD_CAI);
  Run();
  EXPECT_EQ(engine.state().m_nATCommandID, ATCMD_CAI);
  for (int i = 0; i < 3; ++i) {
    host.now += 1000;
    engine.OnTick();
    Run();
  }
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
  EXPECT_EQ(std::count(sim->history().begin(), sim->history().end(), "AT#CAI?"), 2);
}

// Out of service (not registered, no signal) or with its SIM locked, the
// modem answers as an unregistered one does at every road: the signal poll
// reports no values, a voice dial ends at once, a message is refused, and
// the network's calls and messages do not reach it. In service again, all
// of it works.
TEST_F(SimLink, WithoutServiceTheModemAnswersAsAnUnregisteredOne) {
  const struct {
    const char* lose;
    const char* back;
    const char* refused;  // the answer to a ring and a message from the network
  } cases[] = {
      {"creg 0", "creg 1", "ERROR no service"},
      {"signal none", "signal default", "ERROR no service"},
      {"signal -128 -10", "signal default", "ERROR no service"},
      {"lock", "unlock", "ERROR locked"},
  };
  StartUp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lose);
    InService();
    Control(c.lose);
    notes.Take();
    engine.QueueAtCommand(ATCMD_CAI);
    Run();
    const bool locked = std::string(c.lose) == "lock";
    if (!locked) {
      EXPECT_EQ(notes.Take(), "Cai(1,-128,-31,5)");
    }
    notes.Take();
    engine.OnDial("0101234");
    Run();
    EXPECT_EQ(notes.Take(), "Voice(0,0)");  // ended at once: never connected
    const size_t sent = sim->sentPdus().size();
    InService();  // as the Agent believes until its next signal polls: the modem refuses
    engine.OnSendSms("01055556666", "Hi", 0, "");
    Run();
    EXPECT_EQ(notes.Take(), "SmsResult(2)");
    EXPECT_EQ(sim->sentPdus().size(), sent);
    EXPECT_EQ(sim->Command("ring 01012345678", now), c.refused);
    EXPECT_EQ(sim->Command("sms 01012345678 hello", now), c.refused);
    EXPECT_EQ(sim->Command("messages", now), "OK 0");
    EXPECT_EQ(sim->DataDial(now), c.refused);

    Control(c.back);
    notes.Take();
    engine.QueueAtCommand(ATCMD_CAI);
    Run();
    EXPECT_EQ(notes.Take(), "Cai(1,-75,-6,2)");
    engine.OnDial("0101234");
    Run();
    now += 2000;
    Run();
    EXPECT_EQ(notes.Take(), "Voice(3,0)");
    Control("hangup");
    EXPECT_EQ(notes.Take(), "Voice(0,0)");
  }
}

// Service lost while a call rings or is up, or a data call is up: each
// ends, as the network drops them.
TEST_F(SimLink, LosingTheServiceEndsTheCalls) {
  StartUp();
  int drops = 0;
  sim->OnDataDrop([&] { ++drops; });
  Control("ring 01012345678");
  notes.Take();
  Control("creg 0");
  EXPECT_EQ(notes.Take(), "Voice(0,0)");
  EXPECT_EQ(sim->Command("status", now).find("call=idle") != std::string::npos, true);
  Control("creg 1");
  ASSERT_EQ(sim->DataDial(now), "OK CONNECT");
  Control("signal none");
  EXPECT_EQ(drops, 1);
  EXPECT_FALSE(sim->dataUp());
}

// A switched-off modem says nothing, also of the network's calls.
TEST_F(SimLink, ASwitchedOffModemSaysNothing) {
  StartUp();
  Control("fault silence");
  EXPECT_EQ(sim->Command("ring 01012345678", now), "ERROR off");
  EXPECT_EQ(sim->Command("sms 01012345678 hi", now), "ERROR off");
  notes.Take();
  engine.OnDial("0101234");
  Run();
  now += 2000;
  Run();
  EXPECT_EQ(notes.Take(), "");
  EXPECT_EQ(sim->Command("status", now).rfind("OK power=off ", 0), 0u);
}

// The call state the control tool shows: ringing, dialled, connected.
TEST_F(SimLink, StatusShowsTheCall) {
  StartUp();
  auto call = [&] {
    std::string s = sim->Command("status", now);
    return s.substr(s.find(" call=") + 6);
  };
  EXPECT_EQ(call(), "idle");
  Control("ring 01012345678");
  EXPECT_EQ(call(), "ringing:01012345678");
  EXPECT_EQ(sim->Command("ring 0109", now), "ERROR busy ringing:01012345678");
  engine.OnAnswer();
  Run();
  EXPECT_EQ(call(), "up:01012345678");
  engine.OnHangUp();
  Run();
  EXPECT_EQ(call(), "idle");
  EXPECT_EQ(sim->Command("hangup", now), "ERROR no call");
  Control("dial-result noanswer");
  engine.OnDial("0107777");
  Run();
  EXPECT_EQ(call(), "dialling:0107777");
  notes.Take();
  Control("answer");  // the called side picks up before the network gives up
  EXPECT_EQ(notes.Take(), "Voice(3,0)");
  EXPECT_EQ(call(), "up:0107777");
  now += 2000;
  Run();
  EXPECT_EQ(notes.Take(), "");  // the dial's own result does not come after
  EXPECT_EQ(sim->Command("answer", now), "ERROR no call is being dialled");
}

// A ring nobody answers ends by itself after five rings.
TEST_F(SimLink, AnUnansweredRingEndsAfterFiveRings) {
  StartUp();
  notes.Take();
  Control("ring 01012345678");
  for (int i = 0; i < 6; ++i) {
    now += 3000;
    Run();
  }
  std::string said = notes.Take();
  size_t rings = 0;
  for (size_t at = said.find("Voice(2,0)"); at != std::string::npos; at = said.find("Voice(2,0)", at + 1)) ++rings;
  EXPECT_EQ(rings, 5u) << said;
  EXPECT_EQ(said.substr(said.size() - 10), "Voice(0,0)") << said;
}

TEST_F(SimLink, ControlErrors) {
  EXPECT_EQ(sim->Command("ring 12;34", now), "ERROR number");
  EXPECT_EQ(sim->Command("bogus", now), "ERROR unknown command");
  EXPECT_EQ(sim->Command("signal 5", now).substr(0, 5), "ERROR");
}

TEST(ModemSimPdu, DecodesWithTheAgentCodec) {
  char number[21], text[97];
  ASSERT_TRUE(DecodeSmsPdu(ModemSimPdu("0101234", "text 1").c_str(), number, text));
  EXPECT_STREQ(number, "0101234");
  EXPECT_STREQ(text, "text 1");
}

}  // namespace
