// SerialPort on a pty mapped as "COM7:".
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pl_serial_host.h"
#include "pty_testing.h"
#include "serial_port.h"

namespace {

// Collects what the reader delivers; an optional hook runs inside delivery.
class Collector : public SerialReceiver {
 public:
  void OnSerialData(const BYTE* data, DWORD count) override {
    if (hook) hook();
    std::lock_guard<std::mutex> lock(mu);
    bytes.append(reinterpret_cast<const char*>(data), count);
    batches.push_back(count);
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return bytes.size() >= n; });
  }
  std::function<void()> hook;
  std::mutex mu;
  std::condition_variable cv;
  std::string bytes;
  std::vector<DWORD> batches;
};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override { pl_comm_map_port(L"COM7:", pty.path); }
  void TearDown() override { pl_comm_map_port(L"COM7:", ""); }
  int Open(SerialPort& port) { return port.Open(&rx, 7, 115200, 'N', 8, 1, EV_CTS | EV_RXCHAR); }
  TestPty pty;
  Collector rx;
};

std::string Pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST_F(SerialPortTest, BurstArrivesWholeInBoundedBatches) {
  struct Case {
    SerialVariant variant;
    size_t burst;
    DWORD maxBatch;
  } cases[] = {{SerialVariant::Agent, 600, 511}, {SerialVariant::Lintor, 5000, 2047}};
  for (const Case& c : cases) {
    SerialPort port(c.variant);
    ASSERT_EQ(Open(port), 1);
    {
      std::lock_guard<std::mutex> lock(rx.mu);
      rx.bytes.clear();
      rx.batches.clear();
    }
    std::string burst = Pattern(c.burst);
    ASSERT_TRUE(pty.Send(burst));
    ASSERT_TRUE(rx.WaitFor(burst.size()));
    port.Close();
    std::lock_guard<std::mutex> lock(rx.mu);
    EXPECT_EQ(rx.bytes, burst);
    for (DWORD b : rx.batches) EXPECT_LE(b, c.maxBatch);
  }
}

TEST_F(SerialPortTest, WriteAndStatus) {
  SerialPort port;
  EXPECT_EQ(port.Write("AT\r", 3), -1);  // closed
  ASSERT_EQ(Open(port), 1);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Write("ATE0\r", 5), 5);
  EXPECT_EQ(pty.Receive(5), "ATE0\r");
  DWORD status = 0;
  EXPECT_EQ(port.GetModemStatus(&status), 1);
  pty.CloseMaster();  // the modem's line goes away
  EXPECT_EQ(port.GetModemStatus(&status), 0);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetModemStatus(&status), 0);
  port.Close();  // closing twice is harmless
}

TEST_F(SerialPortTest, WriteToALineThatTakesNothingGivesUpAfterFiveSeconds) {
  pl_clock_set_scale(1000);  // the 5 s write time-out passes in 5 ms
  SerialPort port;
  ASSERT_EQ(Open(port), 1);
  std::string big(1 << 20, 'x');  // far more than the pty holds while nobody reads
  int n = port.Write(big.data(), static_cast<DWORD>(big.size()));
  pl_clock_set_scale(1);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int>(big.size()));
}

TEST_F(SerialPortTest, OpenOfAMissingPortFails) {
  SerialPort port;
  EXPECT_EQ(port.Open(&rx, 4, 115200, 'N', 8, 1, EV_CTS | EV_RXCHAR), 0);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, CloseEndsAWaitingReader) {
  SerialPort port(SerialVariant::Lintor);
  ASSERT_EQ(Open(port), 1);
  ASSERT_TRUE(pty.Send("x"));
  ASSERT_TRUE(rx.WaitFor(1));
  EXPECT_EQ(port.IsReaderRunning(), 1);
  port.Close();  // returns once the reader has ended
  EXPECT_EQ(port.IsReaderRunning(), 0);
  // The port can be opened again at once.
  ASSERT_EQ(Open(port), 1);
}

TEST_F(SerialPortTest, CloseFromInsideTheDelivery) {
  SerialPort port;
  rx.hook = [&] { port.Close(); };  // what a modem reset in the data handler does
  ASSERT_EQ(Open(port), 1);
  ASSERT_TRUE(pty.Send("OK\r\n"));
  ASSERT_TRUE(rx.WaitFor(4));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, CloseDoesNotWaitForADeliveryThatWaitsForTheCloser) {
  // The reader delivers to the window thread, which is busy closing the port:
  // Close must not wait for the reader, and the reader must end afterwards
  // without touching the port again.
  SerialPort port;
  std::mutex m;
  std::condition_variable cv;
  bool inDelivery = false, release = false;
  std::atomic<int> deliveries{0};
  rx.hook = [&] {
    ++deliveries;
    std::unique_lock<std::mutex> lock(m);
    inDelivery = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  ASSERT_EQ(Open(port), 1);
  ASSERT_TRUE(pty.Send("RING\r\n"));
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inDelivery; });
  }
  ASSERT_TRUE(pty.Send("more\r\n"));
  port.Close();  // must return while the delivery is still blocked
  EXPECT_FALSE(port.IsOpen());
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(rx.WaitFor(6));
  // Reopen: the old reader is gone and delivers nothing more.
  rx.hook = nullptr;
  ASSERT_EQ(Open(port), 1);
  port.Close();
  EXPECT_EQ(deliveries.load(), 1);
}

}  // namespace
