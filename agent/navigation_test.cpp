// Route records as the navigation window receives them, the replay, and
// the close request.
#include "navigation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// One entry for either kind of send. SendNotify leaves dwData 0 and bytes empty, and msg tells the
// two apart.
struct Sent {
  HWND to;
  WPARAM wParam;
  ULONG_PTR dwData;
  std::vector<uint8_t> bytes;  // copied at the call, as the platform does
  UINT msg;
};

// The replay thread fills sent and sleeps, hence the mutex. Tests read them without it, but only
// after the done event has come or when the calls ran on their own thread.
class FakeNavigationLink : public NavigationLink {
 public:
  // Both handles are mere markers to compare; they are not passed to the platform.
  HWND vemo = reinterpret_cast<HWND>(0x1001);
  HWND zorkel = reinterpret_cast<HWND>(0x1002);
  std::mutex mu;
  std::vector<Sent> sent;
  std::vector<DWORD> sleeps;
  HANDLE gate = nullptr;  // when set, each sleep waits for it

  HWND FindVemo() override { return vemo; }
  HWND FindZorkel() override { return zorkel; }
  void SendCopyData(HWND to, WPARAM w, ULONG_PTR d, const void* data, DWORD size) override {
    auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> l(mu);
    // A clear comes with null data and size 0, which makes an empty vector.
    sent.push_back({to, w, d, std::vector<uint8_t>(p, p + size), WM_COPYDATA});
  }
  void SendNotify(HWND to, UINT msg, WPARAM w, LPARAM) override {
    std::lock_guard<std::mutex> l(mu);
    sent.push_back({to, w, 0, {}, msg});
  }
  void Sleep(DWORD ms) override {
    {
      std::lock_guard<std::mutex> l(mu);
      sleeps.push_back(ms);
    }
    // Waits outside the lock, so a held replay does not block others that need mu.
    if (gate) WaitForSingleObject(gate, INFINITE);
  }
};

// Lays the values out as little-endian 32-bit integers, the way the record lies in memory. The
// cast to unsigned makes the shift plain for negative values: -37456 is FFFF6DB0 and gives B0 6D
// FF FF.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> v) {
  std::vector<uint8_t> out;
  for (int32_t x : v)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i)));
  return out;
}

TEST(Navigation, RouteSearchRecordCarriesTheFlagInDwDataAndZeroLast) {
  FakeNavigationLink link;
  Navigation nav(&link);
  nav.UserRouteSearch(127123, -37456, 1);
  nav.UserRouteSearch(5, 6, 0);
  nav.UserRouteCancel();
  ASSERT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(link.sent[0].to, link.vemo);
  EXPECT_EQ(link.sent[0].dwData, 0x430u);
  EXPECT_EQ(link.sent[0].bytes, Ints({127123, -37456, 0}));
  EXPECT_EQ(link.sent[1].dwData, 0x437u);
  EXPECT_EQ(link.sent[1].bytes, Ints({5, 6, 0}));
  EXPECT_EQ(link.sent[2].dwData, 0x424u);
  EXPECT_TRUE(link.sent[2].bytes.empty());
}

TEST(Navigation, NoNavigationWindowNothingSent) {
  FakeNavigationLink link;
  link.vemo = nullptr;
  link.zorkel = nullptr;
  Navigation nav(&link);
  nav.UserRouteSearch(1, 2, 1);
  nav.UserRouteCancel();
  nav.CloseNavigation(nullptr);
  EXPECT_TRUE(link.sent.empty());
  // Without a window the close request also skips its three-second pause.
  EXPECT_TRUE(link.sleeps.empty());
}

TEST(Navigation, ReplayClearsThenSendsEachPointASecondApartThenSignals) {
  FakeNavigationLink link;
  // Declared after link, so its destructor joins the thread while link still exists.
  Navigation nav(&link);
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  RoutePoint points[3] = {{1, 2, 1}, {3, 4, 0}, {5, 6, 1}};
  ASSERT_TRUE(nav.StartRouteReplay(3, points, done));
  // The fake sleeps return at once; ten seconds is only the limit for a replay that hangs.
  ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  std::vector<ULONG_PTR> kinds;
  for (const Sent& s : link.sent) kinds.push_back(s.dwData);
  // The clear comes first, then flags 1, 0, 1 select 0x430, 0x437, 0x430.
  EXPECT_EQ(kinds, (std::vector<ULONG_PTR>{0x424, 0x430, 0x437, 0x430}));
  EXPECT_EQ(link.sent[3].bytes, Ints({5, 6, 0}));
  // One pause after the clear and one after each of the three points.
  EXPECT_EQ(link.sleeps, (std::vector<DWORD>{1000, 1000, 1000, 1000}));
  CloseHandle(done);
}

TEST(Navigation, ReplayCountAboveFourIsCutToFour) {
  FakeNavigationLink link;
  Navigation nav(&link);
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  AgentRequest r = {};
  // The array holds four points, so an uncut count would read far beyond it.
  r.replay.count = 1000000;
  for (int i = 0; i < 4; ++i) r.replay.points[i] = {i, i, 1};
  ASSERT_TRUE(nav.StartRouteReplay(r.replay.count, r.replay.points, done));
  ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(link.sent.size(), 5u);  // clear + four points
  CloseHandle(done);
}

TEST(Navigation, SecondReplayIsRefusedWhileOneRuns) {
  FakeNavigationLink link;
  // Manual reset: once set, the gate stays open for all later sleeps, including those of the
  // second replay. An auto-reset event would let a single sleep through.
  link.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  Navigation nav(&link);
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  RoutePoint first[1] = {{10, 20, 1}};
  RoutePoint second[1] = {{99, 99, 0}};
  ASSERT_TRUE(nav.StartRouteReplay(1, first, done));
  // The running flag is set before the thread is created, and the replay cannot get past its first
  // sleep, so the refusal does not depend on timing.
  EXPECT_FALSE(nav.StartRouteReplay(1, second, done));
  SetEvent(link.gate);
  ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1].bytes, Ints({10, 20, 0}));  // the first replay's copy was not overwritten
  // Once it has ended a new replay starts.
  EXPECT_TRUE(nav.StartRouteReplay(1, second, done));
  // Signalling done is the replay's last step, after its last sleep, so both handles can be closed
  // once this wait returns.
  ASSERT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  CloseHandle(done);
  CloseHandle(link.gate);
}

TEST(Navigation, CloseGoesToVemoElseToZorkel) {
  FakeNavigationLink link;
  Navigation nav(&link);
  HWND agent = reinterpret_cast<HWND>(0x77);
  nav.CloseNavigation(agent);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].dwData, 0x40Bu);
  EXPECT_EQ(link.sent[0].wParam, reinterpret_cast<WPARAM>(agent));
  EXPECT_EQ(link.sent[0].bytes, Ints({0}));
  // With the first window gone, the same call has to fall back to the other one.
  link.vemo = nullptr;
  nav.CloseNavigation(agent);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1].to, link.zorkel);
  EXPECT_EQ(link.sent[1].msg, 0x52Du);
  EXPECT_EQ(link.sent[1].wParam, 501u);
  // One pause per close request, whichever window received it.
  EXPECT_EQ(link.sleeps, (std::vector<DWORD>{3000, 3000}));
}

}  // namespace
