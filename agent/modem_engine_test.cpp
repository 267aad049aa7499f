// The modem's answers: byte streams in, commands sent and notifications out.
#include <gtest/gtest.h>

#include <cstring>

#include "modem_testing.h"

namespace {

// The sender's digits stand in swapped pairs with F as filler: 10 10 32 54 76 F8 reads
// 01012345678. The last two bytes hold "Hi" as packed seven-bit characters, while kPduAbc below
// holds "ABC" one byte per character.
const std::string kPduHi =
    "0780"
    "1010325476F8"
    "000000000000000000"
    "02"
    "02"
    "91A4";
const std::string kPduAbc =
    "0380"
    "2143"
    "000000000000000000"
    "00"
    "03"
    "414243";

// One row feeds its chunks to an engine in a fresh state, then compares the notifications, the
// bytes written and the command left waiting. Splitting a line over several chunks shows that
// assembly does not depend on how the reads fall.
struct StreamCase {
  const char* name;
  int awaited;                      // command awaiting its result (0 = none)
  std::vector<std::string> chunks;  // reads as they arrive
  const char* notes;                // notifications, in order
  const char* written;              // what then goes to the modem
  // In the two prompt rows 0 stands for the released PDU, which the checks at the end of the loop
  // handle apart.
  int awaitedAfter;                 // m_nATCommandID afterwards
};

class ModemStream : public ::testing::Test, public ModemFixture {};

TEST_F(ModemStream, Table) {
  const StreamCase cases[] = {
      {"OK in one read", ATCMD_CNMI, {"\r\nOK\r\n"}, "", "", 0},
      {"OK split", ATCMD_CNMI, {"\r\nO", "K", "\r", "\n"}, "", "", 0},
      {"CR alone ends a line", ATCMD_CNMI, {"OK\r"}, "", "", 0},
      {"NUL and LF ignored", ATCMD_CNMI, {std::string("O\0K\n\r", 5)}, "", "", 0},
      {"ERROR finishes", ATCMD_CREG, {"\r\nERROR\r\n"}, "", "", 0},
      {"+CME ERROR finishes", ATCMD_CREG, {"\r\n+CME ERROR: 30\r\n"}, "", "", 0},
      {"echo ATE0 is no result", ATCMD_E0, {"ATE0\r\r\n"}, "", "", ATCMD_E0},
      {"echo queues ATE0", ATCMD_CNMI, {"AT+CNMI=1\r\r\n"}, "", "ATE0\r", ATCMD_E0},
      {"RING keeps the command", ATCMD_CAI, {"\r\nRING\r\n"}, "Voice(2,0)", "", ATCMD_CAI},
      {"CONNECT", ATCMD_DIAL, {"\r\nCONNECT\r\n"}, "Voice(3,0)", "", ATCMD_DIAL},
      {"NO CARRIER", 0, {"\r\nNO CARRIER\r\n"}, "Voice(0,0)", "", 0},
      {"BUSY", 0, {"\r\nBUSY\r\n"}, "Voice(0,0)", "", 0},
      {"NO ANSWER", 0, {"\r\nNO ANSWER\r\n"}, "Voice(0,0)", "", 0},
      {"NO DIALTONE", ATCMD_DIAL, {"\r\nNO DIALTONE\r\n"}, "", "", ATCMD_DIAL},
      {"joined lines", 0, {"\r\nRING\r\n\r\n#CNIP: 01012345678\r\n"}, "Voice(2,0) Voice(7,87654321)", "", 0},
      {"CREG registered", 0, {"\r\n+CREG: 1\r\n"}, "ServiceState(0)", "", 0},
      {"CREG not registered", 0, {"\r\n+CREG: 0\r\n"}, "", "", 0},
      {"LOCK authentication", 0, {"\r\n#LOCK:1\r\n"}, "Error(400,402) ServiceState(3)", "", 0},
      {"LOCK registration", 0, {"\r\n#LOCK\r\n"}, "Error(400,401) ServiceState(4)", "", 0},
      {"LOCK 0", 0, {"\r\n#LOCK:0\r\n"}, "Error(400,401) ServiceState(4)", "", 0},
      {"CMTI reads", 0, {"\r\n+CMTI: \"ME\",3\r\n"}, "SmsStored", "AT+CMGR=3\r", ATCMD_CMGR},
      {"consumed code", ATCMD_CAI, {"\r\n#ROAM 1\r\n#DREL\r\n"}, "", "", ATCMD_CAI},
      {"prompt releases PDU", ATCMD_CMGS, {"\r\n> "}, "", "", 0},
      {"prompt split", ATCMD_CMGS, {"\r\n>", " "}, "", "", 0},
      {"prompt only for CMGS", ATCMD_CMGR, {"\r\n> "}, "", "", ATCMD_CMGR},
      {"CMGS result", ATCMD_PDU, {"\r\n+CMGS: 12\r\n"}, "SmsResult(0)", "", ATCMD_PDU},
      {"CMS ERROR", ATCMD_PDU, {"\r\n+CMS ERROR: 500\r\n"}, "SmsResult(2)", "", 0},
      {"read message",
       ATCMD_CMGR,
       {"\r\n+CMGR: 3,1,,25\r\n", kPduHi + "\r\n\r\nOK\r\n"},
       "Sms(01012345678,Hi,1)",
       "AT+CMGD=3\r",
       ATCMD_CMGD},
      {"read empty slot", ATCMD_CMGR, {"\r\n+CMGR: 5,\r\n\r\nOK\r\n"}, "", "AT+CMGD=5\r", ATCMD_CMGD},
      {"read header then OK", ATCMD_CMGR, {"\r\n+CMGR: 4,1,,25\r\n\r\nOK\r\n"}, "", "", 0},
      {"list header then OK", ATCMD_CMGL, {"\r\n+CMGL: 1,1,,25\r\nOK\r\n"}, "", "", 0},
      {"listed messages",
       ATCMD_CMGL,
       {"\r\n+CMGL: 1,1,,25\r\n" + kPduHi + "\r\n+CMGL: 2,1,,20\r\n", kPduAbc + "\r\n", "\r\nOK\r\n"},
       "Sms(01012345678,Hi,0) Sms(1234,ABC,0)",
       "",
       0},
      {"list entry without PDU", ATCMD_CMGL, {"\r\n+CMGL: 1,\r\nOK\r\n"}, "", "", 0},
      {"clvl ok", ATCMD_CLVL, {"\r\nOK\r\n"}, "Audio(10,4)", "", 0},
      {"cmgd all ok", ATCMD_CMGD_ALL, {"\r\nOK\r\n"}, "SmsDeleted", "", 0},
      {"other command's line dropped", ATCMD_CNMI, {"\r\nHELLO\r\n"}, "", "", ATCMD_CNMI},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state keeps a half-read line, an expected PDU or a queued command of one row out of
    // the next.
    engine.state() = ModemState{};
    host.written.clear();
    if (c.awaited == ATCMD_CMGS) {
      // The message's two commands are queued together; the PDU waits.
      engine.QueueAtCommand(AtCommand{ATCMD_CMGS, "", 2});
      // The queue already holds the CMGS command, so this push sets no event and the PDU stays
      // behind it.
      engine.QueueAtCommand(AtCommand{ATCMD_PDU, "0011", 0});
      Pump();
      // Forgets the CMGS command just sent, so that only what the prompt releases is compared.
      host.written.clear();
    } else if (c.awaited) {
      // The argument 1 differs from the indexes in the +CMGR answers, so the deletes of 3 and 5
      // show that the index comes from the answer and not from the command.
      Await(AtCommand{c.awaited, "", 1});
    }
    std::string expectWritten = c.written;
    // The PDU is sent with a closing Ctrl-Z (0x1A), which ends message input at the modem's
    // prompt, and not with a carriage return.
    if (c.awaited == ATCMD_CMGS && c.awaitedAfter == 0) expectWritten = std::string("0011") + '\x1A';
    for (const std::string& chunk : c.chunks) Feed(chunk);
    EXPECT_EQ(notes.Take(), c.notes);
    EXPECT_EQ(Written(), expectWritten);
    // The prompt finishes CMGS and the PDU goes out at once, so the engine is now waiting for the
    // PDU's own result.
    if (c.awaited == ATCMD_CMGS && c.awaitedAfter == 0)
      EXPECT_EQ(engine.state().m_nATCommandID, ATCMD_PDU);
    else
      EXPECT_EQ(engine.state().m_nATCommandID, c.awaitedAfter);
  }
}

TEST_F(ModemStream, IdentityLines) {
  Await(ATCMD_I4);
  Feed("\r\nCDMA-MODEL-X123456789012345\r\n\r\nOK\r\n");
  Await(ATCMD_GMR);
  Feed("\r\nFW 1.02\r\nOK\r\n");
  Await(ATCMD_CNUM);
  // The first quoted field is empty; the number is taken from the second.
  Feed("\r\n+CNUM: \"\",\"01012345678\",129\r\nOK\r\n");
  Await(ATCMD_MSN);
  Feed("\r\n#MSN: 0123456789\r\nOK\r\n");
  // Four separate answers give a single notification, whose value 15 has one bit for each of the
  // four fields.
  EXPECT_EQ(notes.Take(), "ModemInfo(15)");
  const ModemInfo& info = notes.lastInfo;
  // The 27-character model line is cut to its first 20 characters.
  EXPECT_STREQ(info.model, "CDMA-MODEL-X12345678");
  EXPECT_STREQ(info.firmware, "FW 1.02");
  EXPECT_STREQ(info.ownNumber, "01012345678");
  EXPECT_STREQ(info.msn, "0123456789");
}

TEST_F(ModemStream, CallerNumberRecord) {
  Feed("\r\n#CNIP: 0101234\r\n");
  // The value packs the digits backwards from the top: 4, 3, 2, 1, 0, 1, 0, with E filling the
  // nibble left over by a seven-digit number. Eleven digits leave no room for filler, and only the
  // last eight are kept, as in 87654321 for 01012345678.
  EXPECT_EQ(notes.Take(), "Voice(7,4321010E)");
  // The record keeps the blank after the colon. Nine bytes are compared: the blank, seven digits
  // and the terminating NUL; the rest of the 24 must be zero.
  EXPECT_EQ(std::memcmp(notes.lastRecord.data, " 0101234", 9), 0);
  for (size_t i = 8; i < 24; ++i) EXPECT_EQ(notes.lastRecord.data[i], 0);
}

TEST_F(ModemStream, LongLineStartsAgain) {
  Feed(std::string(2500, 'x'));
  Feed("OK\r");
  EXPECT_EQ(engine.state().lineLength, 0);
  // 2500 bytes: the buffer restarted at 2000, so the line is 500 x + "OK".
  Await(ATCMD_CNMI);
  // Exactly 2000 x fill the line and restart it empty, so "OK" stands alone and finishes the
  // command.
  Feed(std::string(1999, 'x') + "x" + "OK\r");
  EXPECT_EQ(engine.state().m_nATCommandID, 0);
}

// setsClock tells whether the host's clock is set; year is what the engine stores in either case.
struct NitzCase {
  const char* line;
  bool setsClock;
  int year;
};

TEST_F(ModemStream, NetworkTime) {
  // The two-digit year 24 becomes 2024, and a four-digit year stays as it is. The last two rows
  // leave the clock alone but still store the date, with the years 9 and 10 as received.
  const NitzCase cases[] = {
      {"#NITZ: \"24/05/17,10:20:30,+36,0\"", true, 2024},
      {"#NITZ: \"2024/05/17,10:20:30,+36,0\"", true, 2024},
      {"#NITZ: \"09/05/17,10:20:30,+36,0\"", false, 9},
      {"#NITZ: \"10/05/17,10:20:30\"", false, 10},
  };
  for (const NitzCase& c : cases) {
    SCOPED_TRACE(c.line);
    engine.state() = ModemState{};
    host.times.clear();
    Await(ATCMD_NITZ);
    Feed(std::string("\r\n") + c.line + "\r\nOK\r\n");
    // Asserted, not just expected, because times[0] is read further down.
    ASSERT_EQ(host.times.size(), c.setsClock ? 1u : 0u);
    const SYSTEMTIME& st = engine.state().networkTime;
    EXPECT_EQ(st.wYear, c.year);
    EXPECT_EQ(st.wMonth, 5);
    EXPECT_EQ(st.wDay, 17);
    EXPECT_EQ(st.wSecond, 30);
    if (c.setsClock) {
      EXPECT_EQ(host.times[0].wYear, c.year);
    }
  }
}

TEST_F(ModemStream, SignalLine) {
  // The notification shows tokens 1, 10, 11 and 13 of the line: here 1, -75, -6 and 2.
  const char* kInService = "\r\n#CAI: 1,2,3,4,5,6,7,8,9,-75,-6,12,2\r\nOK\r\n";
  const char* kEmpty = "\r\n#CAI: 1,2,3,4,5,6,7,8,9,-128,-31,12,5\r\nOK\r\n";
  Await(ATCMD_CAI);
  Feed(kInService);
  EXPECT_EQ(notes.Take(), "Cai(1,-75,-6,2) ServiceState(1)");
  EXPECT_EQ(engine.state().ServiceState, SERVICE_IN);
  // Already in service: no second service notification.
  Await(ATCMD_CAI);
  Feed(kInService);
  EXPECT_EQ(notes.Take(), "Cai(1,-75,-6,2)");
  // Three empty answers in a row power-cycle the modem.
  for (int i = 0; i < 3; ++i) {
    Await(ATCMD_CAI);
    Feed(kEmpty);
  }
  // The third empty answer is still reported before the reset it causes, and ResetModem sends its
  // error ahead of the reset notification.
  EXPECT_EQ(notes.Take(), "Cai(1,-128,-31,5) Cai(1,-128,-31,5) Cai(1,-128,-31,5) Error(400,40A) Reset");
  EXPECT_EQ(host.powerCycles, 1);
}

TEST_F(ModemStream, SignalLineToken700AndShortLine) {
  // Starts one short of the limit, so an ordinary empty answer would power-cycle the modem; the
  // 700 in the fifth token prevents that.
  engine.state().noSignalCount = 2;
  Await(ATCMD_CAI);
  Feed("\r\n#CAI: 1,2,3,4,700,6,7,8,9,-128,-31,12,5\r\nOK\r\n");
  EXPECT_EQ(host.powerCycles, 0);
  // Absent tokens keep the old values.
  engine.state().noSignalCount = 0;
  Await(ATCMD_CAI);
  Feed("\r\n#CAI: 7,2\r\nOK\r\n");
  // Both lines are reported. The second carries only two tokens, so just the first value changes,
  // from 1 to 7.
  EXPECT_EQ(notes.Take(), "Cai(1,-128,-31,5) Cai(7,-128,-31,5)");
}

TEST_F(ModemStream, NewOwnNumberResetsTheModem) {
  // An old number is put in place so that the check for an empty one below proves it was cleared.
  std::snprintf(engine.state().modemInfo.ownNumber, 24, "%s", "0101");
  // This only queues the command; the reset waits for the modem's OK.
  ASSERT_TRUE(engine.OnSetPhoneNumber("01055556666"));
  Pump();
  EXPECT_EQ(Written(), "AT#PHN=01055556666\r");
  Feed("\r\nOK\r\n");
  EXPECT_EQ(notes.Take(), "ModemInfo(1) Error(400,40A) Reset");
  // The new number is not copied from the request: the field is blank until the modem reports it
  // after the reset.
  EXPECT_STREQ(notes.lastInfo.ownNumber, "");
  EXPECT_EQ(host.sleeps, std::vector<DWORD>{1000});
  EXPECT_EQ(host.powerCycles, 1);
}

}  // namespace
