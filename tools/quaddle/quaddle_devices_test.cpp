// The "STM32" and "GPIO" groups against the emulated terminal's "STM1:" and
// "PIO1:" (and a scripted power controller for echoes the real one never
// gives): control codes, register texts, the pass-through UART, the aging
// echo compare, pin reads and writes and the watch thread.
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "pl_terminal_devices.h"
#include "quaddle_stm.h"
#include "quaddle_testing.h"

namespace {

using qtest::DeviceLog;

// A string copy of the payload, without the terminator: 50 characters, the count the RX texts
// below show for a full echo.
const std::string kPayload = CFactoryTestDlg::kAgingPayload;

// Widens one byte to one wide character with no code page, which holds for ASCII text such as the
// payload and the expected box lines.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class QuaddleDevices : public qtest::DialogTest {
 protected:
  // Puts the emulated devices back after the base teardown, so a driver that a test registered for
  // "STM1:" does not carry over into the next test.
  void TearDown() override {
    qtest::DialogTest::TearDown();
    pl_terminal_devices_install();
  }
};

TEST(ParseHexRegister, EvenHexTextsOfTwoToEightDigits) {
  struct Case {
    const char* text;
    bool ok;
    DWORD value;
  };
  // The even length and the digits are checked apart: "0x12" and "12 4" have four characters and
  // fail on the "x" and the space, while "123" has good digits and fails on its length.
  const Case cases[] = {
      {"01", true, 0x01},
      {"1234", true, 0x1234},
      {"ABCD", true, 0xABCD},
      {"abcd", true, 0xABCD},
      {"DEADBEEF", true, 0xDEADBEEF},
      {"1", false, 0},
      {"123", false, 0},
      {"0x12", false, 0},
      {"12x4", false, 0},
      {"123456789", false, 0},
      {"1234567890", false, 0},
      {"", false, 0},
      {"12 4", false, 0},
  };
  for (const Case& c : cases) {
    // The preset value shows whether a refused text leaves the output alone; starting from zero
    // would hide a parser that clears it on failure.
    DWORD v = 0x5A5A;
    EXPECT_EQ(ParseHexRegister(c.text, &v) != FALSE, c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 0x5A5Au) << c.text;
  }
}

TEST_F(QuaddleDevices, PowerControllerCodes) {
  struct Case {
    int id;
    const wchar_t* rx;       // the RX box after the press (nullptr: not looked at)
    const char* deviceLine;  // the line the device logs (nullptr: none)
  };
  // Queries answer in the RX box and must leave no "STM1:" line in the device log; the commands
  // are proved by their log line instead.
  const Case cases[] = {
      {IDC_STM_VERSION, L"Version [STM32 2.05 (emulated)]", nullptr},
      {IDC_STM_ACC, L"ACC [1]", nullptr},
      {IDC_STM_ADC, L"ADC [2048]", nullptr},
      {IDC_STM_WATCHDOG, nullptr, "STM1: watchdog 0x0"},
      {IDC_STM_LOG, nullptr, "STM1: log 0x0"},
      {IDC_STM_GPS_INTERNAL, nullptr, "STM1: GPS antenna internal"},
      {IDC_STM_GPS_EXTERNAL, nullptr, "STM1: GPS antenna external"},
  };
  Open();
  pl_ignition_set(true);
  for (const Case& c : cases) {
    // The log keeps growing, so its length before the press marks where the text added by this
    // press begins.
    size_t before = DeviceLog("devices").size();
    Press(c.id);
    if (c.rx) {
      EXPECT_EQ(Text(IDC_STM_RX), c.rx) << c.id;
    }
    std::string added = DeviceLog("devices").substr(before);
    // Without an expected line the search is for "STM1:" and must fail. For the ACC query both
    // sides are then false, and a stray control code would make the left one true.
    EXPECT_EQ(added.find(c.deviceLine ? c.deviceLine : "STM1:") != std::string::npos, c.deviceLine != nullptr)
        << c.id << " " << added;
  }
  pl_ignition_set(false);
  Press(IDC_STM_ACC);
  EXPECT_EQ(Text(IDC_STM_RX), L"ACC [0]");
  pl_ignition_set(true);

  // Takes and drops a request that may still be pending, so that "reboot" below can come only from
  // the press.
  pl_power_take_request();
  Press(IDC_STM_REBOOT);
  EXPECT_EQ(pl_power_take_request(), "reboot");
}

TEST_F(QuaddleDevices, RegisterWriteTakesOnlyValidTexts) {
  struct Case {
    const wchar_t* reg;
    const wchar_t* value;
    const char* written;  // nullptr: nothing written
  };
  // The register goes into the upper half and the value into the lower 16 bits: "01" and "1234"
  // give 0x0001 << 16 | 0x1234, logged as 0x11234 without leading zeros.
  const Case cases[] = {
      {L"01", L"1234", "register write 0x11234"},
      {L"0A0B", L"abcd", "register write 0xA0BABCD"},
      {L"12", L"12345678", "register write 0x125678"},  // the value's low 16 bits
      {L"1", L"1234", nullptr},
      {L"x1", L"1234", nullptr},
      {L"01", L"123456789", nullptr},
      {L"01", L"", nullptr},
  };
  Open();
  for (const Case& c : cases) {
    SetText(IDC_REG_ADDRESS, c.reg);
    SetText(IDC_REG_VALUE, c.value);
    size_t before = DeviceLog("devices").size();
    Press(IDC_REG_APPLY);
    std::string added = DeviceLog("devices").substr(before);
    // The expected line includes its newline, so a longer number that merely starts with the same
    // digits does not pass.
    if (c.written)
      EXPECT_NE(added.find(std::string("STM1: ") + c.written + "\n"), std::string::npos) << added;
    else
      EXPECT_EQ(added.find("register write"), std::string::npos) << added;
  }
}

TEST_F(QuaddleDevices, PassThroughUartEchoes) {
  Open();
  Press(IDC_STM_SEND);
  EXPECT_EQ(Text(IDC_STM_RX), L"Port Open first!!");
  Press(IDC_STM_AGING);
  EXPECT_EQ(Text(IDC_STM_RX), L"Port Open first!!");

  ::SendMessage(Item(IDC_UART2), BM_CLICK, 0, 0);
  Press(IDC_STM_OPEN);
  EXPECT_EQ(Text(IDC_STM_OPEN), L"Close");
  EXPECT_EQ(Text(IDC_STM_RX), L"STM Port 2 Opened, Receive Thread Started!!");
  SetText(IDC_STM_TX, L"hi there");
  Press(IDC_STM_SEND);
  EXPECT_TRUE(WaitText(IDC_STM_RX, L"ReadFile 8 Bytes\r\nhi there")) << Text(IDC_STM_RX).ToAnsi();
  EXPECT_NE(DeviceLog("devices").find("STM1: UART2 sent 8 bytes"), std::string::npos);
  // Without an echo in between, the box keeps the count of the send.
  SetText(IDC_STM_TX, L"");
  // An empty text still counts as a send: "hi there" was the first, this is the second. The total
  // counts sends, not bytes.
  Press(IDC_STM_SEND);
  EXPECT_EQ(Text(IDC_STM_RX), L"Total Send 2, Failed 0");

  Press(IDC_STM_OPEN);
  EXPECT_EQ(Text(IDC_STM_OPEN), L"Open");
  EXPECT_EQ(Text(IDC_STM_RX), L"STM  2 Closed!");
  Press(IDC_STM_SEND);
  EXPECT_EQ(Text(IDC_STM_RX), L"Port Open first!!");
}

TEST_F(QuaddleDevices, AgingResendsOnEveryEchoOfTheRealController) {
  // Speeds up the terminal's clock, because each resend waits for a timer of kAgingPeriodMs.
  pl_clock_set_scale(20);
  Open();
  Press(IDC_STM_OPEN);
  Press(IDC_STM_AGING);
  EXPECT_EQ(Text(IDC_STM_AGING), L"Aging 종료");
  // A count of 3 needs the whole loop to run more than once: echo read, note to the dialog, timer,
  // next send.
  std::wstring third = L"ReadFile OK 50 Bytes\r\nSuccess 3, Failed 0\r\n" + Wide(kPayload);
  EXPECT_TRUE(WaitText(IDC_STM_RX, third.c_str(), 60000)) << Text(IDC_STM_RX).ToAnsi();
  Press(IDC_STM_AGING);
  EXPECT_EQ(Text(IDC_STM_AGING), L"Aging 시작");
}

// A power controller whose UART answers each write with a scripted echo.
struct ScriptedStm : PlStreamDriver {
  // Guards replies, closing and writes, since the dialog writes from its UI thread while its
  // reader thread blocks in Read.
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::string> replies;
  // Set by Cancel to release a blocked Read and cleared by Open, so the same object can be opened
  // again after a close.
  bool closing = false;
  int writes = 0;
  // Must be set before the first Write, which calls it without a null check.
  std::string (*echo)(const std::string& written) = nullptr;  // "" = no answer

  void* Open(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(lock);
    closing = false;
    return this;
  }
  void Close(void*) override {}
  // Wakes the reader, which otherwise waits without a time limit while no reply is queued; the
  // dialog could then not join its thread.
  void Cancel(void*) override {
    std::lock_guard<std::mutex> g(lock);
    closing = true;
    ready.notify_all();
  }
  // Builds the reply and queues it under the lock, then reports the full size as written whatever
  // the echo looks like. An empty reply is not queued, so Read goes on waiting.
  BOOL Write(void*, LPCVOID buf, DWORD size, LPDWORD put) override {
    std::lock_guard<std::mutex> g(lock);
    ++writes;
    std::string reply = echo(std::string(static_cast<const char*>(buf), size));
    if (!reply.empty()) replies.push_back(reply);
    ready.notify_all();
    *put = size;
    return TRUE;
  }
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD got) override {
    std::unique_lock<std::mutex> g(lock);
    ready.wait(g, [&] { return closing || !replies.empty(); });
    // Tested before the queue, so replies still waiting at a cancel are not delivered and the
    // reader ends at once.
    if (closing) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    // One read returns the reply to one write and does not join several, so the dialog sees the
    // exact echo length. Bytes beyond the caller's buffer are dropped.
    std::string r = replies.front();
    replies.pop_front();
    *got = static_cast<DWORD>(std::min<size_t>(size, r.size()));
    std::memcpy(buf, r.data(), *got);
    return TRUE;
  }
  int Writes() {
    std::lock_guard<std::mutex> g(lock);
    return writes;
  }
};

TEST_F(QuaddleDevices, AgingEchoCompare) {
  struct Case {
    const char* name;
    std::string (*echo)(const std::string&);
    const char* head;  // the RX box's first lines after the first echo ("" = no echo)
    size_t shown;      // echo bytes shown after them
  };
  // An echo passes when it matches the start of the payload, so 20 correct bytes succeed and 52
  // fail. The figure after "Success" counts failed echoes too: a first bad echo shows "Success 1,
  // Failed 1". The "different" case changes the "3" of "STM32" at index 10.
  const Case cases[] = {
      {"equal", [](const std::string& w) { return w; }, "ReadFile OK 50 Bytes\r\nSuccess 1, Failed 0\r\n", 50},
      {"shorter", [](const std::string& w) { return w.substr(0, 20); },
       "ReadFile OK 20 Bytes\r\nSuccess 1, Failed 0\r\n", 20},
      {"longer", [](const std::string& w) { return w + "XY"; }, "ReadFile Fail 52 Bytes\r\nSuccess 1, Failed 1\r\n",
       52},
      {"different", [](const std::string& w) { return std::string(w).replace(10, 1, "#"); },
       "ReadFile Fail 50 Bytes\r\nSuccess 1, Failed 1\r\n", 50},
      {"none", [](const std::string&) { return std::string(); }, "", 0},
  };
  pl_clock_set_scale(20);
  for (const Case& c : cases) {
    // A fresh driver for each case, so the write count and the reply queue start empty.
    ScriptedStm stm;
    stm.echo = c.echo;
    pl_register_driver(L"STM1:", &stm);
    Open();
    Press(IDC_STM_OPEN);
    Press(IDC_STM_AGING);
    if (*c.head) {
      std::string echoed = c.echo(kPayload);
      std::wstring want = Wide(c.head) + Wide(echoed.substr(0, c.shown));
      EXPECT_TRUE(WaitText(IDC_STM_RX, want.c_str())) << c.name << ": " << Text(IDC_STM_RX).ToAnsi();
      // Every echo, failed or not, brings the next send.
      EXPECT_TRUE(cltest::PumpUntil([&] { return stm.Writes() >= 3; }, 60000)) << c.name;
    } else {
      // Without an echo the aging stops after its first send.
      EXPECT_TRUE(cltest::PumpUntil([&] { return stm.Writes() >= 1; }, 60000)) << c.name;
      // A condition that stays false makes this a plain wait that keeps messages flowing. Ten
      // periods leave time for an unwanted resend to show up as a second write.
      cltest::PumpUntil([] { return false; }, 10 * CFactoryTestDlg::kAgingPeriodMs);
      EXPECT_EQ(stm.Writes(), 1) << c.name;
    }
    // The dialog closes first, because its reader thread may still be inside stm.Read; only then
    // is the driver replaced and the local object destroyed.
    Close();
    pl_terminal_devices_install();
  }
}

TEST_F(QuaddleDevices, GpioReadsAndWritesSinglePins) {
  Open();
  pl_gpio_set_level(7, 0);
  SetText(IDC_GPIO_PIN, L"7");
  Press(IDC_GPIO_READ);
  EXPECT_EQ(Text(IDC_GPIO_VALUE), L"GPIO7: Read [0]");
  pl_gpio_set_level(7, 1);
  Press(IDC_GPIO_READ);
  EXPECT_EQ(Text(IDC_GPIO_VALUE), L"GPIO7: Read [1]");

  struct Case {
    const wchar_t* value;
    int level;
  };
  // The last case shows that a value other than 0 and 1 is taken as high: "5" gives level 1.
  for (const Case& c : {Case{L"1", 1}, Case{L"0", 0}, Case{L"5", 1}}) {
    SetText(IDC_GPIO_PIN, L"40");
    SetText(IDC_GPIO_VALUE, c.value);
    Press(IDC_GPIO_WRITE);
    EXPECT_EQ(pl_gpio_level(40), c.level) << c.value;
    EXPECT_EQ(Text(IDC_GPIO_VALUE), c.value);  // nothing shown on success
  }
}

TEST_F(QuaddleDevices, GpioWatchThreadShowsFourPinsAndStops) {
  // Starts all four watched pins high, so each later text differs from the one before by a known
  // pin.
  for (int pin : {4, 10, 31, 40}) pl_gpio_set_level(pin, 1);
  Open();
  Press(IDC_GPIO_THREAD);
  pl_gpio_set_level(4, 0);
  EXPECT_TRUE(WaitText(IDC_GPIO_VALUE, L"GPIO READ: 4: 0, 10:1, 31:1, 40:1")) << Text(IDC_GPIO_VALUE).ToAnsi();
  pl_gpio_set_level(40, 0);
  EXPECT_TRUE(WaitText(IDC_GPIO_VALUE, L"GPIO READ: 4: 0, 10:1, 31:1, 40:0")) << Text(IDC_GPIO_VALUE).ToAnsi();
  Press(IDC_GPIO_THREAD);  // off: the thread has ended when this returns
  // Changes a watched pin while no thread runs. The box must keep "10:1", and the text after the
  // restart shows "10:0", read afresh.
  pl_gpio_set_level(10, 0);
  cltest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Text(IDC_GPIO_VALUE), L"GPIO READ: 4: 0, 10:1, 31:1, 40:0");
  // On again: a new thread on a new handle.
  Press(IDC_GPIO_THREAD);
  pl_gpio_set_level(4, 1);
  EXPECT_TRUE(WaitText(IDC_GPIO_VALUE, L"GPIO READ: 4: 1, 10:0, 31:1, 40:0")) << Text(IDC_GPIO_VALUE).ToAnsi();
}

TEST_F(QuaddleDevices, ClosingTheDialogStopsEveryThread) {
  const std::string logPath = pl_run_dir() + "/log/quaddle_devices_test.log";
  // The log file may hold lines from earlier tests, so only the part after this length is
  // searched.
  size_t logBefore = qtest::ReadHost(logPath).size();
  Open();
  Press(IDC_GPIO_THREAD);
  Press(IDC_STM_OPEN);
  Press(IDC_STM_AGING);
  Close();  // returns only after the readers and the watch have ended
  // Moves a watched pin both ways after the close; a watch thread still alive would wake and use a
  // dialog that is gone.
  pl_gpio_set_level(4, 0);
  pl_gpio_set_level(4, 1);
  EXPECT_NE(qtest::ReadHost(logPath).substr(logBefore).find("Quaddle destroyed \n"), std::string::npos);
}

}  // namespace
