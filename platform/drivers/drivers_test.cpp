// The emulated terminal's devices as the programs use them.
#include <windows.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "drv_state.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "pl_wave.h"

namespace {

// Exercises the emulated devices through the Win32 calls a program would make, while pl_ functions
// play the outside world: pin levels, ignition, the clock and the control tool's GPS fix. Results
// are checked at the handle and, for sound and UBX writes, in log files under the run directory.
// Tests that depend on time either scale the terminal clock, so that waits end sooner, or hold it
// and step it by hand, so that results are exact. Clock mode and pin levels are shared by the
// whole process, so the tests set them back when they finish.
constexpr DWORD kSetMask = 0x80001005, kWait = 0x80001002, kBootVersion = 0x80001009;

// A file that cannot be opened reads as an empty string, so a missing log or an ended thread shows
// up as text not found.
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream closes on return, so a driver opened next sees the whole text; binary mode keeps
// "\r\n" as given.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Access 0 is enough for tests that only send control codes; those that call ReadFile or WriteFile
// ask for it. A failed open gives INVALID_HANDLE_VALUE, not null.
HANDLE open_dev(const wchar_t* name, DWORD access = 0, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFile(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Sets the pin mask on the caller's thread and then waits on a second one, so the mask is in force
// before the constructor returns. The thread uses this object, and the future's destructor blocks
// until the thread ends: a test must raise an event or close the handle before the object goes.
// The future is declared last so that it is destroyed first, while tid still exists.
struct GpioWait {
  HANDLE h;
  // Stays 0 until the waiting thread runs; atomic because that thread writes it while the test
  // polls it.
  std::atomic<long> tid{0};
  // The second value holds the event bits after a success and the error code after a failure.
  std::future<std::pair<BOOL, DWORD>> result;
  explicit GpioWait(DWORD mask) {
    h = open_dev(L"PIO1:", GENERIC_READ);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD out = 0, got = 0;
    EXPECT_TRUE(DeviceIoControl(h, kSetMask, &mask, 4, &out, 4, &got, nullptr));
    result = std::async(std::launch::async, [this] {
      tid = syscall(SYS_gettid);
      DWORD bits = 0, got = 0;
      BOOL ok = DeviceIoControl(h, kWait, nullptr, 0, &bits, 4, &got, nullptr);
      // The last error belongs to the thread that made the call, so it has to be read here and not
      // by the test.
      return std::make_pair(ok, ok ? bits : GetLastError());
    });
  }
};

TEST(Gpio, WaitReturnsTheEventOfAWatchedPin) {
  // Starts the pin high, so that setting it to 0 below is a real change.
  pl_gpio_set_level(2, 1);
  GpioWait w(0x7C);
  pl_gpio_set_level(31, 0);  // not watched: the wait goes on
  ASSERT_TRUE(pl_gpio_set_level(2, 0));
  auto [ok, bits] = w.result.get();
  EXPECT_TRUE(ok);
  // Event bits are not pin numbers: pin 2 going low arrives as 0x20 (bit 5), not as 1 << 2 = 0x04.
  EXPECT_EQ(bits, 0x20u);
  BYTE pin = 2;
  DWORD got = 0;
  // The same byte carries the pin number in and the level out.
  ASSERT_TRUE(ReadFile(w.h, &pin, 1, &got, nullptr));
  EXPECT_EQ(pin, 0);  // pressed: level 0
  CloseHandle(w.h);
  pl_gpio_set_level(2, 1);
  pl_gpio_set_level(31, 1);
}

// True once the waiting thread sleeps in the driver on the pin-event word
// (its system call, as /proc shows it, is a futex wait on that word); a
// close before that would find the handle gone, not a wait to end.
bool BlockedInTheDriver(const GpioWait& w) {
  char want[64];
  // The kernel prints the call number in decimal, then the arguments in hex, the futex word first.
  // The closing space makes the address match whole, not just as the start of a longer one.
  std::snprintf(want, sizeof want, "%d 0x%lx ", static_cast<int>(SYS_futex),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&drv::term_state()->pinSeq)));
  // Polls in real time, at least 60 seconds in all, so a slow machine only delays the answer. A
  // thread that is still running shows no call number and does not match.
  for (int i = 0; i < 60000; ++i) {
    if (long tid = w.tid.load())
      if (read_all("/proc/self/task/" + std::to_string(tid) + "/syscall").rfind(want, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(Gpio, CloseEndsABlockedWait) {
  GpioWait w(0x7C);
  ASSERT_TRUE(BlockedInTheDriver(w));
  CloseHandle(w.h);
  // Returns only once the wait has ended, so a close that failed to wake the driver would hang
  // here.
  auto [ok, error] = w.result.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST(Gpio, PinsReadWriteAndBootVersion) {
  HANDLE h = open_dev(L"PIO1:", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The low seven bits name the pin and 0x80 is the level: 12 drives pin 12 low, 12 | 0x80 = 0x8C
  // drives it high.
  BYTE w = 12;  // pin 12 low
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, &w, 1, &n, nullptr));
  // Each byte is a pin number that the read replaces with that pin's level. Pin 13 was not written
  // and shows its resting level, 1.
  BYTE pins[2] = {12, 13};
  ASSERT_TRUE(ReadFile(h, pins, 2, &n, nullptr));
  EXPECT_EQ(pins[0], 0);
  EXPECT_EQ(pins[1], 1);
  w = 12 | 0x80;
  ASSERT_TRUE(WriteFile(h, &w, 1, &n, nullptr));
  EXPECT_EQ(pl_gpio_level(12), 1);

  char version[96];
  ASSERT_TRUE(DeviceIoControl(h, kBootVersion, nullptr, 0, version, 96, &n, nullptr));
  EXPECT_GT(std::strlen(version), 0u);
  EXPECT_FALSE(DeviceIoControl(h, kBootVersion, nullptr, 0, version, 10, &n, nullptr));
  CloseHandle(h);
}

TEST(Devices, UnknownCodesAndNamesAreRefused) {
  for (const wchar_t* name : {L"PIO1:", L"BKL1:", L"CAM1:", L"STM1:", L"COM2:"}) {
    HANDLE h = open_dev(name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD n = 0;
    // Cleared so that the code checked below can only come from this call.
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << name;
    CloseHandle(h);
  }
  EXPECT_EQ(open_dev(L"XYZ1:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Devices, BacklightKeepsItsLevelAcrossHandles) {
  HANDLE h = open_dev(L"BKL1:");
  DWORD v = (7 + 1) * 2, n = 0;
  ASSERT_TRUE(DeviceIoControl(h, 0x80001100, &v, 0, nullptr, 0, &n, nullptr));  // length 0, as the Launcher sends it
  CloseHandle(h);
  h = open_dev(L"BKL1:");
  BYTE b = 0;
  ASSERT_TRUE(DeviceIoControl(h, 0x80001101, nullptr, 0, &b, 1, &n, nullptr));
  // Level 7 is sent as (7 + 1) * 2 = 16, and (16 >> 1) - 1 gives 7 back. The mask turns the -1 of
  // a zero byte into 255.
  EXPECT_EQ(((b >> 1) - 1) & 0xFF, 7);
  CloseHandle(h);
}

TEST(Devices, PowerControllerCodes) {
  HANDLE h = open_dev(L"STM1:", 0, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 7 is neither ignition state, so a call that succeeds without writing acc cannot pass.
  DWORD n = 0, acc = 7;
  pl_ignition_set(false);
  ASSERT_TRUE(DeviceIoControl(h, 0x80001001, nullptr, 0, &acc, 4, &n, nullptr));
  EXPECT_EQ(acc, 0u);
  pl_ignition_set(true);
  ASSERT_TRUE(DeviceIoControl(h, 0x80001001, nullptr, 0, &acc, 4, &n, nullptr));
  EXPECT_EQ(acc, 1u);
  char version[128];
  ASSERT_TRUE(DeviceIoControl(h, 0x80001000, nullptr, 0, version, 128, &n, nullptr));
  // The returned count leaves out the terminator, which the driver must still write for strlen to
  // work.
  EXPECT_EQ(n, std::strlen(version));
  DWORD reg = (0x12 << 16) | 0x34;
  EXPECT_TRUE(DeviceIoControl(h, 0x8000100B, &reg, 4, nullptr, 0, &n, nullptr));
  BYTE antenna = 1;
  EXPECT_TRUE(DeviceIoControl(h, 0x8000100A, &antenna, 1, nullptr, 0, &n, nullptr));
  EXPECT_FALSE(DeviceIoControl(h, 0x8000100B, nullptr, 0, nullptr, 0, &n, nullptr));  // input missing

  // Drops any request left from before, so the "off" below comes from this control code. Taking a
  // request also clears it, hence the empty second answer.
  pl_power_take_request();
  EXPECT_TRUE(DeviceIoControl(h, 0x80001005, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(pl_power_take_request(), "off");
  EXPECT_EQ(pl_power_take_request(), "");
  CloseHandle(h);
}

TEST(Devices, PowerControllerUartEchoesAndCloseWakesTheReader) {
  HANDLE h = open_dev(L"STM1:", GENERIC_READ | GENERIC_WRITE, 2);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "ping", 4, &n, nullptr));
  char buf[16] = {0};
  // Asks for 16 bytes and must return with the 4 that are there instead of waiting for a full
  // buffer.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ping");
  // The echo has been consumed, so this read has nothing to return and blocks until the close.
  auto reader = std::async(std::launch::async, [h] {
    char b[4];
    DWORD got = 0;
    return ReadFile(h, b, sizeof b, &got, nullptr);
  });
  // Gives the reader time to block inside ReadFile before the handle closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CloseHandle(h);
  EXPECT_FALSE(reader.get());
}

// The driver reads its settings and the replay file when COM2: is opened, so both are written
// before a test opens it. With the clock held, the number of epochs due depends on the test's
// steps alone.
class Gps : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string cfg = pl_root_dir() + "/config";
    CreateDirectory(L"\\Temp", nullptr);
    std::system(("mkdir -p " + cfg).c_str());
    // Five sentences but three epochs, since each RMC starts one; the third has no GGA.
    write_file(cfg + "/gps.nmea", "$GPRMC,1\r\n$GPGGA,1\r\n$GPRMC,2\r\n$GPGGA,2\r\n$GPRMC,3\r\n");
    write_file(cfg + "/gps", "replay=config/gps.nmea\ninterval_ms=1000\n");
    pl_clock_set_manual(true);
  }
  void TearDown() override {
    pl_clock_set_manual(false);
    // Without its setting file a later open of COM2: falls back to the defaults.
    std::remove((pl_root_dir() + "/config/gps").c_str());
  }
  // No data is a success with a count of 0, which gives an empty string. The driver adds no
  // terminator, so the count alone sets the length; size must not be 0, which the driver refuses.
  std::string read_nmea(HANDLE h, DWORD size = 1024) {
    std::string buf(size, '\0');
    DWORD n = 0;
    EXPECT_TRUE(DeviceIoControl(h, 0x1B0080, nullptr, 0, buf.data(), size, &n, nullptr));
    return buf.substr(0, n);
  }
};

TEST_F(Gps, ReplayFeedsOneEpochPerIntervalAndNothingTwice) {
  HANDLE h = open_dev(L"COM2:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Epochs due are elapsed / interval + 1, so one is ready at the moment of opening; the second
  // read finds the count unchanged.
  EXPECT_EQ(read_nmea(h), "$GPRMC,1\r\n$GPGGA,1\r\n");
  EXPECT_EQ(read_nmea(h), "");
  pl_clock_advance(1000);
  EXPECT_EQ(read_nmea(h, 8), "$GPRMC,2");  // a short buffer keeps the rest
  EXPECT_EQ(read_nmea(h), "\r\n$GPGGA,2\r\n");
  // At 3000 ms, 3000 / 1000 + 1 = 4 epochs are due and 2 were given. Indexes 2 and 3 % 3 = 0
  // follow, so the third epoch is joined by the first.
  pl_clock_advance(2000);
  EXPECT_EQ(read_nmea(h), "$GPRMC,3\r\n$GPRMC,1\r\n$GPGGA,1\r\n");  // then from the start again
  CloseHandle(h);
}

TEST_F(Gps, LiveFeedIsReadAsItArrives) {
  std::string feed = pl_root_dir() + "/config/live.nmea";
  write_file(feed, "$GPRMC,9\r\n");
  // Replaces the fixture's settings; a "live" entry makes the driver skip the replay file.
  write_file(pl_root_dir() + "/config/gps", "live=" + feed + "\n");
  HANDLE h = open_dev(L"COM2:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_nmea(h), "$GPRMC,9\r\n");
  // The end of the file is not the end of the feed: the descriptor keeps its place and later reads
  // find what was appended.
  EXPECT_EQ(read_nmea(h), "");
  // The temporary stream is destroyed at the end of the statement, which flushes the text before
  // the next read.
  std::ofstream(feed, std::ios::app) << "$GPGGA,9\r\n";
  EXPECT_EQ(read_nmea(h), "$GPGGA,9\r\n");
  CloseHandle(h);
}

TEST_F(Gps, UbxWritesAreRecorded) {
  HANDLE h = open_dev(L"COM2:");
  // CFG-RATE, 1 Hz: B5 62 06 08 06 00 E8 03 01 00 01 00 01 39
  const BYTE rate[] = {0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x39};
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(h, 0x1B0084, const_cast<BYTE*>(rate), sizeof rate, nullptr, 0, &n, nullptr));
  // The length field is right (0 + 8 bytes), so only the checksum fails: 06 08 00 00 sums to 0E
  // 30, not 00 00.
  const BYTE bad[] = {0xB5, 0x62, 0x06, 0x08, 0x00, 0x00, 0x00, 0x00};
  // A malformed message is still accepted and logged; only missing input is refused.
  ASSERT_TRUE(DeviceIoControl(h, 0x1B0084, const_cast<BYTE*>(bad), sizeof bad, nullptr, 0, &n, nullptr));
  EXPECT_FALSE(DeviceIoControl(h, 0x1B0084, nullptr, 0, nullptr, 0, &n, nullptr));
  CloseHandle(h);
  std::string log = read_all(pl_run_dir() + "/log/gps_ubx.log");
  EXPECT_NE(log.find("UBX B5 62 06 08 06 00 E8 03 01 00 01 00 01 39\n"), std::string::npos) << log;
  EXPECT_NE(log.find("UBX (malformed) B5 62 06 08 00 00 00 00\n"), std::string::npos) << log;
}

// A restart (CFG-RST) loses the fix for the time its kind takes: cold (all
// battery-backed data cleared), warm (some) and hot (none), for the replayed
// receiver and for one the control tool holds at a fix.
TEST_F(Gps, RestartLosesTheFixForTheTimeOfItsKind) {
  write_file(pl_root_dir() + "/config/gps.nmea",
             "$GPRMC,010203.00,A,3733.9,N,12658.6,E,0.5,90.0,171226,,,A*6A\r\n"
             "$GPGGA,010203.00,3733.9,N,12658.6,E,1,08,0.9,38.0,M,18.0,M,,*41\r\n"
             "$GPGSA,A,3,01,02,03,04,,,,,,,,,1.5,0.9,1.2*3C\r\n"
             "$GPGSV,1,1,04,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45*75\r\n"
             "$GPVTG,90.0,T,,M,0.5,N,0.9,K,A*2E\r\n");
  write_file(pl_root_dir() + "/config/gps",
             "replay=config/gps.nmea\ninterval_ms=1000\ncold_start_ms=5000\nwarm_start_ms=3000\nhot_start_ms=2000\n");
  // The first four sentences lose their fix data and get new checksums, while RMC keeps its time
  // and date. VTG passes through unchanged.
  const std::string noFix =
      "$GPRMC,010203.00,V,,,,,,,171226,,,A*73\r\n"
      "$GPGGA,010203.00,,,,,0,00,,,,,,,*48\r\n"
      "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n"
      "$GPGSV,1,1,00*79\r\n"
      "$GPVTG,90.0,T,,M,0.5,N,0.9,K,A*2E\r\n";
  struct Case {
    const char* name;
    // The mask is low byte first: FF FF clears everything (cold), 01 00 some (warm), 00 00 nothing
    // (hot). The sums must be right, or the driver logs the message as malformed and does not
    // restart; the hot message, for one, sums to 10 68.
    BYTE mask0, mask1, sum0, sum1;  // navBbrMask and the checksum
    int seconds;                    // to the first fix
    bool control;                   // the control tool holds a fix
  } cases[] = {
      {"cold", 0xFF, 0xFF, 0x0E, 0x61, 5, false},
      {"warm", 0x01, 0x00, 0x11, 0x6C, 3, false},
      {"hot", 0x00, 0x00, 0x10, 0x68, 2, false},
      {"cold, control tool fix", 0xFF, 0xFF, 0x0E, 0x61, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pl_gps_control(c.control ? "fix 37.5 127.0 0 0" : ""));
    HANDLE h = open_dev(L"COM2:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string fix = read_nmea(h);
    // The control tool's 37.5 degrees appear in NMEA as 37 degrees 30 minutes, 3730.0000.
    ASSERT_NE(fix.find(c.control ? ",A,3730.0000,N" : ",A,3733.9"), std::string::npos) << fix;
    const BYTE rst[] = {0xB5, 0x62, 0x06, 0x04, 0x04, 0x00, c.mask0, c.mask1, 0x02, 0x00, c.sum0, c.sum1};
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(h, 0x1B0084, const_cast<BYTE*>(rst), sizeof rst, nullptr, 0, &n, nullptr));
    // Stops one second short of the fix: a cold start at 5000 ms is still searching at 1 to 4
    // seconds. The read in each step matters, because the driver judges all epochs due by the
    // clock at the time of the read, not by when each fell due.
    for (int s = 1; s < c.seconds; ++s) {
      pl_clock_advance(1000);
      std::string text = read_nmea(h);
      if (c.control) {
        EXPECT_NE(text.find("$GPRMC,"), std::string::npos) << s;
        EXPECT_EQ(text.find(",A,"), std::string::npos) << s << " " << text;
      } else {
        EXPECT_EQ(text, noFix) << s;
      }
    }
    pl_clock_advance(1000);
    std::string text = read_nmea(h);
    EXPECT_NE(text.find(c.control ? ",A,3730.0000,N" : ",A,3733.9"), std::string::npos) << text;  // the fix is back
    CloseHandle(h);
  }
  pl_gps_control("");
}

TEST(Wave, VolumeIsKeptByTheTerminal) {
  // The low word is the left channel and the high word the right, so both get 0xE1E1. The null
  // handle means no output has to be open.
  ASSERT_EQ(waveOutSetVolume(nullptr, 0xE1E1E1E1), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  DWORD v = 0;
  ASSERT_EQ(waveOutGetVolume(nullptr, &v), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(v, 0xE1E1E1E1u);
}

// The fmt chunk's fields of a WAV file.
struct WavFormat {
  // Tests fill these by position, so the order matters. A PCM header agrees with itself when block
  // = channels * bits / 8 and byteRate = rate * block.
  DWORD tag = 1, channels = 1, rate = 8000, byteRate = 8000, block = 1, bits = 8;
};

// A WAV file of ms milliseconds, 8 kHz 8-bit mono unless the format says else.
void write_wav(const std::string& hostPath, DWORD ms, const WavFormat& w = WavFormat()) {
  // Always 8 bytes per millisecond, whatever the format: 1000 ms at a byte rate of 32000 makes
  // 8000 bytes, which play for 250 ms.
  DWORD data = 8 * ms;
  std::string f = "RIFF";
  // Appends the low n bytes of v, lowest first: 8000 (0x1F40) in two bytes is 40 1F.
  auto le = [&f](DWORD v, int n) {
    for (int i = 0; i < n; ++i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The RIFF size counts what follows it: 4 for "WAVE", 8 + 16 for the fmt chunk and 8 for the
  // data header, 36 in all, plus the samples.
  le(36 + data, 4);
  f += "WAVEfmt ";
  le(16, 4);
  le(w.tag, 2), le(w.channels, 2), le(w.rate, 4), le(w.byteRate, 4), le(w.block, 2), le(w.bits, 2);
  f += "data";
  le(data, 4);
  // 0x80 is the midpoint of unsigned 8-bit samples, so this is silence.
  f += std::string(data, '\x80');
  write_file(hostPath, f);
}

TEST(Wave, PlaySoundReadsTheFileAndLogsThePlay) {
  pl_clock_set_scale(50);
  CreateDirectory(L"\\Temp", nullptr);
  std::string host;
  // The file is written through its host path, while PlaySound is given the terminal's path.
  ASSERT_TRUE(pl_map_path(L"\\Temp\\click.wav", &host));
  write_wav(host, 250);
  EXPECT_TRUE(PlaySound(L"\\Temp\\click.wav", nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_FALSE(PlaySound(L"\\Temp\\none.wav", nullptr, SND_FILENAME | SND_SYNC));
  // Starts like a WAV file but has no fmt or data chunk, so even an asynchronous play must fail in
  // the call itself.
  write_file(host, "RIFF0000WAVEjunk");
  EXPECT_FALSE(PlaySound(L"\\Temp\\click.wav", nullptr, SND_FILENAME | SND_ASYNC));
  std::string log = read_all(pl_run_dir() + "/log/sound.log");
  EXPECT_NE(log.find("play \\Temp\\click.wav 250 ms sync"), std::string::npos) << log;
  EXPECT_NE(log.find("play \\Temp\\none.wav failed"), std::string::npos) << log;
  pl_clock_set_scale(1);
}

// A header whose fields disagree (a byte rate of 1 would make a second of
// sound play for hours and hold a synchronous caller as long) is refused at
// once; the same sound with a true header plays.
TEST(Wave, PlaySoundRefusesAHeaderThatDisagreesWithItself) {
  pl_clock_set_manual(true);  // a refused play must not wait on the clock at all
  CreateDirectory(L"\\Temp", nullptr);
  std::string host;
  ASSERT_TRUE(pl_map_path(L"\\Temp\\lie.wav", &host));
  // Some rows break a relation between fields, such as a byte rate of 16000 against 8000 * 1.
  // "sample rate 1" and "not PCM" have figures that agree, which leaves the rate and the tag as
  // grounds for refusal.
  struct {
    const char* what;
    WavFormat format;
  } lies[] = {
      {"byte rate 1", {1, 1, 8000, 1, 1, 8}},
      {"sample rate 1", {1, 1, 1, 1, 1, 8}},
      {"byte rate of a faster sound", {1, 1, 8000, 16000, 1, 8}},
      {"block size 0", {1, 1, 8000, 8000, 0, 8}},
      {"no channels", {1, 0, 8000, 8000, 1, 8}},
      {"12-bit samples", {1, 1, 8000, 12000, 1, 12}},
      {"not PCM", {3, 1, 8000, 32000, 4, 32}},
  };
  for (auto& c : lies) {
    write_wav(host, 1000, c.format);
    EXPECT_FALSE(PlaySound(L"\\Temp\\lie.wav", nullptr, SND_FILENAME | SND_SYNC)) << c.what;
  }
  // Two 16-bit channels make a block of 4 and 8000 * 4 = 32000 bytes per second. Played
  // asynchronously, since a synchronous play would wait on the stopped clock.
  write_wav(host, 1000, WavFormat{1, 2, 8000, 32000, 4, 16});
  EXPECT_TRUE(PlaySound(L"\\Temp\\lie.wav", nullptr, SND_FILENAME | SND_ASYNC));
  pl_clock_set_manual(false);
}

TEST(Wave, InputFillsTheBufferAndSignalsTheEvent) {
  pl_clock_set_scale(50);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT), 0u);
  std::vector<char> buf(16000 / 2);  // half a second
  WAVEHDR h{};
  h.lpData = buf.data();
  h.dwBufferLength = static_cast<DWORD>(buf.size());
  // A header must be prepared before it is queued; the refusal must leave it usable for the calls
  // below.
  EXPECT_EQ(waveInAddBuffer(in, &h, sizeof h), static_cast<MMRESULT>(WAVERR_UNPREPARED));
  ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), 0u);
  ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), 0u);
  ASSERT_EQ(waveInStart(in), 0u);
  ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  // The vector starts out zeroed, so nonzero bytes can only come from the input.
  int nonzero = 0;
  for (char c : buf) nonzero += c != 0;
  EXPECT_GT(nonzero, 1000);  // a tone, not silence
  EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof h), 0u);
  EXPECT_EQ(waveInClose(in), 0u);
  // A closed handle must be recognised as such and refused.
  EXPECT_EQ(waveInClose(in), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  CloseHandle(done);
  pl_clock_set_scale(1);

  // The byte rate should be 8000 * 2 = 16000 for this format, so 9999 makes the open fail.
  WAVEFORMATEX bad{WAVE_FORMAT_PCM, 1, 8000, 9999, 2, 16, 0};
  EXPECT_EQ(waveInOpen(&in, 0, &bad, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(WAVERR_BADFORMAT));
}

TEST(Wave, InputHoldsWhatItsClockMadeDueHoweverLateItsThreadRuns) {
  // The clock stands still but for the test's steps, and the steps come
  // with no wait for the input's thread: what a buffer holds follows the
  // clock alone.
  pl_clock_set_manual(true);
  WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  // Auto-reset, so a successful wait uses up the signal: the check after the reset clears it, and
  // the later wait can only be met by the second buffer.
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT), 0u);
  std::vector<char> buf(16000);  // one second
  WAVEHDR h{};
  h.lpData = buf.data();
  h.dwBufferLength = static_cast<DWORD>(buf.size());
  // A reset 300 ms in keeps exactly the 300 ms the converter gave.
  ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), 0u);
  ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), 0u);
  ASSERT_EQ(waveInStart(in), 0u);
  pl_clock_advance(300);
  ASSERT_EQ(waveInReset(in), 0u);
  // 300 ms at 16000 bytes per second is 4800 bytes.
  EXPECT_EQ(h.dwBytesRecorded, 4800u);
  EXPECT_TRUE(h.dwFlags & WHDR_DONE);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);  // the reset returned the buffer
  // A whole second passing in one step fills the whole buffer.
  ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), 0u);
  // The reset stopped the input, so it has to be started again; the header is still prepared and
  // was only queued anew.
  ASSERT_EQ(waveInStart(in), 0u);
  pl_clock_advance(1000);
  // Terminal time has already passed; this waits in real time for the input's thread to catch up
  // and return the buffer.
  ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
  EXPECT_EQ(waveInUnprepareHeader(in, &h, sizeof h), 0u);
  EXPECT_EQ(waveInClose(in), 0u);
  CloseHandle(done);
  pl_clock_set_manual(false);
}

}  // namespace
