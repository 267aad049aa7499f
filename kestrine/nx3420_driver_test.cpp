// The driver interface against the simulated tuner.
#include "nx3420_driver.h"

#include <gtest/gtest.h>

#include <pl_platform.h>

#include "sim_tuner.h"

namespace {

class DriverInterface : public ::testing::Test {
 protected:
  SimTuner tuner;
  void SetUp() override {
    ASSERT_TRUE(tuner.LoadScenario("rf 20|0|0|0\nensemble 181280|KBS\nservice TPEG|3|0xF1E00448|0|0\n"));
    sim_tuner_install(&tuner);
    ASSERT_EQ(libnx3420_init(), 1);
  }
  void TearDown() override {
    libnx3420_release();
    sim_tuner_install(nullptr);
  }
};

TEST_F(DriverInterface, InitAgainLoadsTheDriverAfresh) {
  int opens = tuner.counters().opens;
  ASSERT_EQ(libnx3420_init(), 1);  // the open driver is let go, registered again and opened
  EXPECT_TRUE(libnx3420_is_open());
  EXPECT_EQ(tuner.counters().opens - opens, 1);
  NxRfInfo rf{};
  EXPECT_EQ(libnx3420_get_rf_info(&rf, sizeof(rf)), 1);
  libnx3420_release();
  HANDLE h = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);  // deregistered by the release
}

TEST_F(DriverInterface, RfReadNeedsRoomForOneRecord) {
  NxRfInfo rf[1] = {};
  int reads = tuner.counters().rfReads;
  EXPECT_EQ(libnx3420_get_rf_info(rf, 16), 0);
  EXPECT_EQ(tuner.counters().rfReads, reads);
  EXPECT_EQ(libnx3420_get_rf_info(rf, 20), 1);
  EXPECT_EQ(rf[0].snr, 20u);
  tuner.SetCommError(true);
  EXPECT_EQ(libnx3420_get_rf_info(rf, 20), -1);
  EXPECT_EQ(rf[0].cer, NX_CER_COMM_ERROR);
}

TEST_F(DriverInterface, StreamsByType) {
  EXPECT_EQ(libnx3420_open_stream(8), 0);
  EXPECT_EQ(libnx3420_unit_size(3), 65552);
  EXPECT_EQ(libnx3420_unit_size(0), 12032);
  EXPECT_EQ(libnx3420_unit_size(6), 3840);
  ASSERT_EQ(libnx3420_open_stream(3), 1);
  // The mapping holds three units of 65552 bytes.
  HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 65552, L"Nx3420Stream3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  CloseHandle(m);
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, {1, 2, 3}));
  uint8_t* unit = nullptr;
  ASSERT_EQ(libnx3420_read_stream(3, &unit, 100), 1);
  EXPECT_EQ(unit[0], 11);
  EXPECT_EQ(unit[16], 1);
  EXPECT_EQ(libnx3420_read_stream(3, &unit, 10), 0);
  EXPECT_EQ(libnx3420_close_stream(3), 1);
  EXPECT_EQ(libnx3420_read_stream(3, &unit, 10), 0);
  EXPECT_EQ(libnx3420_close_stream(9), 0);
}

TEST_F(DriverInterface, SetChannelWritesTheAnswersBack) {
  ServiceRecord s{};
  s.type = 3;
  s.sid = (int32_t)0xF1E00448u;
  EXPECT_EQ(libnx3420_set_channel(181280, &s, 1), 1);
  EXPECT_EQ(s.data_length, 65552);
  ServiceRecord missing{};
  missing.sid = 5;
  EXPECT_EQ(libnx3420_set_channel(181280, &missing, 1), 0);
  EXPECT_EQ(missing.data_length, 0);
}

TEST_F(DriverInterface, BufferFillWrapsTheRing) {
  ASSERT_EQ(libnx3420_reset_buffer(), 1);
  EXPECT_EQ(libnx3420_get_buffer_fill(), 0);
  uint8_t chunk[6016] = {};
  for (int i = 0; i < 30; i++) ASSERT_EQ(libnx3420_feed(chunk, sizeof(chunk)), 1);
  int fill = libnx3420_get_buffer_fill();
  EXPECT_GE(fill, 0);
  EXPECT_LT(fill, NX_TS_RING_UNITS);
  std::wstring longPath(261, L'a');
  EXPECT_EQ(libnx3420_capture(1, longPath.c_str()), 0);
  EXPECT_EQ(libnx3420_capture(1, L"\\cap.ts"), 1);
}

void WriteBytes(LPCWSTR path, const std::vector<uint8_t>& bytes) {
  HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, bytes.data(), (DWORD)bytes.size(), &n, nullptr);
  CloseHandle(f);
}

TEST_F(DriverInterface, CaptureFileWithoutTransportStreamIsRenamed) {
  // Names at the edge of a path's length: the ".mp2" name is one longer.
  std::wstring dir = L"\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b');
  CreateDirectory(dir.substr(0, 121).c_str(), nullptr);
  CreateDirectory(dir.c_str(), nullptr);
  ASSERT_NE(GetFileAttributes(dir.c_str()), INVALID_FILE_ATTRIBUTES);
  std::wstring fits = dir + L"\\" + std::wstring(12, L'f') + L".ts";  // 258 characters
  std::wstring fitsAfter = fits.substr(0, fits.size() - 2) + L"mp2";
  std::wstring tooLong = dir + L"\\" + std::wstring(13, L'g') + L".ts";  // 259: the new name has no room
  ASSERT_EQ(fits.size(), 258u);
  struct {
    std::wstring path;
    std::vector<uint8_t> bytes;
    std::wstring after;
    int result;
  } cases[] = {
      {L"\\cap1.ts", std::vector<uint8_t>(188, 0x47), L"\\cap1.ts", 1},
      {L"\\cap2.ts", std::vector<uint8_t>(100, 0x11), L"\\cap2.ts", 1},
      {L"\\cap3.ts", std::vector<uint8_t>(188, 0x11), L"\\cap3.mp2", 1},
      {L"\\c.ts", std::vector<uint8_t>(188, 0x11), L"\\c.mp2", 1},
      {L"\\.ts", std::vector<uint8_t>(188, 0x11), L"\\.ts", 1},  // too short to have a name to keep
      {fits, std::vector<uint8_t>(188, 0x11), fitsAfter, 1},
      {tooLong, std::vector<uint8_t>(188, 0x11), tooLong, 0},
  };
  for (auto& c : cases) {
    DeleteFile(c.after.c_str());  // from an earlier run
    WriteBytes(c.path.c_str(), c.bytes);
    EXPECT_EQ(libnx3420_check_capture_file(c.path.c_str()), c.result) << c.path.size();
    EXPECT_NE(GetFileAttributes(c.after.c_str()), INVALID_FILE_ATTRIBUTES) << c.after.size();
  }
}

// Another program loaded the driver before the player: the player finds
// that registration through the open device, takes it down and registers
// the driver afresh, and its own release then removes the device.
TEST_F(DriverInterface, DriverAnotherProgramLoadedIsLoadedAfresh) {
  libnx3420_release();
  HANDLE other = RegisterDevice(L"NXI", 1, NX_DRIVER_DLL, 0);
  ASSERT_NE(other, nullptr);
  HANDLE otherOpen = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(otherOpen, INVALID_HANDLE_VALUE);
  int opens = tuner.counters().opens;
  ASSERT_EQ(libnx3420_init(), 1);
  EXPECT_EQ(tuner.counters().opens - opens, 2);  // the look at the old driver, then the new one
  EXPECT_FALSE(DeregisterDevice(other));         // already taken down
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  // The other program's open handle still reaches its own driver.
  NxRfInfo rf{};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(otherOpen, IOCTL_NX_GET_RF_INFO, nullptr, 0, &rf, sizeof(rf), &n, nullptr));
  CloseHandle(otherOpen);
  EXPECT_EQ(libnx3420_get_rf_info(&rf, sizeof(rf)), 1);
  libnx3420_release();
  HANDLE h = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

}  // namespace
