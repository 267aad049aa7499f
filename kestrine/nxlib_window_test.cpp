// The library's messages through real windows: notifications posted to the
// owner window and TPEG records sent as WM_COPYDATA to a navigation window
// stand-in (class "Plovan_ipc", title "Zorkel") on its own thread.
#include <gtest/gtest.h>

#include <pl_platform.h>
#include <shared/window_names.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_testing.h"
#include "sim_tuner.h"
#include "tpeg_collect.h"

namespace {

// What the two window procedures received, written on the pump thread and read by the test under
// mu.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<ULONG_PTR, std::vector<uint8_t>>> copies;
  std::vector<WPARAM> copySenders;
  std::vector<WPARAM> notes;
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate runs with mu held, so it must not lock it again. The 30 seconds are host time,
    // not the faster terminal time.
    return cv.wait_for(lock, std::chrono::seconds(30), pred);
  }
};
// Global because window procedures are plain functions. The fixture does not clear it, so a
// further test would begin with the entries of the one before.
Seen g_seen;

LRESULT CALLBACK NavigationProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
    const uint8_t* b = static_cast<const uint8_t*>(cds->lpData);
    std::lock_guard<std::mutex> lock(g_seen.mu);
    // The sender's buffer is valid only while this message is handled, so the bytes are copied.
    g_seen.copies.push_back({cds->dwData, std::vector<uint8_t>(b, b + cds->cbData)});
    g_seen.copySenders.push_back(w);
    g_seen.cv.notify_all();
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NXLIB_NOTIFY) {
    std::lock_guard<std::mutex> lock(g_seen.mu);
    g_seen.notes.push_back(w);
    g_seen.cv.notify_all();
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// Runs both windows on a thread of their own, because a window's messages are handled by the
// thread that created it. The test thread can then block in waits while messages still arrive.
class RealWindows : public ::testing::Test {
 protected:
  SimTuner tuner;
  HWND owner = nullptr;
  HWND navigation = nullptr;
  DWORD threadId = 0;
  std::thread pump;

  void SetUp() override {
    UseFreshPlayerFolder();
    ASSERT_TRUE(
        tuner.LoadScenario("rf 30|0|0|0\nensemble 184736|MBC\nservice MY MBC|0|0x2222|544|0\n"
                           "service MBC TPEG|2|0xF1E00421|0|0\n"));
    // The library side now uses this fixture's tuner, so TearDown uninstalls it before the member
    // is destroyed.
    sim_tuner_install(&tuner);
    nxlib_SetMessenger(nullptr);  // the window messages
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    pump = std::thread([&] {
      WNDCLASS nav{};
      nav.lpfnWndProc = NavigationProc;
      nav.lpszClassName = names::kNaviClass;
      RegisterClass(&nav);
      WNDCLASS own{};
      own.lpfnWndProc = OwnerProc;
      own.lpszClassName = L"NxOwnerStandIn";
      RegisterClass(&own);
      navigation =
          CreateWindowEx(0, names::kNaviClass, names::kNaviTitle, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      owner = CreateWindowEx(0, L"NxOwnerStandIn", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      // Kept for TearDown, which ends the loop below by posting WM_QUIT to this thread.
      threadId = GetCurrentThreadId();
      SetEvent(ready);
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
      // A window can be destroyed only by its own thread, so this happens here and not in
      // TearDown.
      DestroyWindow(navigation);
      DestroyWindow(owner);
    });
    // Until the event is set, the handles and threadId belong to the pump thread; the wait makes
    // them ready to read.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    ASSERT_NE(navigation, nullptr);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    PostThreadMessage(threadId, WM_QUIT, 0, 0);
    pump.join();
    sim_tuner_install(nullptr);
  }
  // Looks through all notes so far, so a code that came before the call counts too.
  bool WaitNote(int code) {
    return g_seen.WaitFor([&] {
      for (WPARAM w : g_seen.notes)
        if ((int)w == code) return true;
      return false;
    });
  }
};

TEST_F(RealWindows, TpegRecordsReachTheNavigationWindowAsCopyData) {
  ASSERT_EQ(FindWindow(names::kNaviClass, names::kNaviTitle), navigation);
  ASSERT_EQ(libnx3420_init(), 1);
  ASSERT_EQ(nxlib_InitApp(owner, WM_NXLIB_NOTIFY), 1);
  nxlib_SetRegion(0);
  nxlib_RequestScanAll();
  // The scan runs in the background; TPEG is started only after its end is reported.
  ASSERT_TRUE(WaitNote(NX_MSG_SCAN_END));
  std::vector<uint8_t> t32(40, 0x32);
  // Both units are queued before TPEG starts, which fixes the order checked below: the 40 bytes of
  // type 32 first, then type 11.
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(32, t32));
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, {1, 2, 3, 4}));
  nxlib_StartTpeg(1);
  ASSERT_TRUE(g_seen.WaitFor([] { return g_seen.copies.size() >= 2; }));
  {
    std::lock_guard<std::mutex> lock(g_seen.mu);
    EXPECT_EQ(g_seen.copies[0].first, TPEG_DATA_T32);
    EXPECT_EQ(g_seen.copies[0].second, t32);
    EXPECT_EQ(g_seen.copies[1].first, TPEG_DATA_T11);
    // WM_COPYDATA carries the sending window in wParam, and the library gives its owner window
    // there.
    EXPECT_EQ(g_seen.copySenders[0], reinterpret_cast<WPARAM>(owner));
  }
  EXPECT_TRUE(WaitNote(NX_MSG_TPEG_OPENED));
  nxlib_ReleaseApp();
  // Waited for while the pump still runs, since TearDown stops the delivery of notes.
  EXPECT_TRUE(WaitNote(NX_MSG_APP_RELEASED));
}

}  // namespace
