// The key and reverse-gear watcher against a fake "PIO1:" driver.
#include "pio_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "launcher_messages.h"
#include "launcher_testing.h"

using namespace launchertest;

namespace {

// "PIO1:": events are queued by the test; a wait takes the next one or
// blocks until one comes or the handle is closed.
struct FakePio : PlStreamDriver {
  std::mutex m;
  std::condition_variable cv;
  std::deque<DWORD> events;
  std::map<int, BYTE> levels;
  DWORD mask = 0;
  int waiting = 0;  // waits blocked with nothing queued
  bool cancelled = false;
  bool stuck = false;  // a wait that the closing of the handle does not end
  int ctx = 0;

  void* Open(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(m);
    cancelled = false;
    return &ctx;
  }
  void Close(void*) override {}
  void Cancel(void*) override {
    std::lock_guard<std::mutex> g(m);
    cancelled = true;
    cv.notify_all();
  }
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD read) override {
    std::lock_guard<std::mutex> g(m);
    BYTE* b = static_cast<BYTE*>(buf);
    b[0] = levels.count(b[0]) ? levels[b[0]] : 1;
    *read = 1;
    return TRUE;
  }
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD, LPDWORD returned) override {
    std::unique_lock<std::mutex> g(m);
    if (code == IOCTL_GPIO_SET_MASK) {
      mask = *static_cast<DWORD*>(in);
      return TRUE;
    }
    if (code != IOCTL_GPIO_WAIT_ON_MASK) return FALSE;
    waiting++;
    cv.notify_all();
    cv.wait(g, [&] { return (cancelled && !stuck) || !events.empty(); });
    waiting--;
    if (cancelled) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    *static_cast<DWORD*>(out) = events.front();
    events.pop_front();
    if (returned) *returned = 4;
    return TRUE;
  }
  // Queues one event with the level of its pin and waits until the watcher
  // has handled it and waits again.
  void Raise(DWORD bits, int pin, BYTE level) {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return waiting > 0; });
    levels[pin] = level;
    events.push_back(bits);
    cv.notify_all();
    cv.wait(g, [&] { return events.empty() && waiting > 0; });
  }
};

// "CAM1:": keeps what the initialisation got.
struct FakeCamera : PlStreamDriver {
  std::atomic<int> inits{0};
  std::atomic<DWORD> value{0};
  int ctx = 0;
  void* Open(DWORD, DWORD) override { return &ctx; }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD inSize, LPVOID, DWORD, LPDWORD) override {
    if (code == IOCTL_CAM_INIT && in && inSize == 4) {
      value = *static_cast<DWORD*>(in);
      inits++;
    }
    return TRUE;
  }
};

class PioWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDevice({}, 5);
    LoadSettings(sys.main, &volume);
    pl_register_driver(L"PIO1:", &pio);
    pl_register_driver(L"CAM1:", &camera);
    pl_register_driver(L"BKL1:", &backlight);
  }
  void TearDown() override {
    StopPioWatch();
    pl_unregister_driver(L"PIO1:");
    pl_unregister_driver(L"CAM1:");
    pl_unregister_driver(L"BKL1:");
    pl_clock_set_manual(false);
    CLauncherSettings::DestroyInstance();
  }
  RecordingSystem sys;
  FakeVolume volume;
  FakePio pio;
  FakeCamera camera;
  FakeBacklight backlight;
};

TEST(PioEventTest, HighestPriorityBitWins) {
  struct Case {
    DWORD bits;
    int event;
  } cases[] = {{0x08 | 0x20, 0}, {0x20, 2},  {0x40 | 0x04, 3}, {0x10 | 0x40, 1},
               {0x04, 40},       {0x03, -1}, {0, -1},          {0x7C, 0}};
  for (const Case& c : cases) EXPECT_EQ(PioEventFromBits(c.bits), c.event) << c.bits;
}

TEST_F(PioWatchTest, PressesBecomeEventsAndReleasesNothing) {
  StartPioWatch(&sys);
  pio.Raise(0x20, 2, 0);         // volume up pressed
  pio.Raise(0x20, 2, 1);         // released
  pio.Raise(0x08 | 0x20, 0, 0);  // service key and volume up at once
  pio.Raise(0x10, 1, 0);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"post main 4124 2 0", "post main 4124 0 0", "post main 4124 1 0"}));
  EXPECT_EQ(pio.mask, PIO_WATCH_MASK);
  EXPECT_EQ(camera.inits.load(), 1);
  EXPECT_EQ(camera.value.load(), (DWORD)CAM_INIT_VALUE);
}

TEST_F(PioWatchTest, DarkScreenOnlyWakesTheCallProgram) {
  sys.Add(L"Tambor");
  backlight.readByte = 0;  // reads as 255, the dark screen
  StartPioWatch(&sys);
  pio.Raise(0x20, 2, 0);
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"post Tambor 2225 6 0"});
}

TEST_F(PioWatchTest, ReverseGear) {
  StartPioWatch(&sys);
  pio.Raise(0x04, 40, 0);  // engaged, no camera program: start it
  sys.Add(L"Trellin");
  pio.Raise(0x04, 40, 0);  // engaged while it runs: nothing
  pio.Raise(0x04, 40, 1);  // released: close it
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"post main 4124 40 0", "notify Trellin 16 0 0"}));
}

TEST_F(PioWatchTest, StopWakesABlockedWaitAndCanBeRepeated) {
  StartPioWatch(&sys);
  pio.Raise(0x20, 2, 1);  // the thread is now blocked in its wait
  StopPioWatch();
  EXPECT_FALSE(IsPioWatchRunning());
  EXPECT_TRUE(pio.cancelled);
  StopPioWatch();
  StartPioWatch(&sys);  // and starts again (settings reload)
  pio.Raise(0x40, 3, 0);
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"post main 4124 3 0"});
}

// A driver that keeps the thread inside its wait past the stop: the
// Launcher's destruction goes on (the settings go), and what the thread
// brings back from the driver afterwards is dropped without touching them.
TEST_F(PioWatchTest, ThreadStuckInTheDriverAtStopLeavesTheLauncherAlone) {
  StartPioWatch(&sys);
  pio.Raise(0x20, 2, 1);  // the thread is now blocked in its wait
  {
    std::lock_guard<std::mutex> g(pio.m);
    pio.stuck = true;
  }
  StopPioWatch();
  EXPECT_FALSE(IsPioWatchRunning());
  EXPECT_EQ(PioWatchThreadCount(), 2);  // the watcher and the closing of its device
  CLauncherSettings::DestroyInstance();
  {
    std::lock_guard<std::mutex> g(pio.m);
    pio.levels[0] = 0;
    pio.events.push_back(0x08);  // a press comes back from the driver
    pio.cv.notify_all();
  }
  while (PioWatchThreadCount() != 0) Sleep(1);
  EXPECT_TRUE(sys.Log().empty());
}

TEST_F(PioWatchTest, MissingDeviceBacksOffAndStillStops) {
  pl_unregister_driver(L"PIO1:");
  // With the clock standing still a back-off never ends by itself: only the
  // stop request can end the thread.
  pl_clock_set_manual(true);
  StartPioWatch(&sys);
  EXPECT_TRUE(IsPioWatchRunning());
  StopPioWatch();
  EXPECT_FALSE(IsPioWatchRunning());
  EXPECT_TRUE(sys.Log().empty());
}

}  // namespace
