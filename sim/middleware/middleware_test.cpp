// MiddleWare between programs: client programs (mw_peer) and this test in the
// Agent's place, reading "Message Queue" and calling the notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "peer_spawn.h"
#include "pl_msgqueue.h"
#include "pl_platform.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"

namespace {

// A file that is missing or cannot be opened gives an empty vector, so a peer that wrote no log
// shows up as a failed comparison.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

LRESULT CALLBACK QuietProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The fixture holds both ends a test needs: client_, a registered client with its own window, and
// agent_, the reading end of the request queue. Client calls are checked through requests(),
// notifications through the logs that peer programs write. The queue and the inbox can carry
// content over from an earlier test, so SetUp empties both.
class MiddleWareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    // The result of RegisterClass is not checked, since the class may still be registered from an
    // earlier test in this process; the check on window_ decides.
    wc.lpfnWndProc = QuietProc;
    wc.lpszClassName = L"MWTEST";
    RegisterClass(&wc);
    window_ = CreateWindow(L"MWTEST", L"test", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
    client_ = RegisterClient(window_);
    ASSERT_GT(client_, 0);
    // The Agent's end of the queue, as the Agent opens it.
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    // Lets this end work while no writer has the queue open yet, as is the case before the first
    // client call.
    o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    // FullQueueRefusesAndKeepsWhatItHolds counts on this capacity, and EachCallBecomesItsRequest
    // has to queue its whole table within it.
    o.dwMaxMessages = 20;
    o.cbMaxMessage = sizeof(AgentRequest);
    o.bReadAccess = TRUE;
    agent_ = CreateMsgQueue(L"Message Queue", &o);
    ASSERT_TRUE(agent_);
    requests();  // what an earlier test left
    char n[16], t[81];
    // MessageRead returns how many messages are still left, so 0 comes with the last one and only
    // a negative value means the inbox was empty.
    while (MessageRead(client_, n, t) >= 0) {
    }
  }
  void TearDown() override {
    // Listeners run until they are killed, so this is where they end. A test that has already
    // reaped a peer must take it out of peers_ first.
    for (pid_t p : peers_) testpeer::kill_and_reap(p);
    DeregisterClient(client_);
    DestroyWindow(window_);
    CloseMsgQueue(agent_);
  }
  std::vector<AgentRequest> requests() {
    std::vector<AgentRequest> out;
    AgentRequest r;
    DWORD n = 0, flags = 0;
    // The timeout of 0 makes the read fail at once on an empty queue, which ends the loop. Only
    // what was queued before the call is returned.
    while (ReadMsgQueue(agent_, &r, sizeof r, &n, 0, &flags)) {
      EXPECT_EQ(n, sizeof r);
      out.push_back(r);
    }
    return out;
  }
  // Starts a listening client program ("listen", or "peek" for one without a
  // message loop); returns its client handle.
  int listen(const std::string& tag, pid_t* pid = nullptr, const char* mode = "listen") {
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"MwPeerReady");
    // The event is named and manual-reset, so it may still be set from the peer before. Without
    // the reset the wait below could return before the new peer has written its handle.
    ResetEvent(ready);
    pid_t p = testpeer::spawn("mw_peer", {mode, tag});
    EXPECT_GT(p, 0);
    if (p > 0) {
      peers_.push_back(p);
      EXPECT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
    }
    CloseHandle(ready);
    if (pid) *pid = p;
    // The peer writes and closes this file before it sets the event, so the handle is complete
    // here. A missing file leaves id at 0, which is no valid handle.
    std::ifstream f(pl_run_dir() + "/" + tag + ".id");
    int id = 0;
    f >> id;
    return id;
  }
  // Ends the listeners' logs and waits until each has written its own.
  void finish(const std::vector<std::string>& tags) {
    std::vector<HANDLE> done;
    for (const std::string& t : tags) {
      std::wstring name = L"MwPeerDone-" + std::wstring(t.begin(), t.end());
      // The events exist and are reset before the broadcast goes out, so a signal from a fast
      // listener is not lost and an old one is not mistaken for it.
      HANDLE e = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
      ResetEvent(e);
      done.push_back(e);
    }
    // The detail 0xFFFF is the listeners' end marker. Posted last, it comes after the earlier
    // broadcasts in each queue; a listener flushes its log and then sets its event, without
    // logging the marker itself.
    NotifyError(msg::kError, 0xFFFF);
    EXPECT_EQ(WaitForMultipleObjects((DWORD)done.size(), done.data(), TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE e : done) CloseHandle(e);
  }

  HWND window_ = nullptr;
  int client_ = 0;
  HANDLE agent_ = nullptr;
  std::vector<pid_t> peers_;
};

TEST_F(MiddleWareTest, ClientCallsReachTheAgentAsRecords) {
  EXPECT_EQ(testpeer::run("mw_peer", {"requests"}), 0);
  std::vector<AgentRequest> got = requests();
  // The peer makes seven calls, four of which must be refused. Three records therefore also show
  // that a refused call queues nothing.
  ASSERT_EQ(got.size(), 3u);
  AgentRequest dial{}, sms{}, data{};
  dial.id = REQ_DIAL;
  strcpy(dial.number, "01012345678");
  sms.id = REQ_SEND_SMS;
  strcpy(sms.sms.number, "0105551234");
  strcpy(sms.sms.text, "hello there");
  sms.sms.encoding = 1;
  data.id = REQ_DATA_CONNECT;
  // Whole records: every byte not written is zero.
  EXPECT_EQ(memcmp(got[0].bytes, dial.bytes, sizeof dial), 0);
  EXPECT_EQ(memcmp(got[1].bytes, sms.bytes, sizeof sms), 0);
  EXPECT_EQ(memcmp(got[2].bytes, data.bytes, sizeof data), 0);
}

TEST_F(MiddleWareTest, EachCallBecomesItsRequest) {
  // The calls run while the table is being built, and a braced list is evaluated from left to
  // right. Requests therefore arrive in table order and got[i] belongs to cases[i].
  RoutePoint points[2] = {{1, 2, 3}, {4, 5, 6}};
  struct {
    int result;
    int32_t id;
    int32_t value;
  } cases[] = {
      {Answer(client_), REQ_ANSWER, 0},
      {HangUp(client_), REQ_HANG_UP, 0},
      {DTMFSend(client_, '7'), REQ_DTMF, '7'},
      {SetMyNumber(client_, "01098765432"), REQ_SET_OWN_NUMBER, 0x39303130},  // "0109" read as int32
      {ModemVolume(client_, 4), REQ_VOLUME, 4},
      {ModemMicGain(client_, 2), REQ_MIC_GAIN, 2},
      {SystemPower(client_, 3), REQ_MODEM_RESET, 3},
      {DelUserRoute(client_), REQ_ROUTE_CANCEL, 0},
      {AddUserRoute(client_, 11, 22, 1), REQ_ROUTE_SEARCH, 11},
      {SetUserRoutes(client_, 2, points), REQ_ROUTE_REPLAY, 2},
      {DataDisconnect(client_), REQ_DATA_DISCONNECT, 0},
      {QueryGpsData(client_, 3), REQ_POSITION_REPORT, client_},
      {GpsReset(client_, 2), REQ_GPS_RESET, 2},
      {PaySystemOn(client_), REQ_LINK_PROGRAM, 1},
      {PaySystemOff(client_), REQ_LINK_PROGRAM, 0},
      {ReportSysError(client_, 10060), REQ_CHECK_SOCKET, 10060},
  };
  std::vector<AgentRequest> got = requests();
  ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(cases[i].result, 1) << i;
    EXPECT_EQ(got[i].id, cases[i].id) << i;
    // For SetMyNumber the value shares its bytes with the start of the number: '0' '1' '0' '9' is
    // 30 31 30 39 in memory, which reads as 0x39303130 on a little-endian machine.
    EXPECT_EQ(got[i].value, cases[i].value) << i;
  }
  EXPECT_STREQ(got[3].number, "01098765432");
  EXPECT_EQ(got[9].replay.points[1].flag, 6);
  EXPECT_EQ(got[11].report.period, 3);
}

TEST_F(MiddleWareTest, BadInputIsRefused) {
  // With 300 characters the terminator sits at index 300, just past the 300 bytes the call looks
  // at. The text of 299 further down has it at index 299 and is taken.
  std::string longText(300, 'x');  // no terminator within the callers' buffer
  int other = listen("other");
  requests();  // its position request
  // Adding 1000 to a handle just issued gives one that no client has been given.
  int gone = RegisterClient(window_) + 1000;
  struct {
    int result;
    DWORD error;
  } cases[] = {
      {Dial(client_, "012345678901234567890"), ERROR_INVALID_PARAMETER},  // 21 digits
      {Dial(client_, ""), ERROR_INVALID_PARAMETER},
      {Dial(client_, nullptr), ERROR_INVALID_PARAMETER},
      {MessageSendEx(client_, "0101", longText.c_str(), 1, ""), ERROR_INVALID_PARAMETER},
      {MessageSendEx(client_, "0101", "hi", 1, "012345678901234567890"), ERROR_INVALID_PARAMETER},
      {GpsReset(client_, 3), ERROR_INVALID_PARAMETER},
      {SetUserRoutes(client_, 5, nullptr), ERROR_INVALID_PARAMETER},
      {Dial(gone, "0101"), ERROR_INVALID_HANDLE},
      {DataConnect(0), ERROR_INVALID_HANDLE},
      {DataConnect(-1), ERROR_INVALID_HANDLE},
      {DataConnect(other), ERROR_INVALID_HANDLE},  // another program's client
      {DeregisterClient(other), ERROR_INVALID_HANDLE},
      {SetPayState(window_, 2), ERROR_INVALID_PARAMETER},
      {SetPayState(nullptr, 1), ERROR_INVALID_WINDOW_HANDLE},
      {RegisterClient(nullptr), ERROR_INVALID_WINDOW_HANDLE},
      {SaveLogFile(gone), ERROR_INVALID_HANDLE},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    EXPECT_EQ(cases[i].result, 0) << i;
  }
  // The last error of each refusal, checked call by call.
  SetLastError(0);
  EXPECT_EQ(Dial(gone, "0101"), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(Dial(client_, "012345678901234567890"), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Deregistered: refused, also for MessageRead.
  int c = client_;
  // The handle is dead after the first call, so a second deregistration is refused like any other
  // use of it.
  EXPECT_EQ(DeregisterClient(c), 1);
  EXPECT_EQ(DeregisterClient(c), 0);
  EXPECT_EQ(Dial(c, "0101"), 0);
  char n[16], t[81];
  EXPECT_EQ(MessageRead(c, n, t), -1);
  // Nothing has been read since the queue was emptied at the top, so this covers every refusal
  // above: none of them left a record for the Agent.
  EXPECT_TRUE(requests().empty());
  // The longest accepted values arrive whole and terminated.
  client_ = RegisterClient(window_);
  // The numbers below have 20 digits, the longest accepted length; the same number with one digit
  // more was refused above.
  std::string text(167, 't');
  EXPECT_EQ(MessageSendEx(client_, "01234567890123456789", text.c_str(), 2, "98765432109876543210"), 1);
  std::vector<AgentRequest> got = requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_STREQ(got[0].sms.number, "01234567890123456789");
  EXPECT_EQ(std::string(got[0].sms.text), text);
  EXPECT_STREQ(got[0].sms.callback, "98765432109876543210");
  EXPECT_EQ(got[0].sms.encoding, 2);
  // A text up to the callers' buffer is taken; the record keeps what fits.
  std::string full(299, 'u');
  EXPECT_EQ(MessageSendEx(client_, "0101", full.c_str(), 1, ""), 1);
  got = requests();
  ASSERT_EQ(got.size(), 1u);
  // One byte of the field goes to the terminator, so the record holds the first sizeof - 1
  // characters and the call still succeeds.
  EXPECT_EQ(std::string(got[0].sms.text), full.substr(0, sizeof got[0].sms.text - 1));
}

// SaveLogFile writes MiddleWare's log of this run (clients, requests,
// broadcasts of every program) into the device.
TEST_F(MiddleWareTest, SaveLogFileWritesTheRunsLogIntoTheDevice) {
  int other = listen("logger");
  ASSERT_EQ(Dial(client_, "0101"), 1);
  NotifyError(msg::kError, 0x401);
  requests();
  // The directory may already be there, so the result is ignored; the save below fails if it is
  // really missing.
  CreateDirectory(L"\\Temp", nullptr);
  ASSERT_EQ(SaveLogFileEx(client_, "factory test"), 1);
  std::ifstream f(pl_root_dir() + "/fs/Temp/middleware.log");
  std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The log prints a broadcast code in hex and its detail in decimal, so NotifyError with 0x401
  // reads "broadcast 0x400 1025". Request 19 is the Dial above.
  for (const std::string& want :
       {"client " + std::to_string(other) + " registered", "client " + std::to_string(client_) + " request 19 queued",
        std::string("broadcast 0x400 1025"), std::string("log note: factory test")})
    EXPECT_NE(log.find(want), std::string::npos) << want << " in:\n" << log;
  // Saving again over the existing file must work too, as the file is created anew each time.
  EXPECT_EQ(SaveLogFile(client_), 1);

  // A place that cannot hold the file: failure with the reason.
  DeleteFile(L"\\Temp\\middleware.log");
  // A directory with the log's own name makes creating the file fail. It is removed at the end so
  // that later saves find the path free.
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\middleware.log", nullptr));
  SetLastError(0);
  EXPECT_EQ(SaveLogFile(client_), 0);
  EXPECT_NE(GetLastError(), 0u);
  RemoveDirectory(L"\\Temp\\middleware.log");
}

TEST_F(MiddleWareTest, FullQueueRefusesAndKeepsWhatItHolds) {
  for (int i = 0; i < 20; i++) ASSERT_EQ(ModemVolume(client_, i), 1) << i;
  // The queue holds 20 messages and nobody is reading, so the 21st call fails, and a full queue is
  // reported as ERROR_TIMEOUT.
  EXPECT_EQ(ModemVolume(client_, 20), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_TIMEOUT);
  std::vector<AgentRequest> got = requests();
  ASSERT_EQ(got.size(), 20u);
  // Values 0 to 19 in order show that the refused request neither replaced nor displaced an
  // earlier one.
  for (int i = 0; i < 20; i++) EXPECT_EQ(got[i].value, i);
}

TEST_F(MiddleWareTest, NotificationsReachEveryWindowInOrder) {
  int a = listen("a");
  int b = listen("b");
  CallerNumberRecord caller{};
  // The leading space belongs to the data, which is why the expected log line has two spaces after
  // 0x505.
  strcpy(caller.data, " 01012345678");
  GpsPosition fix{};
  fix.valid = 1;
  fix.latitude = 37.5;
  fix.longitude = 127.25;
  NotifyVoiceCall(VOICE_RING, 0, nullptr);
  // The top bit is set on purpose: the value has to reach the client as the positive number
  // 2271560481, not sign-extended.
  NotifyVoiceCall(VOICE_CALLER_NUMBER, 0x87654321u, &caller);
  NotifyVoiceCall(VOICE_CONNECT, 0, nullptr);
  NotifyVoiceCall(VOICE_NO_CARRIER, 0, nullptr);
  NotifyVoiceCall(VOICE_DIAL_REFUSED, 0, nullptr);
  NotifySmsReceived("0105551234", "hi", 1);
  NotifySmsSendResult(SMS_SEND_FAILED);
  NotifyError(msg::kError, msg::kErrModemReset);
  NotifyDataCallState(msg::kDataConnected);
  // SetPayState broadcasts as well, 0x2001 for 1 and 0x2002 for 0. Placed between the data-state
  // calls, it shows that both registered messages keep one common order.
  EXPECT_EQ(SetPayState(window_, 1), 1);
  NotifyDataCallState(msg::kDataDown);
  EXPECT_EQ(SetPayState(window_, 0), 1);
  EXPECT_EQ(SendPositionReport(b, &fix), 1);
  finish({"a", "b"});
  // One line for each posted message, in call order. VOICE_DIAL_REFUSED has no case of its own in
  // voice_code and goes out as 0x100 | 6, hence 0x106.
  std::vector<std::string> posted = {
      "B 0x102 0", "B 0x104 2271560481", "B 0x101 0", "B 0x103 0",  "B 0x106 0", "B 0x203 0",
      "B 0x202 0", "B 0x400 1034",       "R 1",       "B 0x2001 0", "R 0",       "B 0x2002 0",
  };
  for (const char* tag : {"a", "b"}) {
    std::vector<std::string> got = lines_of(pl_run_dir() + "/" + tag + ".log");
    // Records are sent, broadcasts posted: a record may overtake a post, so
    // the two kinds are compared apart.
    std::vector<std::string> broadcasts, records;
    for (const std::string& l : got) (l[0] == 'C' ? records : broadcasts).push_back(l);
    EXPECT_EQ(broadcasts, posted) << tag;
    // The caller number goes to every client, the position report only to the client whose handle
    // it names, so only b has the second record.
    std::vector<std::string> want = {"C 0x505  01012345678"};
    if (std::string(tag) == "b") want.push_back("C 0x506 37.500 127.250");
    EXPECT_EQ(records, want) << tag;
  }
  (void)a;
}

// Two plain programs besides the test: a client that runs no message loop
// (busy, then takes its messages with PeekMessage) and the notifying one.
TEST_F(MiddleWareTest, BroadcastsFromAnotherProgramWaitForAClientWithoutMessageLoop) {
  // Created and reset before the peer starts, so both open the same event and an old signal cannot
  // let the peer go on early.
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, L"MwPeerGo-plain");
  ResetEvent(go);
  pid_t client = 0;
  listen("plain", &client, "peek");
  ASSERT_GT(client, 0);
  // The notifying program has already ended when the client is released, so the messages must have
  // waited in the client's queue.
  EXPECT_EQ(testpeer::run("mw_peer", {"notify"}), 0);
  SetEvent(go);
  CloseHandle(go);
  // The peer exits with 0 only if the end marker was among the messages it took.
  EXPECT_EQ(testpeer::wait_exit(client), 0);
  // wait_exit has already collected the process, so TearDown must not signal a pid that may by now
  // belong to another one.
  peers_.clear();
  EXPECT_EQ(lines_of(pl_run_dir() + "/plain.log"), (std::vector<std::string>{"B 0x203 0", "B 0x400 1034"}));
}

TEST_F(MiddleWareTest, ClientWhoseProgramDiesIsDropped) {
  pid_t pid = 0;
  int live = listen("live");
  int dying = listen("dying", &pid);
  GpsPosition fix{};
  EXPECT_EQ(SendPositionReport(dying, &fix), 1);
  // The peer gets no chance to deregister. The next report finds it through purge_clients, which
  // clears its slot, so no target matches and the result is 0.
  testpeer::kill_and_reap(pid);
  // The Agent is told to drop the dead client's report; the others go on.
  EXPECT_EQ(SendPositionReport(dying, &fix), 0);
  EXPECT_EQ(SendPositionReport(live, &fix), 1);
  // A destroyed window is dropped the same way.
  HWND w = CreateWindow(L"MWTEST", L"short", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  int c = RegisterClient(w);
  // Asking for positions puts the client among the GPS targets. Without it the report below would
  // return 0 even for a live window.
  ASSERT_EQ(QueryGpsData(c, 1), 1);
  DestroyWindow(w);
  EXPECT_EQ(SendPositionReport(c, &fix), 0);
  EXPECT_EQ(Dial(c, "0101"), 0);
  finish({"live"});
  EXPECT_EQ(lines_of(pl_run_dir() + "/live.log"), (std::vector<std::string>{"C 0x506 0.000 0.000"}));
}

TEST_F(MiddleWareTest, ProgramDyingWithTheLockLeavesItUsable) {
  // The peer leaves through _exit(7) with the lock held, so no destructor releases it. Exit code 7
  // confirms that it got that far.
  EXPECT_EQ(testpeer::run("mw_peer", {"die-locked"}), 7);
  NotifyAudioLevel(9, 1);
  EXPECT_EQ(GetModemVolume(), 9);
  EXPECT_EQ(Dial(client_, "0101"), 1);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(MiddleWareTest, MessageReadDrainsTheInboxInOrder) {
  std::string longText(200, 'y');
  NotifySmsReceived("0101111", "first", 1);
  NotifySmsReceived("01022223333444455556", longText.c_str(), 0);
  NotifySmsReceived("0103333", "third", 1);
  EXPECT_EQ(testpeer::run("mw_peer", {"read"}), 0);
  // The first column is the number of messages left after the read. The buffers take 15 digits and
  // 80 characters plus terminator; on an empty inbox both come back as empty strings.
  std::vector<std::string> want = {
      "2|0101111|first",
      "1|010222233334444|" + std::string(80, 'y'),  // cut to the callers' buffers
      "0|0103333|third",
      "-1||",
  };
  EXPECT_EQ(lines_of(pl_run_dir() + "/read.log"), want);
}

TEST_F(MiddleWareTest, FullInboxMakesRoomFromTheOldest) {
  // The inbox holds 32 messages, so the 33rd pushes out "0". The first read then returns "1" with
  // 31 left.
  for (int i = 0; i < 33; i++) NotifySmsReceived("0101", std::to_string(i).c_str(), 1);
  char n[16], t[81];
  EXPECT_EQ(MessageRead(client_, n, t), 31);
  EXPECT_STREQ(t, "1");
  // The loop stops at the read that returns 0, which has already put the last message into t.
  while (MessageRead(client_, n, t) > 0) {
  }
  EXPECT_STREQ(t, "32");
  EXPECT_EQ(MessageRead(client_, n, t), -1);
}

TEST_F(MiddleWareTest, QueriesAnswerWhatTheAgentReported) {
  ModemInfo info{};
  NotifyModemInfo(&info, kModemInfoAll);  // no modem yet (the state outlives a run)
  EXPECT_STREQ(ManufactureSerialNumber(), "");
  strcpy(info.model, "M100");
  strcpy(info.firmware, "F2");
  strcpy(info.ownNumber, "01055556666");
  strcpy(info.msn, "SN123");
  NotifyModemInfo(&info, kModemInfoAll);
  CaiInfo cai;
  cai.token1 = 7;
  cai.rssi = -80;
  cai.ecio = -6;
  NotifyCaiInfo(&cai);
  NotifyServiceState(1);
  NotifyAudioLevel(6, 3);
  GpsPosition fix{};
  fix.valid = 1;
  fix.speed = 12.5;
  NotifyGpsPosition(&fix);
  EXPECT_STREQ(PhoneNumber(0), "01055556666");
  EXPECT_STREQ(ManufactureSerialNumber(), "SN123");
  EXPECT_STREQ(ModelIdentification(), "M100");
  EXPECT_STREQ(RevisionIdentification(), "F2");
  EXPECT_EQ(ModemRssi(), -80);
  EXPECT_EQ(ModemEcIo(), -6);
  EXPECT_EQ(ModemChannel(), 7);
  // ModemStatus is 1 in service state 1 and 0 in state 4 below, while ModemRegistration returns
  // the state itself.
  EXPECT_EQ(ModemStatus(), 1);
  EXPECT_EQ(ModemRegistration(), 1);
  EXPECT_EQ(GetModemVolume(), 6);
  EXPECT_EQ(GetModemMicGain(), 3);
  GpsPosition got{};
  EXPECT_EQ(GetGpsData(&got), 1);
  EXPECT_EQ(got.speed, 12.5);
  // A restart asked for: the fix held is no answer until the Agent reports
  // again; a refused request leaves it.
  fix.counter[1] = 1;
  NotifyGpsPosition(&fix);
  // The handle is unknown, so the request is refused and the fix must stay valid.
  EXPECT_EQ(GpsReset(client_ + 1000, 2), 0);
  EXPECT_EQ(GetGpsData(&got), 1);
  EXPECT_EQ(got.valid, 1);
  EXPECT_EQ(GpsReset(client_, 2), 1);
  // GetGpsData still succeeds after the restart; only valid and the counters show that the old fix
  // has been cleared.
  EXPECT_EQ(GetGpsData(&got), 1);
  EXPECT_EQ(got.valid, 0);
  EXPECT_EQ(got.counter[1], 0);
  // A new own number is being set: empty until the modem reports it.
  info.ownNumber[0] = 0;
  // The field mask limits the update to the own number, so the serial number set earlier is still
  // there at the end.
  NotifyModemInfo(&info, kModemInfoOwnNumber);
  EXPECT_STREQ(PhoneNumber(0), "");
  NotifyServiceState(4);
  EXPECT_EQ(ModemStatus(), 0);
  EXPECT_EQ(ModemRegistration(), 4);
  NotifyModemReset();
  // A modem reset sets the signal values and the service state back but leaves the identification
  // strings alone.
  EXPECT_EQ(ModemRssi(), -128);
  EXPECT_EQ(ModemStatus(), 0);
  EXPECT_STREQ(ManufactureSerialNumber(), "SN123");
}

}  // namespace
