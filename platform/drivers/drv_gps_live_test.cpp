// Live changes to the GPS receiver, as the control tool makes them and the
// programs reading "COM2:" see them.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "drv_gps_live.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"

namespace {

// True when every line is "$body*CS\r\n" with the right checksum.
bool checksums_hold(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    // The shortest sentence, "$*CS", has four characters; requiring them keeps end - 3 from
    // reaching before this sentence.
    if (end == std::string::npos || text[at] != '$' || end < at + 4 || text[end - 3] != '*') return false;
    unsigned char x = 0;
    for (size_t i = at + 1; i < end - 3; ++i) x ^= static_cast<unsigned char>(text[i]);
    char want[3];
    std::snprintf(want, sizeof want, "%02X", x);
    if (text.compare(end - 2, 2, want) != 0) return false;
    at = end + 2;
  }
  // Empty text fails, so a read that returned nothing cannot pass as correct.
  return !text.empty();
}

class GpsLiveChanges : public ::testing::Test {
 protected:
  // The settings are written and the clock made manual before the device is opened, so epochs fall
  // due only when a test advances the clock.
  void SetUp() override {
    std::string cfg = pl_root_dir() + "/config";
    std::filesystem::create_directories(cfg);
    std::ofstream(cfg + "/gps.nmea") << "$GPRMC,1\r\n$GPGGA,1\r\n";
    std::ofstream(cfg + "/gps") << "replay=config/gps.nmea\ninterval_ms=1000\n";
    pl_clock_set_manual(true);
    gps = CreateFile(L"COM2:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(gps, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(gps);
    // Removes the control file so that a live change does not carry over into the next test.
    pl_gps_control("");
    pl_clock_set_manual(false);
  }
  std::string Read() {
    std::string buf(4096, '\0');
    DWORD n = 0;
    EXPECT_TRUE(DeviceIoControl(gps, 0x1B0080, nullptr, 0, buf.data(), 4096, &n, nullptr));
    return buf.substr(0, n);
  }
  HANDLE gps = INVALID_HANDLE_VALUE;
};

TEST_F(GpsLiveChanges, FixNoFixReplayAndBackToTheSetting) {
  EXPECT_EQ(Read(), "$GPRMC,1\r\n$GPGGA,1\r\n");
  ASSERT_TRUE(pl_gps_control("fix 37.5 -122.25 10.5 90"));
  std::string fix = Read();
  EXPECT_TRUE(checksums_hold(fix)) << fix;
  // 37.5 is 37 degrees 30 minutes north; -122.25 is 122 degrees 15 minutes, with the sign turned
  // into W.
  EXPECT_NE(fix.find(",A,3730.0000,N,12215.0000,W,10.5,90.0,"), std::string::npos) << fix;
  EXPECT_NE(fix.find("$GPGGA,"), std::string::npos) << fix;
  EXPECT_EQ(Read(), "");  // one epoch an interval
  // One full interval makes a second epoch due; checksums_hold also proves that it is not empty.
  pl_clock_advance(1000);
  EXPECT_TRUE(checksums_hold(Read()));

  // The clock is not advanced here: a new line restarts the count, so its first epoch is due
  // immediately.
  ASSERT_TRUE(pl_gps_control("nofix"));
  std::string none = Read();
  EXPECT_TRUE(checksums_hold(none)) << none;
  EXPECT_NE(none.find(",V,"), std::string::npos) << none;

  std::string file = pl_root_dir() + "/drive.nmea";
  // Two RMC sentences make two epochs, and the first read must stop before the second.
  std::ofstream(file) << "$GPRMC,7\r\n$GPGGA,7\r\n$GPRMC,8\r\n";
  ASSERT_TRUE(pl_gps_control("replay " + file));
  EXPECT_EQ(Read(), "$GPRMC,7\r\n$GPGGA,7\r\n");

  ASSERT_TRUE(pl_gps_control(""));
  pl_clock_advance(1000);
  // Comparing only the start leaves open how many epochs the setting has sent by now.
  EXPECT_EQ(Read().substr(0, 8), "$GPRMC,1");  // config/gps again
}

// Covers both inclusive ends of the ranges, values just past them, a huge and a non-numeric
// latitude, missing numbers, a replay without a path and unknown words.
TEST(GpsLiveParse, TakesOnlyChangesItCanSend) {
  using Mode = drv::GpsLiveChange::Mode;
  const struct {
    const char* line;
    Mode mode;
  } cases[] = {
      {"fix 37.5 127 0 0", Mode::kFix},
      {"fix -90 -180 999 360", Mode::kFix},
      {"nofix", Mode::kNoFix},
      {"replay /x.nmea", Mode::kReplay},
      {"fix 91 0 0 0", Mode::kNone},
      {"fix 0 181 0 0", Mode::kNone},
      {"fix 0 0 -1 0", Mode::kNone},
      {"fix 0 0 0 361", Mode::kNone},
      {"fix 1e308 0 0 0", Mode::kNone},
      {"fix nan 0 0 0", Mode::kNone},
      {"fix 37.5 127", Mode::kNone},
      {"replay", Mode::kNone},
      {"", Mode::kNone},
      {"lost", Mode::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(drv::gps_live_parse(c.line).mode, c.mode) << c.line;
}

}  // namespace
