// The modem engine on the platform against the modem simulator on a pty:
// "COM7:" is mapped to the simulator's link, "PIO1:" is a small driver that
// passes the modem reset to the simulator, and a test window thread runs the
// engine the way the Agent's window does (command event, one-second tick,
// modem data delivered synchronously).
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "gpio_device.h"
#include "modem_port_host.h"
#include "modem_sim_client.h"
#include "modem_testing.h"
#include "pl_serial_host.h"

namespace {

constexpr double kTimeScale = 4.0;  // terminal seconds per host second (modem time-outs stay above load jitter)

// The window thread: runs posted work in order; Send waits for its work.
class WindowThread {
 public:
  WindowThread() : thread_([this] { Run(); }) {}
  ~WindowThread() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!quit_) queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void Send(const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (quit_) return;
      queue_.push_back([&] {
        fn();
        std::lock_guard<std::mutex> l(m);
        finished = true;
        done.notify_all();
      });
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> l(m);
    done.wait(l, [&] { return finished; });
  }
  // Waits until some work has run after generation gen (or 1 s host).
  uint64_t WaitForWork(uint64_t gen) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(1), [&] { return generation_ != gen; });
    return generation_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) return;  // quit with nothing left
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      ++generation_;
      cv_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  uint64_t generation_ = 0;
  std::thread thread_;
};

// "PIO1:": the modem reset goes to the simulator's control socket.
class PioDriver : public PlStreamDriver {
 public:
  std::string socket;
  std::atomic<int> resets{0};
  void* Open(DWORD, DWORD) override { return this; }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
    if (code != IOCTL_PIO_MODEM_RESET) return PlStreamDriver::IoControl(nullptr, code, nullptr, 0, nullptr, 0, nullptr);
    ++resets;
    return ModemSimCommand(socket, "reset").rfind("OK", 0) == 0;
  }
};

class ModemEndToEnd : public ::testing::Test, public SerialReceiver {
 protected:
  void SetUp() override {
    pl_clock_set_scale(kTimeScale);
    const char* bin = std::getenv("TERMINAL_BIN");
    ASSERT_TRUE(bin) << "TERMINAL_BIN not set";
    ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 2000, kTimeScale));
    pl_comm_map_port(L"COM7:", sim.link());
    pio.socket = pl_run_dir() + "/modem_sim.sock";
    pl_register_driver(L"PIO1:", &pio);
    commandEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    host = std::make_unique<ModemPortHost>(this, commandEvent);
    engine = std::make_unique<ModemEngine>(host.get(), &notes);
    events = std::thread([this] { EventThread(); });
  }
  void TearDown() override {
    if (HasFailure()) {
      // Which side lost the conversation: what the simulator heard, and the
      // line the port's link names now.
      char target[256] = {};
      (void)!::readlink(sim.link().c_str(), target, sizeof target - 1);
      std::string history = sim.Command("history");
      if (history.size() > 800) history = "..." + history.substr(history.size() - 800);
      std::printf("modem_sim history: %s\nmodem_sim status: %s\nlink: %s\n", history.c_str(),
                  sim.Command("status").c_str(), target);
    }
    SetEvent(stopEvent);
    if (events.joinable()) events.join();
    if (engine) window.Send([&] { host->PortClose(); });
    CloseHandle(commandEvent);
    CloseHandle(stopEvent);
    pl_unregister_driver(L"PIO1:");
    pl_comm_map_port(L"COM7:", "");
    sim.Stop();
  }

  // The reader's batches go to the window thread synchronously.
  void OnSerialData(const BYTE* data, DWORD count) override {
    window.Send([&] { engine->OnModemData(reinterpret_cast<const char*>(data), count); });
  }

  // The Agent's event thread and its one-second tick timer in one loop.
  void EventThread() {
    DWORD nextTick = GetTickCount() + 1000;
    HANDLE handles[2] = {commandEvent, stopEvent};
    for (;;) {
      DWORD now = GetTickCount();
      DWORD wait = static_cast<int32_t>(nextTick - now) > 0 ? nextTick - now : 0;
      DWORD r = WaitForMultipleObjects(2, handles, FALSE, wait);
      if (r == WAIT_OBJECT_0 + 1) return;
      if (r == WAIT_OBJECT_0) window.Post([this] { engine->OnAtCommand(); });
      if (r == WAIT_TIMEOUT) {
        nextTick += 1000;
        window.Post([this] { engine->OnTick(); });
      }
    }
  }

  // Waits until the notifications seen so far contain text (30 s host at most).
  bool WaitForNote(const std::string& text) {
    uint64_t gen = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      window.Send([&] {
        std::string t = notes.Take();
        if (!t.empty()) seen += " " + t;
      });
      if (seen.find(text) != std::string::npos) return true;
      gen = window.WaitForWork(gen);
    }
    ADD_FAILURE() << "no \"" << text << "\" in:" << seen;
    return false;
  }
  // Waits until the simulator answers command with reply.
  bool WaitForSim(const std::string& command, const std::string& reply) {
    uint64_t gen = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      if (sim.Command(command) == reply) return true;
      gen = window.WaitForWork(gen);
    }
    ADD_FAILURE() << command << " never gave " << reply;
    return false;
  }
  void BringUp() {
    ASSERT_TRUE(WaitForNote("ModemInfo(15)"));
    ASSERT_TRUE(WaitForNote("ServiceState(1)"));
  }

  ModemSimProcess sim;
  PioDriver pio;
  RecordingNotifier notes;  // touched only on the window thread
  std::string seen;
  HANDLE commandEvent = nullptr;
  HANDLE stopEvent = nullptr;
  std::unique_ptr<ModemPortHost> host;
  std::unique_ptr<ModemEngine> engine;
  WindowThread window;
  std::thread events;
};

TEST_F(ModemEndToEnd, StartUpListsStoredMessagesAndComesIntoService) {
  ASSERT_EQ(sim.Command("store 0101234 left while off"), "OK 1");
  BringUp();
  EXPECT_NE(seen.find("Sms(0101234,left while off,0)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("SmsDeleted"), std::string::npos) << seen;
  EXPECT_EQ(sim.Command("messages"), "OK 0");
  std::string history = sim.Command("history");
  EXPECT_EQ(history.rfind("OK ATE0|ATI4|AT+GMR|AT+CNUM|AT#MSN|AT+CNMI=1|AT+CREG=1|AT#PSEL=3;", 0), 0u) << history;
}

TEST_F(ModemEndToEnd, IncomingMessageIsReadAndDeleted) {
  BringUp();
  ASSERT_EQ(sim.Command("sms 01099998888 meet at gate 3"), "OK 1");
  ASSERT_TRUE(WaitForNote("SmsStored Sms(01099998888,meet at gate 3,1)"));
  EXPECT_TRUE(WaitForSim("messages", "OK 0"));
}

TEST_F(ModemEndToEnd, IncomingCallRingsWithCallerNumber) {
  BringUp();
  ASSERT_EQ(sim.Command("ring 01012345678"), "OK");
  ASSERT_TRUE(WaitForNote("Voice(2,0) Voice(7,87654321)"));
  window.Post([this] { engine->OnAnswer(); });
  ASSERT_TRUE(WaitForNote("Voice(3,0)"));
  ASSERT_EQ(sim.Command("nocarrier"), "OK");
  ASSERT_TRUE(WaitForNote("Voice(0,0)"));
}

TEST_F(ModemEndToEnd, OutgoingMessageReportsItsResult) {
  BringUp();
  window.Post([this] { engine->OnSendSms("01055556666", "on my way", 0, ""); });
  ASSERT_TRUE(WaitForNote("SmsResult(0)"));
  std::string sent = sim.Command("sent");
  EXPECT_NE(sent.find("07801050556566F6"), std::string::npos) << sent;
  ASSERT_EQ(sim.Command("cmgs-result error 500"), "OK");
  window.Post([this] { engine->OnSendSms("01055556666", "again", 0, ""); });
  ASSERT_TRUE(WaitForNote("SmsResult(2)"));
}

// Networks that report the own number in international form: the callback
// carries its digits; a "+" destination goes as an international number.
TEST_F(ModemEndToEnd, InternationalNumbersReachTheModemAsDigits) {
  ASSERT_EQ(sim.Command("own-number +821012345678"), "OK");
  BringUp();
  ASSERT_EQ(sim.Command("drop"), "OK");  // the start-up after it surely reads the new number
  seen.clear();
  ASSERT_TRUE(WaitForNote("ModemInfo(15)"));
  ASSERT_TRUE(WaitForNote("ServiceState(1)"));
  ASSERT_TRUE(WaitForNote("Error(400,40C)"));
  struct Case {
    const char* destination;
    const char* pdu;
  } cases[] = {
      {"01055556666",
       "07801050556566F6"
       "0780280121436587"
       "10020010"
       "024869"},
      {"+821055556666",
       "0791280155556666"
       "0780280121436587"
       "10020010"
       "024869"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    window.Post([this, &c] { engine->OnSendSms(c.destination, "Hi", 0, ""); });
    ASSERT_TRUE(WaitForNote("SmsResult(0)"));
    seen.clear();
    std::string sent = sim.Command("sent");
    EXPECT_EQ(sent.substr(sent.rfind('|') == std::string::npos ? 3 : sent.rfind('|') + 1), c.pdu) << sent;
  }
}

TEST_F(ModemEndToEnd, ModemResetThroughGpioAndRecovery) {
  BringUp();
  window.Post([this] { engine->ResetModem(true); });  // REQ_MODEM_RESET 3
  ASSERT_TRUE(WaitForNote("Error(400,40A) Reset"));
  EXPECT_EQ(pio.resets.load(), 1);
  ASSERT_TRUE(WaitForNote("Error(400,40C)"));
  ASSERT_TRUE(WaitForNote("ServiceState(1)"));
  EXPECT_EQ(pio.resets.load(), 1);
}

TEST_F(ModemEndToEnd, DroppedLineIsReopened) {
  BringUp();
  ASSERT_EQ(sim.Command("drop"), "OK");  // the line hangs up without a reset
  ASSERT_TRUE(WaitForNote("Error(400,40A) Reset"));
  ASSERT_TRUE(WaitForNote("Error(400,40C)"));
  EXPECT_EQ(pio.resets.load(), 0);  // a dead port is reopened without a power cycle
}

}  // namespace
