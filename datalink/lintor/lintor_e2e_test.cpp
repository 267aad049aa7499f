// Lintor end to end: real pppd and Linux TCP/IP in the pay-device virtual
// machine dial Lintor's modem front end on a pty, and Lintor relays the
// guest's TCP connections through its socket to TCP servers in a network
// namespace made by the test (address 10.9.9.9). The window thread of the
// program is played by a thread that runs the posted steps in order.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "lintor_link.h"
#include "lintor_modem.h"
#include "lintor_program.h"
#include "lintor_relay.h"
#include "lintor_testing.h"
#include "pay_vm.h"
#include "ppp_frame.h"

namespace {

// The socket of the program, telling the relay loop about its data.
class NotifyingSocket : public Gimblet {
 public:
  explicit NotifyingSocket(HANDLE ev) : ev_(ev) {}
  // Shutdown runs while the overrides and ev_ still exist; after this destructor a virtual call
  // would no longer reach them.
  ~NotifyingSocket() override { Shutdown(); }

 protected:
  void OnReceive() override { SetEvent(ev_); }
  void OnClose(int) override { SetEvent(ev_); }

 private:
  HANDLE ev_;
};

// Plays the program around the modem, relay and link objects. Serial bytes, data-call messages and
// relay messages all become functions run one by one on the window thread, the link runs on
// server_, and the wait for the data call runs on connect_. Modem and relay message steps
// therefore never overlap each other, though the link thread calls the relay as well.
class Harness : public LintorModemHost, public LintorConnectHost, public RelayHost, public PppSerialWriter {
 public:
  Harness() {
    // Both events reset themselves, so one set releases one wait. They must exist before the
    // socket and the link that signal or wait on them.
    rxEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    connectEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    socket_ = std::make_unique<NotifyingSocket>(rxEvent_);
    relaySocket_.Attach(socket_.get());
    link_.SetRxEvent(rxEvent_);
    lintor_parse_address(L"10.64.64.1", config_.own);
    lintor_parse_address(L"192.168.1.100", config_.peer);
    lintor_net_setup(this, &relay_, rxEvent_);
    // Started last, because the queued functions use the events, the socket and the relay set up
    // above.
    window_ = std::thread([this] { WindowLoop(); });
  }
  ~Harness() override {
    // The link is told to stop first, or the join of server_ could wait for the idle limit. The
    // window thread goes only after the threads that post to it, and the socket and events go
    // after every thread joined here that uses them.
    link_.Stop();
    vm.Stop();
    if (server_.joinable()) server_.join();
    if (connect_.joinable()) connect_.join();
    {
      std::lock_guard<std::mutex> g(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    window_.join();
    relaySocket_.Attach(nullptr);
    socket_.reset();
    lintor_net_setup(nullptr, nullptr, nullptr);
    CloseHandle(rxEvent_);
    CloseHandle(connectEvent_);
  }

  bool Start(const std::string& script, const std::map<std::string, Bytes>& files, std::string* error) {
    if (!vm.Build(WorkDir(), script, files, error)) return false;
    return vm.Start(
        [this](const unsigned char* p, size_t n) {
          Bytes b(p, p + n);
          // The bytes are copied because the function runs later. The mode is looked up when it
          // runs, not when the bytes arrive, so PPP bytes that come right behind "CONNECT" wait
          // until the dial step has set data mode and are not parsed as a command.
          PostFn([this, b] {
            if (state.dataMode) {
              ppp_rx_put(b.data(), static_cast<DWORD>(b.size()));
              SetEvent(rxEvent_);
            } else {
              modem_.ParseBytes(b.data(), static_cast<DWORD>(b.size()));
            }
          });
        },
        error);
  }
  // A data-call state message as MiddleWare sends it.
  void RasMessage(int s) {
    PostFn([this, s] {
      state.eDataState = static_cast<WORD>(s);
      lastRas_ = s;
      // connect_ is joinable from the start of the wait until the answer step has run. In that
      // time an "up" only wakes the waiter, which finds the new state already stored; otherwise
      // the relay is told.
      if (s == LINTOR_DATA_UP && connect_.joinable())
        SetEvent(connectEvent_);
      else
        relay_.OnDataState(s);
    });
  }
  void RasMessageAfter(int s, DWORD ms) {
    // The thread is detached and keeps a bare pointer, so the harness must outlive the delay.
    std::thread([this, s, ms] {
      ::Sleep(ms);
      RasMessage(s);
    }).detach();
  }
  // Waits (real time) until the link has run and ended.
  bool WaitLinkEnd(int seconds) {
    std::unique_lock<std::mutex> g(mu_);
    // The count is part of the condition, so a link that ended before this call is seen at once.
    // False means that the time ran out.
    return cv_.wait_for(g, std::chrono::seconds(seconds), [&] { return linksEnded_ > 0; });
  }

  // LintorModemHost
  int DataConnect() override {
    dataConnects++;
    if (callDelayMs >= 0) RasMessageAfter(LINTOR_DATA_UP, static_cast<DWORD>(callDelayMs));
    return 1;
  }
  void DataDisconnect() override {}
  void SetPayState(int) override {}
  // Taken from the last message and not from eDataState, which the modem sets to down at every
  // "$TMS" even while the call is up.
  DWORD GetRasState() override { return lastRas_ == LINTOR_DATA_UP ? LINTOR_RAS_CONNECTED : LINTOR_RAS_DISCONNECTED; }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
  DWORD Tick() override { return GetTickCount(); }
  void Answer(const char* text) override { vm.Write(reinterpret_cast<const unsigned char*>(text), strlen(text)); }
  // Runs on the window thread, so no posted step runs until both threads have ended; what they
  // post meanwhile stays in the queue.
  void StopThreads() override {
    if (connect_.joinable()) connect_.join();
    if (server_.joinable()) server_.join();
  }
  void ResetConnectRetries() override { relay_.ResetConnectRetries(); }
  BOOL StartServerThread() override {
    if (server_.joinable()) server_.join();
    // A stop request left from before would end the new link at once.
    link_.ClearStop();
    // The hook runs inside the dial step, so a message it posts is handled only after "CONNECT"
    // has been answered and data mode set.
    if (onServerStart) onServerStart();
    dialed = Clock::now();
    server_ = std::thread([this] {
      link_.Session(config_);
      // Command mode returns before the link is counted as ended, so a test that has waited for
      // the end can rely on dataMode being 0. The socket steps are only queued by then and may run
      // later.
      InterfaceClosed();
      relay_.EndLink();
      Post(WM_LINTOR_SOCK_CLOSE);
      Post(WM_LINTOR_SOCK_CLEAR);
      std::lock_guard<std::mutex> g(mu_);
      linksEnded_++;
      cv_.notify_all();
    });
    return TRUE;
  }
  BOOL StartConnectThread() override {
    connect_ = std::thread([this] { lintor_connect_wait(&state, this); });
    return TRUE;
  }
  // LintorConnectHost
  BOOL WaitConnectEvent(DWORD ms) override { return WaitForSingleObject(connectEvent_, ms) == WAIT_OBJECT_0; }
  void PostConnected() override {
    PostFn([this] {
      modem_.OnConnected();
      // The join is short, since posting this function is the last thing the thread's body does.
      if (connect_.joinable()) connect_.join();
    });
  }
  // RelayHost
  void Post(UINT m) override {
    PostFn([this, m] {
      switch (m) {
        case WM_LINTOR_SOCK_CREATE:
          relay_.OnSockCreate();
          break;
        case WM_LINTOR_SOCK_CLOSE:
          relay_.OnSockClose();
          break;
        case WM_LINTOR_SOCK_CONNECT:
          relay_.OnSockConnect();
          break;
        case WM_LINTOR_SOCK_CLEAR:
          relay_.OnSockClear();
          break;
      }
    });
  }
  void InterfaceClosed() override {
    modem_.ResetLine();
    state.dataMode = 0;
  }
  BOOL Write(const BYTE* data, DWORD count) override { return vm.Write(data, count) ? TRUE : FALSE; }

  payvm::PayVm vm;
  LintorState state;
  std::atomic<int> dataConnects{0};
  int callDelayMs = 2000;  // when DataConnect brings the call up (-1: never)
  std::function<void()> onServerStart;
  Clock::time_point dialed;  // "CONNECT" answered and the link started

 private:
  void PostFn(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> g(mu_);
      queue_.push_back(std::move(f));
    }
    cv_.notify_all();
  }
  void WindowLoop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock<std::mutex> g(mu_);
        cv_.wait(g, [&] { return quit_ || !queue_.empty(); });
        // Quitting wins over waiting work: functions still in the queue are dropped.
        if (quit_) return;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      // Called without the lock, because a step may post another one and the mutex cannot be taken
      // twice by one thread.
      f();
    }
  }

  HANDLE rxEvent_, connectEvent_;
  std::unique_ptr<NotifyingSocket> socket_;
  GimbletRelaySocket relaySocket_;
  LintorModem modem_{&state, this};
  LintorRelay relay_{&state, &relaySocket_, this};
  // The event does not exist yet when members are initialised; the constructor body hands it over.
  LintorLink link_{&relay_, nullptr};
  LintorLinkConfig config_{};
  std::atomic<int> lastRas_{0};
  std::thread window_, server_, connect_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  int linksEnded_ = 0;
};

class LintorEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_ = payvm::MissingPieces();
    // The namespace is entered only when nothing is missing, and a failure there becomes the
    // reason for skipping as well.
    if (skip_.empty()) skip_ = EnterNamespace();
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << "the end-to-end tests need: " << skip_;
  }
  static std::string skip_;
};
std::string LintorEndToEnd::skip_;

// Upload, download (the server closing first) and the downloaded bytes sent
// back, one connection after the other, then the pay device hangs up.
TEST_F(LintorEndToEnd, UploadAndDownloadThroughTheRelayEveryByte) {
  // 200000 bytes are more than the 65535 a WORD length can hold, so no transfer fits in one send.
  const Bytes up = RandomBytes(200000, 11);
  const Bytes down = RandomBytes(200000, 12);
  Server upServer(5001, up.size(), nullptr);
  Server downServer(5002, 0, &down);
  Server backServer(5003, down.size(), nullptr);
  ASSERT_TRUE(upServer.ok() && downServer.ok() && backServer.ok());
  // Descriptor 3 holds the fifo open for reading and writing, so the second nc never sees the end
  // of its input and the server is the one to close first. The third nc sends the file back
  // because the guest reports only its size; the comparison of the bytes is made on the host.
  const char* script =
      "mkfifo /hold; exec 3<>/hold\n"
      "nc 10.9.9.9 5001 < /up.bin\n"
      "echo \"RESULT UP\"\n"
      "nc 10.9.9.9 5002 <&3 > /down.bin\n"
      "echo \"RESULT DOWNSIZE $(wc -c < /down.bin)\"\n"
      "nc 10.9.9.9 5003 < /down.bin\n"
      "echo \"RESULT DONE\"\n"
      "kill $(pidof pppd)\n"
      "sleep 5\n";
  Harness h;
  // Posted before the machine starts, so it is handled ahead of the guest's first byte.
  h.RasMessage(LINTOR_DATA_UP);  // the data call is up when the guest dials
  std::string error;
  ASSERT_TRUE(h.Start(script, {{"up.bin", up}}, &error)) << error;
  std::string line;
  ASSERT_TRUE(h.vm.WaitLine("RESULT UP", 180, &line)) << h.vm.Console();
  ASSERT_TRUE(h.vm.WaitLine("RESULT DOWNSIZE", 180, &line)) << h.vm.Console();
  Clock::time_point downDone = Clock::now();
  EXPECT_EQ(line, "RESULT DOWNSIZE " + std::to_string(down.size()));
  ASSERT_TRUE(h.vm.WaitLine("RESULT DONE", 180, &line)) << h.vm.Console();
  EXPECT_TRUE(h.WaitLinkEnd(60)) << "the link did not end after the pay device hung up";
  EXPECT_EQ(h.state.dataMode.load(), 0);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not 200000 bytes.
  EXPECT_TRUE(upServer.received == up) << upServer.received.size();
  EXPECT_TRUE(backServer.received == down) << backServer.received.size();
  // Figures of this run (the virtual machine's serial line is not paced).
  double upRate = up.size() / Seconds(upServer.firstByte, upServer.lastByte);
  // The time runs from the server's accept to the guest's size line, so the figure includes the
  // guest's counting of the file.
  double downRate = down.size() / Seconds(downServer.accepted, downDone);
  double dialToOpen = Seconds(h.dialed, upServer.accepted);
  RecordProperty("upload_bytes_per_s", static_cast<int>(upRate));
  RecordProperty("download_bytes_per_s", static_cast<int>(downRate));
  RecordProperty("connect_to_server_ms", static_cast<int>(dialToOpen * 1000));
  printf("upload %.0f B/s, download %.0f B/s, CONNECT to server connection %.0f ms\n", upRate, downRate,
         dialToOpen * 1000);
}

// The data call drops at "CONNECT" and comes back 3 s later: what the pay
// device sent meanwhile is held and reaches the server first, in order.
TEST_F(LintorEndToEnd, DataSentBeforeTheLateCallAreHeldAndDelivered) {
  const Bytes up = RandomBytes(6000, 21);
  Server upServer(5011, up.size(), nullptr);
  ASSERT_TRUE(upServer.ok());
  // The 8 s pause outlasts the 3 s without a call, so the link is still there when the held bytes
  // can go out.
  const char* script =
      "nc 10.9.9.9 5011 < /up.bin\n"
      "sleep 8\n"
      "echo \"RESULT UP\"\n"
      "kill $(pidof pppd)\n"
      "sleep 5\n";
  Harness h;
  h.RasMessage(LINTOR_DATA_UP);
  h.callDelayMs = 3000;
  // The call is up when the guest dials, so the modem answers at once; the "down" then arrives
  // with the link already started.
  h.onServerStart = [&h] { h.RasMessage(LINTOR_DATA_DOWN); };
  std::string error;
  ASSERT_TRUE(h.Start(script, {{"up.bin", up}}, &error)) << error;
  std::string line;
  ASSERT_TRUE(h.vm.WaitLine("RESULT UP", 180, &line)) << h.vm.Console();
  // The call can only come back through DataConnect, so at least one request must have been made.
  EXPECT_GE(h.dataConnects.load(), 1);
  EXPECT_TRUE(h.WaitLinkEnd(60));
  EXPECT_TRUE(upServer.received == up) << upServer.received.size();
}

}  // namespace
