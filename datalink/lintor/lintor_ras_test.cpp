// Lintor's view of the data call, read from the device's dial-up calls.
#include "lintor_ras.h"

#include <pl_ras.h>
#include <ras_testing.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

namespace {

class LintorRas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const wchar_t* name : {LINTOR_DATA_ENTRY, L"Office line"}) ASSERT_EQ(rastest::MakeEntry(name), 0u);
  }
  void SetUp() override {
    window_ = rastest::MakeNotifier();
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    for (HRASCONN c : conns_) RasHangUp(c);
    DestroyWindow(window_);
    pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 0);
  }
  // Dials the entry; with `wait` until the call has connected or failed,
  // else until its first state. Returns the dial's result.
  DWORD Dial(const wchar_t* entry, bool wait) {
    RASDIALPARAMS p{};
    p.dwSize = sizeof p;
    wcscpy(p.szEntryName, entry);
    HRASCONN c = nullptr;
    DWORD r = RasDial(nullptr, nullptr, &p, wait ? 0 : RAS_NOTIFIER_HWND, wait ? nullptr : window_, &c);
    if (c) conns_.push_back(c);
    if (!wait && r == 0) {
      MSG m;
      while (GetMessage(&m, window_, 0, 0) && m.message != WM_RASDIALEVENT) {
      }
    }
    return r;
  }
  HWND window_ = nullptr;
  std::vector<HRASCONN> conns_;
};

TEST_F(LintorRas, NoCallIsDisconnected) { EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_Disconnected)); }

TEST_F(LintorRas, ConnectedDataCallThenHungUp) {
  ASSERT_EQ(Dial(LINTOR_DATA_ENTRY, true), 0u);
  EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_Connected));
  EXPECT_EQ(RasHangUp(conns_.back()), 0u);
  conns_.clear();
  EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_Disconnected));
}

TEST_F(LintorRas, DataCallStillDiallingGivesItsEarlyStep) {
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 600000));
  ASSERT_EQ(Dial(LINTOR_DATA_ENTRY, false), 0u);
  EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_OpenPort));
}

TEST_F(LintorRas, FailedDataCallsAreDisconnected) {
  for (int outcome : {PL_DATACALL_BUSY, PL_DATACALL_FAIL}) {
    ASSERT_TRUE(pl_ras_set_outcome(outcome, 0, 0));
    EXPECT_NE(Dial(LINTOR_DATA_ENTRY, true), 0u) << outcome;
    EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_Disconnected)) << outcome;
  }
}

TEST_F(LintorRas, OnlyTheDataEntrysCallCounts) {
  // Another entry's connected call is passed over; the data call, dialled
  // after it, decides.
  ASSERT_EQ(Dial(L"Office line", true), 0u);
  EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_Disconnected));
  ASSERT_TRUE(pl_ras_set_outcome(PL_DATACALL_CONNECT, 0, 600000));
  ASSERT_EQ(Dial(LINTOR_DATA_ENTRY, false), 0u);
  EXPECT_EQ(lintor_ras_state(), DWORD(RASCS_OpenPort));
}

}  // namespace
