// The host serial line behind "COMn:", on a pty pair.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pl_platform.h"
#include "pl_serial_line.h"
#include "pty_testing.h"

namespace {

// Whether a thread of this process sleeps (state S in its stat line).
bool Sleeping(pid_t tid) {
  if (tid == 0) return false;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string all;
  std::getline(in, all);
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S';
}

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Open(pty.path));
    DCB dcb{};
    ASSERT_TRUE(line.GetState(&dcb));
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(line.SetState(&dcb));
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000};
    ASSERT_TRUE(line.SetTimeouts(&t));
    ASSERT_TRUE(line.SetMask(EV_RXCHAR | EV_CTS));
  }
  TestPty pty;
  PlSerialLine line;
};

TEST_F(SerialLine, ReadsWhatArrivesAndWrites) {
  DWORD got = 0;
  char buf[64];
  ASSERT_TRUE(line.Read(buf, sizeof buf, &got));  // nothing there: at once, 0 bytes
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(pty.Send("OK\r\n"));
  DWORD event = 0;
  ASSERT_TRUE(line.WaitEvent(&event));
  EXPECT_EQ(event, (DWORD)EV_RXCHAR);
  DWORD errors = 1;
  COMSTAT stat{};
  ASSERT_TRUE(line.ClearError(&errors, &stat));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(stat.cbInQue, 4u);
  ASSERT_TRUE(line.Read(buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "OK\r\n");

  DWORD written = 0;
  ASSERT_TRUE(line.Write("ATE0\r", 5, &written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(pty.Receive(5), "ATE0\r");
  DCB dcb{};
  ASSERT_TRUE(line.GetState(&dcb));
  EXPECT_EQ(dcb.BaudRate, (DWORD)CBR_115200);
}

// Input that the host hands over in small pieces close together is reported
// in batches, the way a receive FIFO interrupts, not once per piece.
TEST_F(SerialLine, PiecesArrivingCloseTogetherAreReportedInBatches) {
  constexpr int kPieces = 8;
  std::thread sender([&] {
    for (int i = 0; i < kPieces; ++i) {
      pty.Send("0123456789");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  int events = 0;
  std::string got;
  while (got.size() < kPieces * 10u) {
    DWORD event = 0;
    ASSERT_TRUE(line.WaitEvent(&event));
    ASSERT_EQ(event, (DWORD)EV_RXCHAR);
    ++events;
    char buf[256];
    DWORD n = 0;
    ASSERT_TRUE(line.Read(buf, sizeof buf, &n));
    got.append(buf, n);
  }
  sender.join();
  EXPECT_EQ(got.size(), kPieces * 10u);
  EXPECT_LE(events, kPieces / 2) << "one report per piece";
}

// On the manual clock the line is never quiet and the longest gather never
// runs out, so only the batch size and the event character can end a gather
// until the test moves the clock.
class SerialLineGather : public SerialLine {
 protected:
  void SetUp() override {
    pl_clock_set_manual(true);
    SerialLine::SetUp();
  }
  void TearDown() override { pl_clock_set_manual(false); }
  // What one wait reported and the bytes that waited right after it.
  struct Report {
    DWORD event = 0;
    std::string bytes;
  };
  std::future<Report> WaitAndRead() {
    return std::async(std::launch::async, [this] {
      Report r;
      if (!line.WaitEvent(&r.event)) return r;
      char buf[512];
      DWORD n = 0;
      while (line.Read(buf, sizeof buf, &n) && n > 0) r.bytes.append(buf, n);
      return r;
    });
  }
  // Waits until the driver has taken everything the host line held. A piece
  // that follows the driver's last look within the look interval waits for
  // the clock, which then moves a millisecond at a time (at most 3, less
  // than the quiet time).
  void WaitTaken() {
    for (int step = 0;; ++step) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step == 0 ? 200 : 3000);
      while (Queued() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (Queued() == 0 || step == 3) return;
      pl_clock_advance(1);
    }
  }
  int Queued() {
    int queued = 0;
    return ioctl(pty.hold, FIONREAD, &queued) == 0 ? queued : 0;
  }
  // Sets the event character and asks for it.
  void AskForFlags() {
    DCB dcb{};
    ASSERT_TRUE(line.GetState(&dcb));
    dcb.EvtChar = 0x7E;
    ASSERT_TRUE(line.SetState(&dcb));
    ASSERT_TRUE(line.SetMask(EV_RXCHAR | EV_RXFLAG));
  }
  // A long message at the line's pace, reported whole: 600 bytes over 28 ms
  // of the clock (more than half their 52 ms at 115200 baud), never 48
  // character times apart, then the flag.
  void LongMessageAtPace() {
    std::string longer;
    std::future<Report> report = WaitAndRead();
    for (int i = 0; i < 7; ++i) {
      const std::string piece(i < 6 ? 86 : 84, 'a');
      ASSERT_TRUE(pty.Send(piece));
      longer += piece;
      WaitArrived(static_cast<DWORD>(longer.size()));
      WaitTaken();
      pl_clock_advance(4);
    }
    ASSERT_TRUE(pty.Send("\x7E"));
    longer += "\x7E";
    ASSERT_EQ(report.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(report.get().bytes, longer);
  }
  // Waits until `waiting` bytes have reached the host line (or the driver),
  // past the pty's own hand-over, which FIONREAD does not count yet.
  void WaitArrived(DWORD waiting) {
    DWORD errors = 0;
    COMSTAT stat{};
    while (line.ClearError(&errors, &stat) && stat.cbInQue < waiting) std::this_thread::yield();
  }
  // Whether a wait ends within the look interval (a millisecond at 115200),
  // well before the quiet time (5 ms): the clock moves a millisecond at a
  // time, and each step has a generous bound that only a wrong driver
  // reaches.
  static bool EndsWithinLook(std::future<Report>& report) {
    if (report.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) return true;
    for (int ms = 1; ms <= 3; ++ms) {
      pl_clock_advance(1);
      if (report.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return true;
    }
    return false;
  }
  // Moves the clock until the driver has taken the `waiting` bytes.
  void AdvanceUntilTaken(DWORD waiting) {
    WaitArrived(waiting);
    int queued = 1;
    while (ioctl(pty.hold, FIONREAD, &queued) == 0 && queued > 0) {
      pl_clock_advance(5);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

TEST_F(SerialLineGather, EventCharacterEndsTheGatherWhenItFollowsInput) {
  const std::string flagged = std::string("\x7E\x01\x02", 3) + "\x7E";
  struct Case {
    const char* what;
    DWORD mask;
    std::vector<std::string> pieces;
    bool endsByItself;  // without the quiet time
    DWORD event;
  } cases[] = {
      {"a closing flag", EV_RXCHAR | EV_RXFLAG, {flagged}, true, EV_RXCHAR | EV_RXFLAG},
      {"an opening flag waits for the closing one",
       EV_RXCHAR | EV_RXFLAG,
       {"\x7E\x01", "\x02\x7E"},
       true,
       EV_RXCHAR | EV_RXFLAG},
      {"a full batch", EV_RXCHAR, {std::string(300, 'a')}, true, EV_RXCHAR},
      {"a long message without its flag", EV_RXCHAR | EV_RXFLAG, {std::string(1600, 'a')}, true, EV_RXCHAR},
      {"a long message waits for its flag",
       EV_RXCHAR | EV_RXFLAG,
       {std::string(300, 'a'), "\x7E"},
       true,
       EV_RXCHAR | EV_RXFLAG},
      {"an opening flag alone waits for quiet", EV_RXCHAR | EV_RXFLAG, {"\x7E\x01"}, false, EV_RXCHAR | EV_RXFLAG},
      {"a flag not asked for waits for quiet", EV_RXCHAR, {flagged}, false, EV_RXCHAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DCB dcb{};
    ASSERT_TRUE(line.GetState(&dcb));
    dcb.EvtChar = 0x7E;
    ASSERT_TRUE(line.SetState(&dcb));
    ASSERT_TRUE(line.SetMask(c.mask));
    std::future<Report> report = WaitAndRead();
    std::string sent;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_TRUE(pty.Send(c.pieces[i]));
      sent += c.pieces[i];
      WaitTaken();
      // Nothing may end the gather early (a wrong end usually shows here,
      // and always as a short report below).
      if (i + 1 < c.pieces.size() || !c.endsByItself) {
        ASSERT_NE(report.wait_for(std::chrono::milliseconds(50)), std::future_status::ready);
      }
    }
    // Ending by itself: within the look interval, not at the quiet time
    // (the clock then frees the wait).
    if (c.endsByItself && !EndsWithinLook(report)) ADD_FAILURE() << "the gather waited for the quiet time";
    while (report.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pl_clock_advance(5);
    Report r = report.get();
    EXPECT_EQ(r.event, c.event);
    EXPECT_EQ(r.bytes, sent) << "one report for the whole message";
  }
}

// What comes after a long message at the line's pace is judged by the same
// rules as the first: a short frame, or a long one in two pieces, is
// reported at its flag, not after a pause taken from the message before; a
// mask change ends the wait at once; with nothing, a later message is
// reported as usual.
enum class AfterLong { kShortFrame, kLongFrame, kMaskChange, kNothing };

class SerialLineAfterLongMessage : public SerialLineGather, public ::testing::WithParamInterface<AfterLong> {};

TEST_P(SerialLineAfterLongMessage, ReportedAtItsFlag) {
  AskForFlags();
  LongMessageAtPace();
  std::future<Report> report = WaitAndRead();
  std::string sent;
  switch (GetParam()) {
    case AfterLong::kShortFrame:
      sent = std::string("\x7E\x01\x02\x03", 4) + "\x7E";
      ASSERT_TRUE(pty.Send(sent));
      break;
    case AfterLong::kLongFrame: {
      const std::string first(300, 'b'), rest = std::string(300, 'c') + "\x7E";
      ASSERT_TRUE(pty.Send(first));
      WaitTaken();
      ASSERT_NE(report.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
          << "reported before its flag";
      ASSERT_TRUE(pty.Send(rest));
      sent = first + rest;
      break;
    }
    case AfterLong::kMaskChange:
      ASSERT_NE(report.wait_for(std::chrono::milliseconds(50)), std::future_status::ready) << "reported nothing";
      ASSERT_TRUE(line.SetMask(0));
      break;
    case AfterLong::kNothing:
      pl_clock_advance(200);
      ASSERT_NE(report.wait_for(std::chrono::milliseconds(50)), std::future_status::ready) << "reported nothing";
      sent = std::string(300, 'd') + "\x7E";
      ASSERT_TRUE(pty.Send(sent));
      break;
  }
  if (!EndsWithinLook(report)) ADD_FAILURE() << "the wait waited for time";
  while (report.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pl_clock_advance(5);
  Report r = report.get();
  EXPECT_EQ(r.event, GetParam() == AfterLong::kMaskChange ? 0u : (DWORD)(EV_RXCHAR | EV_RXFLAG));
  EXPECT_EQ(r.bytes, sent) << "one report for the whole message";
}

INSTANTIATE_TEST_SUITE_P(Next, SerialLineAfterLongMessage,
                         ::testing::Values(AfterLong::kShortFrame, AfterLong::kLongFrame, AfterLong::kMaskChange,
                                           AfterLong::kNothing));

// A read that blocks (a total time-out) while another thread waits for the
// line's events: the gather moves the bytes into the driver's buffer, and
// the read is woken by that, not by its time-out.
TEST_F(SerialLine, BlockingReadIsWokenByBytesTheGatherMoved) {
  COMMTIMEOUTS t{0, 0, 60000, 0, 5000};
  ASSERT_TRUE(line.SetTimeouts(&t));
  std::atomic<pid_t> tid{0};
  std::future<std::string> read = std::async(std::launch::async, [&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    char buf[16];
    DWORD n = 0;
    return line.Read(buf, sizeof buf, &n) ? std::string(buf, n) : std::string("failed");
  });
  // Until the read sleeps in the driver.
  while (!Sleeping(tid)) std::this_thread::yield();
  std::future<DWORD> wait = std::async(std::launch::async, [&] {
    DWORD event = 0;
    return line.WaitEvent(&event) ? event : 99;
  });
  ASSERT_TRUE(pty.Send("OK\r\n"));
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read waited for its time-out";
  ASSERT_TRUE(line.SetMask(0));  // ends the wait when the read took the bytes first
  wait.get();
  EXPECT_EQ(read.get(), "OK\r\n");
}

TEST_F(SerialLine, MaskChangeAndCancelWakeTheWait) {
  DWORD event = 99;
  BOOL result = FALSE;
  std::thread waiter([&] { result = line.WaitEvent(&event); });
  ASSERT_TRUE(line.SetMask(0));
  waiter.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(event, 0u);

  ASSERT_TRUE(line.SetMask(EV_RXCHAR));
  std::thread waiter2([&] { result = line.WaitEvent(&event); });
  line.Cancel();
  waiter2.join();
  EXPECT_FALSE(result);
  DWORD got;
  char c;
  EXPECT_FALSE(line.Read(&c, 1, &got));  // closed for every later call
}

TEST_F(SerialLine, HangUpIsSeenOnceAndInTheModemStatus) {
  DWORD status = 0;
  ASSERT_TRUE(line.ModemStatus(&status));
  EXPECT_TRUE(status & MS_DSR_ON);
  pty.CloseMaster();
  EXPECT_FALSE(line.ModemStatus(&status));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DEV_NOT_EXIST);
  DWORD event = 0;
  ASSERT_TRUE(line.WaitEvent(&event));
  EXPECT_EQ(event, (DWORD)EV_CTS);
  // Afterwards the wait blocks until woken.
  BOOL result = TRUE;
  std::thread waiter([&] { result = line.WaitEvent(&event); });
  line.Cancel();
  waiter.join();
  EXPECT_FALSE(result);
}

TEST_F(SerialLine, PurgeDropsWaitingInput) {
  ASSERT_TRUE(pty.Send("garbage"));
  DWORD event = 0;
  ASSERT_TRUE(line.WaitEvent(&event));
  ASSERT_TRUE(line.Purge(PURGE_RXCLEAR | PURGE_RXABORT));
  DWORD got = 1;
  char buf[16];
  ASSERT_TRUE(line.Read(buf, sizeof buf, &got));
  EXPECT_EQ(got, 0u);
}

TEST(SerialLineOpen, MissingPathFails) {
  PlSerialLine line;
  EXPECT_FALSE(line.Open("/nonexistent/tty"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

}  // namespace
