// Dial-up calls: the phone book, the states a notifier window is told for
// each outcome of the device setting, and calls seen from other programs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "peer_spawn.h"
#include "pl_ras.h"
#include "ras_testing.h"
#include "windows.h"

namespace {

// Tests dialling through a notifier window, a chosen outcome and a second program. The suite
// stores one phone book entry under this name; a test picks an outcome with pl_ras_set_outcome,
// starts the call with dial(), then collects the posted states with events_until and compares the
// whole list, so a missing, extra or misplaced state fails. Running ipc_peer shows how the same
// call looks from another process. TearDown ends the call and puts the outcome back to connect for
// the next test.
const wchar_t* kEntry = L"Korvex COM1";
using rastest::Event;
using rastest::join;
using rastest::kConnecting;
using rastest::kDialling;

class RasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The data entry as the Agent makes it.
    ASSERT_EQ(rastest::MakeEntry(kEntry, RASEO_IpHeaderCompression | RASEO_DisableLcpExtensions), 0u);
  }
  void SetUp() override {
    window_ = rastest::MakeNotifier();
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    // Hang up while the window still exists, since RasHangUp posts to it. A handle that is already
    // gone only returns an error.
    if (conn_) RasHangUp(conn_);
    DestroyWindow(window_);
    // A forced connect also keeps later dials from asking the modem simulator.
    pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 0);
  }
  void dial() {
    RASDIALPARAMS p{};
    p.dwSize = sizeof p;
    wcscpy(p.szEntryName, kEntry);
    // RasDial finds the entry by name and does not read this number.
    wcscpy(p.szPhoneNumber, L"1501");
    // With a window given, RasDial returns at once and the states arrive later as messages.
    ASSERT_EQ(RasDial(nullptr, nullptr, &p, RAS_NOTIFIER_HWND, window_, &conn_), 0u);
    ASSERT_TRUE(conn_);
  }
  // The notifier's events up to and including the first with state `last`.
  std::vector<Event> events_until(unsigned last) {
    std::vector<Event> got;
    MSG m;
    // GetMessage blocks, so no sleeps are needed, but a state that is never posted keeps the test
    // waiting here.
    while (GetMessage(&m, window_, 0, 0)) {
      if (m.message != WM_RASDIALEVENT) continue;
      got.emplace_back((unsigned)m.wParam, (unsigned)m.lParam);
      if (m.wParam == last) break;
    }
    return got;
  }
  HWND window_ = nullptr;
  HRASCONN conn_ = nullptr;
};

TEST_F(RasTest, CallThatConnectsThenHangsUp) {
  dial();
  // The state is stored and posted under one lock, so once this event is read other programs find
  // the call connected.
  EXPECT_EQ(events_until(RASCS_Connected), join(kDialling, kConnecting));
  // Another program (the data link) sees the call up.
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 1);
  RASCONN conns[2];
  // Only the first element's dwSize is checked; the size passed below is in bytes, not elements.
  conns[0].dwSize = sizeof(RASCONN);
  DWORD size = sizeof conns, count = 0;
  ASSERT_EQ(RasEnumConnections(conns, &size, &count), 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(conns[0].szEntryName, kEntry);
  EXPECT_EQ(conns[0].hrasconn, conn_);
  EXPECT_EQ(RasHangUp(conn_), 0u);
  // Error 0 marks a hang-up by the program itself; a dropped call carries
  // ERROR_REMOTE_DISCONNECTION.
  EXPECT_EQ(events_until(RASCS_Disconnected), (std::vector<Event>{{RASCS_Disconnected, 0}}));
  EXPECT_EQ(RasHangUp(conn_), (DWORD)ERROR_INVALID_HANDLE);
  conn_ = nullptr;
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 0);
}

TEST_F(RasTest, BusyAndFailedCalls) {
  struct {
    int outcome;
    unsigned error;
  } cases[] = {{PL_DATACALL_BUSY, ERROR_LINE_BUSY}, {PL_DATACALL_FAIL, ERROR_NO_CARRIER}};
  for (auto& c : cases) {
    ASSERT_TRUE(pl_ras_set_outcome(c.outcome, 0, 0));
    dial();
    // Both outcomes leave the walk after RASCS_ConnectDevice, so the disconnect follows the
    // dialling states directly.
    EXPECT_EQ(events_until(RASCS_Disconnected), join(kDialling, {{RASCS_Disconnected, c.error}})) << c.outcome;
    RASCONNSTATUS st{};
    st.dwSize = sizeof st;
    // A failed call keeps its place in the table until it is hung up, so its state and error can
    // still be read.
    ASSERT_EQ(RasGetConnectStatus(conn_, &st), 0u);
    EXPECT_EQ(st.rasconnstate, RASCS_Disconnected);
    EXPECT_EQ(st.dwError, c.error);
    // A failed call is no connection, and its hang-up reports nothing more.
    EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 0);
    EXPECT_EQ(RasHangUp(conn_), 0u);
    conn_ = nullptr;
  }
  // Without a notifier the dial returns the outcome.
  RASDIALPARAMS p{};
  p.dwSize = sizeof p;
  wcscpy(p.szEntryName, kEntry);
  HRASCONN sync = nullptr;
  // The last case's outcome is still set, hence the no-carrier error. The handle is filled in even
  // though the dial failed, and must be hung up to free its place.
  EXPECT_EQ(RasDial(nullptr, nullptr, &p, 0, nullptr, &sync), (DWORD)ERROR_NO_CARRIER);
  EXPECT_EQ(RasHangUp(sync), 0u);
}

TEST_F(RasTest, CallsThatDrop) {
  // Dropped by the network at once from the control tool...
  dial();
  EXPECT_EQ(events_until(RASCS_Connected), join(kDialling, kConnecting));
  // The peer's exit value is the number of calls it dropped.
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-drop"}), 1);
  EXPECT_EQ(events_until(RASCS_Disconnected), (std::vector<Event>{{RASCS_Disconnected, ERROR_REMOTE_DISCONNECTION}}));
  // The dropped call still holds its place, and the next dial overwrites conn_.
  RasHangUp(conn_);
  // ...and by the setting, some time after connecting.
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_DROP, 20, 0));
  dial();
  // The 20 ms run from the connected state, so the full connecting sequence comes before the drop.
  EXPECT_EQ(events_until(RASCS_Disconnected),
            join(join(kDialling, kConnecting), {{RASCS_Disconnected, ERROR_REMOTE_DISCONNECTION}}));
}

TEST_F(RasTest, HangUpWhileDialling) {
  // A slow dial: hung up after its first state, it reports the disconnect
  // and nothing more, and no program sees the call any longer.
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 600000));
  dial();
  // The first state is posted without a pause and the next is 600000 ms away, which holds the call
  // here for the checks below.
  EXPECT_EQ(events_until(RASCS_OpenPort), (std::vector<Event>{{RASCS_OpenPort, 0}}));
  // 2 stands for a call still being dialled, against 1 for a connected one and 0 for none.
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 2);
  EXPECT_EQ(RasHangUp(conn_), 0u);
  conn_ = nullptr;
  EXPECT_EQ(events_until(RASCS_Disconnected), (std::vector<Event>{{RASCS_Disconnected, 0}}));
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 0);
  // The steps are paced, not changed.
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_BUSY, 0, 5));
  dial();
  EXPECT_EQ(events_until(RASCS_Disconnected), join(kDialling, {{RASCS_Disconnected, ERROR_LINE_BUSY}}));
}

TEST_F(RasTest, CallEndsWithItsProgram) {
  // Made before the peer starts, so its signal can't be missed; manual reset keeps it set until
  // the wait.
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"IpcPeerReady");
  ResetEvent(ready);
  pid_t peer = testpeer::spawn("ipc_peer", {"ras-dial", "Korvex COM1"});
  ASSERT_GT(peer, 0);
  EXPECT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  CloseHandle(ready);
  EXPECT_EQ(testpeer::run("ipc_peer", {"ras-state"}), 1);
  // Killed without a hang-up, so the call goes only because listing the calls purges those of
  // ended programs.
  testpeer::kill_and_reap(peer);
  DWORD size = 0, count = 7;
  // With no calls zero bytes are needed, so a null buffer is accepted; count starts at 7 to show
  // that it is written.
  EXPECT_EQ(RasEnumConnections(nullptr, &size, &count), 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(RasTest, PhoneBook) {
  EXPECT_EQ(RasValidateEntryName(nullptr, kEntry), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(RasValidateEntryName(nullptr, L"Other"), 0u);
  EXPECT_EQ(RasValidateEntryName(nullptr, L""), (DWORD)ERROR_INVALID_NAME);
  EXPECT_EQ(RasValidateEntryName(nullptr, L"a\\b"), (DWORD)ERROR_INVALID_NAME);
  // 21 characters, one over the limit.
  EXPECT_EQ(RasValidateEntryName(nullptr, L"123456789012345678901"), (DWORD)ERROR_INVALID_NAME);
  RASENTRY e{};
  DWORD size = 0;
  EXPECT_EQ(RasGetEntryProperties(nullptr, kEntry, nullptr, &size, nullptr, nullptr), (DWORD)ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(RASENTRY));
  // The size now fits, but e.dwSize is still 0.
  EXPECT_EQ(RasGetEntryProperties(nullptr, kEntry, &e, &size, nullptr, nullptr), (DWORD)ERROR_INVALID_SIZE);
  e.dwSize = sizeof e;
  ASSERT_EQ(RasGetEntryProperties(nullptr, kEntry, &e, &size, nullptr, nullptr), 0u);
  EXPECT_STREQ(e.szLocalPhoneNumber, L"1501");
  EXPECT_STREQ(e.szDeviceName, kEntry);
  EXPECT_STREQ(e.szDeviceType, RASDT_Modem);
  // The two options stored by SetUpTestSuite, not the default pair.
  EXPECT_EQ(e.dwfOptions, 0x28u);
  EXPECT_EQ(e.dwfNetProtocols, (DWORD)RASNP_Ip);
  EXPECT_EQ(e.dwFramingProtocol, (DWORD)RASFP_Ppp);
  EXPECT_EQ(RasGetEntryProperties(nullptr, L"Missing", &e, &size, nullptr, nullptr),
            (DWORD)ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);

  RASDIALPARAMS p{};
  p.dwSize = sizeof p;
  wcscpy(p.szEntryName, kEntry);
  wcscpy(p.szUserName, L"data");
  wcscpy(p.szPassword, L"secret");
  EXPECT_EQ(RasSetEntryDialParams(nullptr, &p, FALSE), 0u);
  // The password is not kept anywhere in the device's registry.
  HKEY k;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Comm\\RasBook\\Korvex COM1", 0, 0, &k), ERROR_SUCCESS);
  wchar_t name[64];
  std::vector<std::wstring> names;
  for (DWORD i = 0;; i++) {
    // Reset each time round, because the call replaces it with the length of the name it found.
    DWORD len = 64;
    if (RegEnumValue(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(k);
  // Finding User proves the parameters were written, which gives the missing Password its meaning.
  EXPECT_EQ(std::count(names.begin(), names.end(), L"User"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), L"Password"), 0);
  wcscpy(p.szEntryName, L"Missing");
  EXPECT_EQ(RasSetEntryDialParams(nullptr, &p, FALSE), (DWORD)ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  HRASCONN conn = nullptr;
  EXPECT_EQ(RasDial(nullptr, nullptr, &p, RAS_NOTIFIER_HWND, window_, &conn), (DWORD)ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  // RasDial clears the handle before it looks up the entry.
  EXPECT_EQ(conn, nullptr);
  RASCONNSTATUS st{};
  st.dwSize = sizeof st;
  // Ids count up from 1, so a handful of dials comes nowhere near this one.
  EXPECT_EQ(RasGetConnectStatus(reinterpret_cast<HRASCONN>(0x7777), &st), (DWORD)ERROR_INVALID_HANDLE);
}

}  // namespace
