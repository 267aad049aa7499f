// Registered stream devices: the device-manager lookup from an open handle
// to the device's registration, and a deregistration while a handle is open.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pl_platform.h"
#include "windows.h"

namespace {

// A driver that counts its contexts and its own end.
struct CountingDriver : PlStreamDriver {
  explicit CountingDriver(DWORD i) : index(i) {}
  ~CountingDriver() override { ++ended; }
  void* Open(DWORD, DWORD) override {
    ++opens;
    return this;
  }
  void Close(void*) override { ++closes; }
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD read) override {
    *read = size ? 1 : 0;
    if (size) *static_cast<char*>(buf) = (char)('0' + index);
    return TRUE;
  }
  DWORD index;
  static int opens, closes, ended;
};
int CountingDriver::opens = 0;
int CountingDriver::closes = 0;
int CountingDriver::ended = 0;

PlStreamDriver* MakeCounting(const wchar_t*, DWORD index, DWORD) { return new CountingDriver(index); }

const wchar_t kDll[] = L"\\Windows\\counting.dll";

class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingDriver::opens = CountingDriver::closes = CountingDriver::ended = 0;
    pl_register_driver_dll(kDll, MakeCounting);
  }
  void TearDown() override { pl_register_driver_dll(kDll, nullptr); }

  static HANDLE Open(LPCWSTR name) {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  static DEVMGR_DEVICE_INFORMATION Info() {
    DEVMGR_DEVICE_INFORMATION info;
    memset(&info, 0xCC, sizeof info);
    info.dwSize = sizeof info;
    return info;
  }
  static char ReadOne(HANDLE h) {
    char c = 0;
    DWORD n = 0;
    return ReadFile(h, &c, 1, &n, nullptr) && n == 1 ? c : 0;
  }
};

TEST_F(Devices, OpenHandleLeadsToTheRegistrationThatTakesTheDeviceDown) {
  HANDLE reg = RegisterDevice(L"cnt", 1, kDll, 0);  // another part of the program
  ASSERT_NE(reg, nullptr);
  HANDLE h = Open(L"CNT1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DEVMGR_DEVICE_INFORMATION info = Info();
  ASSERT_TRUE(GetDeviceInformationByFileHandle(h, &info)) << GetLastError();
  EXPECT_EQ(info.hDevice, reg);
  EXPECT_EQ(info.hParentDevice, nullptr);
  EXPECT_STREQ(info.szLegacyName, L"CNT1:");
  EXPECT_STREQ(info.szDeviceName, L"$device\\CNT1");
  EXPECT_STREQ(info.szDeviceKey, L"");
  EXPECT_STREQ(info.szBusName, L"");

  // Deregistered while the handle is open: the name is gone at once, the
  // open handle keeps its driver until it is closed.
  EXPECT_TRUE(DeactivateDevice(info.hDevice));
  EXPECT_FALSE(DeregisterDevice(reg));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(Open(L"CNT1:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOne(h), '1');
  EXPECT_EQ(CountingDriver::ended, 0);
  EXPECT_FALSE(GetDeviceInformationByFileHandle(h, &info));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DEV_NOT_EXIST);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(CountingDriver::closes, 1);
  EXPECT_EQ(CountingDriver::ended, 1);

  // Registered afresh: a handle of the new device finds the new registration.
  HANDLE again = RegisterDevice(L"CNT", 1, kDll, 0);
  ASSERT_NE(again, nullptr);
  h = Open(L"cnt1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  info = Info();
  ASSERT_TRUE(GetDeviceInformationByFileHandle(h, &info));
  EXPECT_EQ(info.hDevice, again);
  EXPECT_TRUE(DeregisterDevice(again));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(CountingDriver::ended, 2);
}

TEST_F(Devices, AHandleOfAReplacedDriverNoLongerFindsTheName) {
  HANDLE first = RegisterDevice(L"CNT", 2, kDll, 0);
  ASSERT_NE(first, nullptr);
  HANDLE h = Open(L"CNT2:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CountingDriver installed(7);
  pl_register_driver(L"CNT2:", &installed);  // the terminal puts its own driver there
  DEVMGR_DEVICE_INFORMATION info = Info();
  EXPECT_FALSE(GetDeviceInformationByFileHandle(h, &info));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DEV_NOT_EXIST);
  // A driver the terminal installed has no registration to undo.
  HANDLE other = Open(L"CNT2:");
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  info = Info();
  ASSERT_TRUE(GetDeviceInformationByFileHandle(other, &info));
  EXPECT_EQ(info.hDevice, nullptr);
  EXPECT_STREQ(info.szLegacyName, L"CNT2:");
  EXPECT_EQ(ReadOne(other), '7');
  // Closing the first registration leaves the installed driver's name alone.
  EXPECT_TRUE(DeregisterDevice(first));
  EXPECT_TRUE(CloseHandle(h));
  HANDLE third = Open(L"CNT2:");
  EXPECT_NE(third, INVALID_HANDLE_VALUE);
  CloseHandle(third);
  CloseHandle(other);
  pl_unregister_driver(L"CNT2:");
}

TEST_F(Devices, LookupRefusesWhatIsNoDeviceHandle) {
  HANDLE reg = RegisterDevice(L"CNT", 3, kDll, 0);
  ASSERT_NE(reg, nullptr);
  HANDLE h = Open(L"CNT3:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE closed = Open(L"CNT3:");
  CloseHandle(closed);
  DEVMGR_DEVICE_INFORMATION info = Info();
  DEVMGR_DEVICE_INFORMATION shortRecord = Info();
  shortRecord.dwSize = sizeof shortRecord - 1;
  struct Case {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"no record", [&] { return GetDeviceInformationByFileHandle(h, nullptr); }, ERROR_INVALID_PARAMETER},
      {"short record", [&] { return GetDeviceInformationByFileHandle(h, &shortRecord); }, ERROR_INVALID_PARAMETER},
      {"event", [&] { return GetDeviceInformationByFileHandle(event, &info); }, ERROR_INVALID_HANDLE},
      {"registration", [&] { return GetDeviceInformationByFileHandle(reg, &info); }, ERROR_INVALID_HANDLE},
      {"closed", [&] { return GetDeviceInformationByFileHandle(closed, &info); }, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  CloseHandle(event);
  CloseHandle(h);
  EXPECT_TRUE(DeregisterDevice(reg));
}

// A driver whose every open has a context of its own that stays readable
// after its close, so that a call reaching a closed context is counted.
struct ContextDriver : PlStreamDriver {
  struct Context {
    std::atomic<bool> closed{false};
  };
  void* Open(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(mu);
    contexts.push_back(std::make_unique<Context>());
    return contexts.back().get();
  }
  void Close(void* c) override { static_cast<Context*>(c)->closed = true; }
  BOOL Read(void* c, LPVOID, DWORD, LPDWORD read) override {
    if (static_cast<Context*>(c)->closed) ++afterClose;
    *read = 0;
    return TRUE;
  }
  std::mutex mu;
  std::vector<std::unique_ptr<Context>> contexts;
  std::atomic<int> afterClose{0};
};

// A handle closed while other threads keep reading from it: no call
// reaches the closed driver context; the reads after the close fail.
TEST_F(Devices, NoCallReachesAContextClosedUnderIt) {
  ContextDriver driver;
  pl_register_driver(L"CTX1:", &driver);
  for (int round = 0; round < 500; round++) {
    HANDLE h = Open(L"CTX1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; r++)
      readers.emplace_back([&] {
        char c;
        DWORD n;
        while (ReadFile(h, &c, 1, &n, nullptr)) reads++;
      });
    while (reads < 4) std::this_thread::yield();
    CloseHandle(h);
    for (std::thread& t : readers) t.join();
  }
  pl_unregister_driver(L"CTX1:");
  EXPECT_EQ(driver.afterClose, 0);
}

}  // namespace
