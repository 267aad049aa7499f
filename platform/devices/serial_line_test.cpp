// The host serial line behind "COMn:", on a pty pair.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "pl_serial_line.h"
#include "pty_testing.h"

namespace {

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
