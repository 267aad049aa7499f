// The AT queue: its modes, the sending rule, and that each queued command
// keeps its own arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "modem_testing.h"
#include "shared/records.h"

namespace {

// The test framework builds a new fixture for each test, so each starts with its own engine, fake
// host and notes.
class ModemQueue : public ::testing::Test, public ModemFixture {
 protected:
  // The ids still waiting, head first; a command already sent and awaiting its answer is not among
  // them.
  std::vector<int> Ids() const {
    std::vector<int> ids;
    for (const AtCommand& c : engine.state().atQueue) ids.push_back(c.id);
    return ids;
  }
};

TEST_F(ModemQueue, Modes) {
  engine.QueueAtCommand(ATCMD_CAI);  // tail into an empty queue: event
  EXPECT_TRUE(host.commandEvent);
  host.commandEvent = false;
  engine.QueueAtCommand(ATCMD_NITZ);  // tail, queue of two: no event
  EXPECT_FALSE(host.commandEvent);
  engine.QueueAtCommand(ATCMD_E0, QUEUE_HEAD);  // head, no event
  EXPECT_FALSE(host.commandEvent);
  engine.QueueAtCommand(ATCMD_I4, QUEUE_HEAD_NOW);  // head, event always
  EXPECT_TRUE(host.commandEvent);
  // The later head insert stands in front: I4 was queued after E0 yet goes out before it.
  EXPECT_EQ(Ids(), (std::vector<int>{ATCMD_I4, ATCMD_E0, ATCMD_CAI, ATCMD_NITZ}));

  ModemFixture other;
  other.engine.QueueAtCommand(ATCMD_E0, QUEUE_HEAD);  // head into an empty queue: event
  EXPECT_TRUE(other.host.commandEvent);

  // Id 0 finishes the awaited command and releases the next one.
  host.commandEvent = false;
  engine.state().m_nATCommandID = ATCMD_CNMI;
  engine.QueueAtCommand(ATCMD_NONE);
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
  EXPECT_TRUE(host.commandEvent);
}

TEST_F(ModemQueue, SendingRule) {
  // Empty queue: nothing is sent and no command is awaited.
  engine.state().m_nATCommandID = ATCMD_CAI;
  // The id set above must be cleared, or the engine would wait for an answer to a command that was
  // not sent.
  engine.OnAtCommand();
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
  EXPECT_EQ(Written(), "");

  // While a data call is being set up the queue waits.
  host.busy = true;
  engine.QueueAtCommand(ATCMD_CAI);
  Pump();
  EXPECT_EQ(Written(), "");
  host.busy = false;
  // The Pump above used up the event without sending anything, so another turn has to be asked
  // for.
  host.commandEvent = true;
  Pump();
  EXPECT_EQ(Written(), "AT#CAI?\r");
  EXPECT_EQ(engine.state().responseCountdown, kResponseSeconds);

  // The list gets the long countdown.
  Feed("\r\nOK\r\n");
  engine.QueueAtCommand(ATCMD_CMGL);
  Pump();
  EXPECT_EQ(engine.state().responseCountdown, kListResponseSeconds);
}

// Each of the 16 commands is answered with OK before the next goes out. The list must come before
// AT+CMGD=0,4, which deletes the stored messages.
TEST_F(ModemQueue, StartUpSequence) {
  engine.InitModem();
  EXPECT_EQ(SendAnsweringOk(16),
            "ATE0\rATI4\rAT+GMR\rAT+CNUM\rAT#MSN\rAT+CNMI=1\rAT+CREG=1\r"
            "AT#PSEL=3;+CLVL=10;#HSMICG=4;#SPKMUT=0;#HSRECG=0;#SHSEC=1;#SHSNR=1;#SHSSD=0\r"
            "AT#PSET=0,0,-1,2,50,-20,12,6,6,12,0,24\rAT#NOTI=1,1;#NOTI=4,1;#NOTI=11,1;#NOTI=15,1\r"
            "AT+CALM=2\rAT+CRSL=0\rAT+CMGL=0\rAT+CMGD=0,4\rAT&P\rAT&W\r");
  // Bare OKs carry no modem information, so the bulk delete's OK is the only one that gets
  // reported.
  EXPECT_EQ(notes.Take(), "SmsDeleted");
}

// All three are queued before the first is sent; one digit shared in the engine would give "#"
// three times.
TEST_F(ModemQueue, DtmfBurstKeepsEachDigit) {
  ASSERT_TRUE(engine.OnDtmf('1'));
  ASSERT_TRUE(engine.OnDtmf('2'));
  ASSERT_TRUE(engine.OnDtmf('#'));
  EXPECT_EQ(SendAnsweringOk(3), "AT+VTS=1\rAT+VTS=2\rAT+VTS=#\r");
}

TEST_F(ModemQueue, SecondSmsBeforePromptKeepsFirst) {
  InService();
  engine.OnSendSms("01012345678", "Hi", 0, "0101234");
  engine.OnSendSms("1234", "Yo", 0, "0101234");
  Pump();
  // 13 is the PDU's byte count without its leading number field: 21 bytes in all, less 8 for
  // "07801010325476F8".
  EXPECT_EQ(Written(), "AT+CMGS=13\r");
  Feed("\r\n> ");
  // Digits are swapped in pairs and F fills an odd one: 01012345678 becomes 10 10 32 54 76 F8. The
  // 0x1A byte ends the message.
  EXPECT_EQ(Written(), "07801010325476F80580101032F410020010024869\x1A");
  Feed("\r\n+CMGS: 1\r\n\r\nOK\r\n");
  // The second message waits for the first one's OK. Its length is 13 again: 17 bytes, less 4 for
  // "03802143".
  EXPECT_EQ(Written(), "AT+CMGS=13\r");
  Feed("\r\n> ");
  EXPECT_EQ(Written(), "038021430580101032F41002001002596F\x1A");
}

TEST_F(ModemQueue, TwoNewMessagesAreBothRead) {
  Feed("\r\n+CMTI: \"ME\",3\r\n\r\n+CMTI: \"ME\",4\r\n");
  EXPECT_EQ(Written(), "AT+CMGR=3\r");
  Feed("\r\nOK\r\n");
  EXPECT_EQ(Written(), "AT+CMGR=4\r");
  // The read was answered by a bare OK with no "+CMGR: " line, so no message is reported and no
  // delete is queued.
  EXPECT_EQ(notes.Take(), "SmsStored SmsStored");
}

TEST_F(ModemQueue, NewMessageDuringStartUpListIsReadBeforeBulkDelete) {
  engine.InitModem();
  // Run the list up to the listing itself.
  for (int i = 0; i < 13; ++i) {
    Pump();
    if (engine.state().m_nATCommandID == ATCMD_CMGL) break;
    Feed("\r\nOK\r\n");
  }
  ASSERT_EQ(engine.state().m_nATCommandID, ATCMD_CMGL);
  Feed("\r\n+CMTI: \"ME\",7\r\n");
  // The read goes to the head of the queue: behind ATCMD_CMGD_ALL it would find message 7 already
  // deleted.
  EXPECT_EQ(Ids(), (std::vector<int>{ATCMD_CMGR, ATCMD_CMGD_ALL, ATCMD_AMP_P, ATCMD_AMP_W}));
  Written();
  Feed("\r\nOK\r\n");
  EXPECT_EQ(Written(), "AT+CMGR=7\r");
}

struct RefusalCase {
  const char* name;
  void (*request)(ModemEngine&);
  const char* notes;
};

// A ';' or CR inside an argument would end it and make the rest a further command, so the whole
// request is refused and nothing is queued. 0x10D is refused because its low byte is CR.
TEST_F(ModemQueue, ClientTextIsCheckedBeforeItReachesACommand) {
  const RefusalCase cases[] = {
      {"dial with ;", [](ModemEngine& e) { e.OnDial("123;+CHUP"); }, "Voice(6,0)"},
      {"dial with CR", [](ModemEngine& e) { e.OnDial("0101\rATH"); }, "Voice(6,0)"},
      {"empty dial", [](ModemEngine& e) { e.OnDial(""); }, "Voice(6,0)"},
      {"own number with letter", [](ModemEngine& e) { EXPECT_FALSE(e.OnSetPhoneNumber("0101a")); }, ""},
      {"own number with CR", [](ModemEngine& e) { EXPECT_FALSE(e.OnSetPhoneNumber("01\r")); }, ""},
      {"DTMF ;", [](ModemEngine& e) { EXPECT_FALSE(e.OnDtmf(';')); }, ""},
      {"DTMF CR", [](ModemEngine& e) { EXPECT_FALSE(e.OnDtmf(0x10D)); }, ""},
      {"SMS to ;", [](ModemEngine& e) { e.OnSendSms("12;34", "x", 0, ""); }, "SmsResult(2)"},
      {"SMS callback CR", [](ModemEngine& e) { e.OnSendSms("1234", "x", 0, "12\r"); }, "SmsResult(2)"},
      {"SMS hex with CR", [](ModemEngine& e) { e.OnSendSms("1234", "41\r42", 2, ""); }, "SmsResult(2)"},
      {"SMS odd hex", [](ModemEngine& e) { e.OnSendSms("1234", "414", 2, ""); }, "SmsResult(2)"},
  };
  // In service, so the SMS cases fail for their text and not for a missing service.
  InService();
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.request(engine);
    Pump();
    EXPECT_EQ(notes.Take(), c.notes);
    EXPECT_TRUE(engine.state().atQueue.empty());
    EXPECT_EQ(Written(), "");
  }
  // Accepted forms still go out, cut at 20 characters.
  engine.OnDial("*23#0101234567890123456");
  Pump();
  EXPECT_EQ(Written(), "ATD*23#0101234567890123;\r");
}

TEST_F(ModemQueue, SmsOutsideServiceOrDuringResetFails) {
  engine.OnSendSms("1234", "x", 0, "");
  EXPECT_EQ(notes.Take(), "SmsResult(2)");
  InService();
  engine.state().m_nResetTickCnt = 5;
  engine.OnSendSms("1234", "x", 0, "");
  EXPECT_EQ(notes.Take(), "SmsResult(2)");
  Pump();
  EXPECT_EQ(Written(), "");
}

TEST_F(ModemQueue, SmsUsesOwnNumberAsCallbackAndHexText) {
  InService();
  // Encoding 2 takes the text as hex, so "4869" is "Hi". The empty callback is replaced by the own
  // number, 01099998888 in the PDU.
  engine.OnSendSms("1234", "4869", 2, "");
  Pump();
  EXPECT_EQ(Written(), "AT+CMGS=15\r");
  Feed("\r\n> ");
  EXPECT_EQ(Written(), "0380214307801090998988F810020010024869\x1A");
}

TEST_F(ModemQueue, DialHangsUpDataFirstAndIsRefusedDuringReset) {
  engine.OnDial("0101234");
  Pump();
  EXPECT_EQ(host.dataHangUps, 1);
  EXPECT_EQ(Written(), "ATD0101234;\r");
  engine.state().m_nResetTickCnt = 1;
  engine.OnDial("0101234");
  EXPECT_EQ(notes.Take(), "Voice(6,0)");
  // The refusal comes before the data call is touched, so the count stays at 1.
  EXPECT_EQ(host.dataHangUps, 1);
}

TEST_F(ModemQueue, AudioRequestsCarryTheirValues) {
  engine.OnVolume(7);
  engine.OnVolume(3);
  engine.OnMicGain(2);
  EXPECT_EQ(SendAnsweringOk(3), "AT+CLVL=7\rAT+CLVL=3\rAT#HSMICG=2\r");
  // All three levels are set before the first OK arrives, and each OK reports the levels held at
  // that moment.
  EXPECT_EQ(notes.Take(), "Audio(3,2) Audio(3,2) Audio(3,2)");
}

TEST_F(ModemQueue, RequestsFromTheAgentQueue) {
  InService();
  struct Case {
    const char* name;
    AgentRequest request;
    const char* written;
  };
  auto make = [](int32_t id, const char* number, int32_t value) {
    AgentRequest r{};
    r.id = id;
    // Copies no NUL: a shorter number is ended by the zeros of r{}, while 24 digits leave none.
    if (number)
      std::memcpy(r.number, number, std::min<size_t>(std::strlen(number), sizeof r.number));
    else
      r.value = value;
    return r;
  };
  AgentRequest sms{};
  sms.id = REQ_SEND_SMS;
  std::strcpy(sms.sms.number, "01012345678");
  std::strcpy(sms.sms.text, "Hi");
  std::strcpy(sms.sms.callback, "0101234");
  const Case cases[] = {
      {"dial", make(REQ_DIAL, "0101234", 0), "ATD0101234;\r"},
      // 24 digits with no NUL: the first 20 are used.
      {"dial without NUL", make(REQ_DIAL, "012345678901234567890123", 0), "ATD01234567890123456789;\r"},
      {"answer", make(REQ_ANSWER, nullptr, 0), "ATA\r"},
      {"hang up", make(REQ_HANG_UP, nullptr, 0), "AT+CHUP\r"},
      {"sms", sms, "AT+CMGS=13\r"},
      {"own number", make(REQ_SET_OWN_NUMBER, "01055556666", 0), "AT#PHN=01055556666\r"},
      {"volume", make(REQ_VOLUME, nullptr, 6), "AT+CLVL=6\r"},
      {"gain", make(REQ_MIC_GAIN, nullptr, 3), "AT#HSMICG=3\r"},
      {"dtmf", make(REQ_DTMF, nullptr, 0x1235), "AT+VTS=5\r"},
      {"reset other than 3", make(REQ_MODEM_RESET, nullptr, 2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No OK is fed between the cases, so the awaited command is dropped by hand; otherwise the
    // next one would not go out.
    engine.state().atQueue.clear();
    engine.state().m_nATCommandID = 0;
    EXPECT_TRUE(engine.OnModemRequest(c.request));
    Pump();
    EXPECT_EQ(Written(), c.written);
  }
  EXPECT_FALSE(engine.OnModemRequest(make(REQ_GPS_RESET, nullptr, 0)));
  EXPECT_TRUE(engine.OnModemRequest(make(REQ_MODEM_RESET, nullptr, 3)));
  // One power cycle in all: value 3 gives it, and value 2 in the table gave none.
  EXPECT_EQ(host.powerCycles, 1);
}

}  // namespace
