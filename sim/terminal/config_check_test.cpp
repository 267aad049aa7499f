// The boot's check of the device configuration: each damaged file is named
// with its line and value, over-long lines are refused by their length, and
// sound files pass.
#include "config_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pl_platform.h"

namespace {

struct File {
  const char* name;  // under config/
  std::string text;
};

// The files given, and a sound config/serial unless one is given.
std::string check_with(const std::vector<File>& files) {
  std::string dir = pl_root_dir() + "/config";
  EXPECT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  std::ofstream(dir + "/serial") << "COM7:   run/modem.tty\n";
  for (const File& f : files) {
    if (std::string(f.name) == "serial" && f.text == "<missing>")
      std::remove((dir + "/serial").c_str());
    else
      std::ofstream(dir + "/" + f.name, std::ios::binary) << f.text;
  }
  return term::config_check();
}

const char kGoodNmea[] =
    "$GPRMC,031200.00,V,,,,,,,171226,,,N*7C\r\n$GPGGA,031200.00,,,,,0,00,99.9,,,,,,*5F\r\n$GPRMC,1\r\n";

TEST(ConfigCheck, SoundFilesPass) {
  EXPECT_EQ(check_with({
                {"serial", "COM1: /dev/pts/3\n# a comment\nCOM7:   run/modem.tty\n"},
                {"programs", "\\ResidentFlash\\Programs\\Agent.exe = Agent\n"},
                {"gps", "interval_ms=1000\nreplay=config/drive.nmea\n"},
                {"drive.nmea", kGoodNmea},
                {"platform.ini", "; the clock\ntime_scale=10\ndebug_stderr=1\n"},
                {"datacall", "drop 500 step 100\n"},
                {"tuner.scenario", "tuners 1\nensemble 184736|MBC\nservice MY MBC|0|0x2222|544|0\n"},
            }),
            "");
  EXPECT_EQ(check_with({{"datacall", "busy\n"}}), "");
  // Without the modem simulator, the modem's port is the user's to map.
  EXPECT_EQ(check_with({{"terminal", "modem_sim=0\n"}, {"serial", "<missing>"}}), "");
  EXPECT_EQ(check_with({{"terminal", "modem_sim=0\n"}, {"serial", "COM7: /dev/ttyUSB0\n"}}), "");
  EXPECT_EQ(check_with({{"gps.nmea", kGoodNmea}}), "");
}

TEST(ConfigCheck, DamagedFilesAreNamedWithLineAndValue) {
  const std::string longLine(50 * 1024, 'a');
  const struct {
    std::vector<File> files;
    std::string said;  // after "<root>/config/"
  } cases[] = {
      // Over-long lines, in a file of each form: refused by their length.
      {{{"serial", "COM1: /dev/pts/3\n" + longLine + "\n"}}, "serial:2: a line of 51200 bytes: expected at most 4096"},
      {{{"programs", "\\A.exe=" + longLine}}, "programs:1: a line of 51207 bytes"},
      {{{"gps", "interval_ms=" + longLine + "\n"}}, "gps:1: a line of 51212 bytes"},
      {{{"platform.ini", "time_scale=1\n" + longLine}}, "platform.ini:2: a line of 51200 bytes"},
      {{{"gps.nmea", "$" + longLine}}, "gps.nmea:1: a line of 51201 bytes"},
      {{{"datacall", longLine}}, "datacall:1: a line of 51200 bytes"},
      {{{"tuner.scenario", "tuners 1\n" + longLine}}, "tuner.scenario:2: a line of 51200 bytes"},
      // Values out of range or not understood.
      {{{"platform.ini", "; clock\ntime_scale=1e23\n"}}, "platform.ini:2: time_scale=1e23: expected"},
      {{{"platform.ini", "time_scale=-3\n"}}, "platform.ini:1: time_scale=-3: expected"},
      {{{"platform.ini", "time_scale=nan\n"}}, "platform.ini:1: time_scale=nan: expected"},
      {{{"platform.ini", "[section]\n"}}, "platform.ini:1: expected \"key=value\""},
      {{{"datacall", "connect\ndial 5\n"}}, "datacall:2: dial: expected"},
      {{{"datacall", "step\n"}}, "datacall:1: step: expected"},
      {{{"datacall", "drop 99999999999\n"}}, "datacall:1: drop: expected"},
      {{{"gps.nmea", "$GPRMC,031200.00,V,,,,,,,171226,,,N*7C\r\n$GPRMC,1*00\r\n"}},
       "gps.nmea:2: $GPRMC,1*00: expected an NMEA sentence"},
      {{{"gps", "replay=config/drive.nmea\n"}, {"drive.nmea", std::string("$GP\x01\xff,1\r\n", 9)}},
       "drive.nmea:1: $GP??,1: expected an NMEA sentence"},
      {{{"gps.nmea", "GPRMC,1\n"}}, "gps.nmea:1: GPRMC,1: expected an NMEA sentence"},
      {{{"tuner.scenario", "tuners 1\n# two\nensemble abc|MBC\n"}}, "tuner.scenario:3: ensemble abc|MBC: "},
      {{{"tuner.scenario", "rf 30|0|0|0\nwarp 9\n"}}, "tuner.scenario:2: warp 9: "},
      // The forms the checks had before.
      {{{"serial", "COM7 missing-colon\n"}}, "serial:1: expected"},
      {{{"programs", "Agent.exe=Agent\n"}}, "programs:1: expected"},
      {{{"terminal", "programs=maybe\n"}}, "terminal:1: programs=maybe: expected 0 or 1"},
      // The modem's port, with the modem simulator on: missing, empty,
      // without COM7: or mapped elsewhere.
      {{{"serial", "<missing>"}}, "serial: missing: expected the line \"COM7:   run/modem.tty\""},
      {{{"serial", ""}}, "serial: no COM7: line: expected the line \"COM7:   run/modem.tty\""},
      {{{"serial", "# port  host path\nCOM1: /dev/pts/3\n"}}, "serial: no COM7: line"},
      {{{"serial", "COM1: /dev/pts/3\nCOM7: run/modem.ttx\n"}}, "serial:2: COM7: run/modem.ttx: expected the line"},
  };
  for (const auto& c : cases) {
    std::string said = check_with(c.files);
    SCOPED_TRACE(c.said);
    EXPECT_EQ(said.rfind(pl_root_dir() + "/config/" + c.said, 0), 0u) << said;
    EXPECT_LT(said.size(), 400u) << "the message quotes the value shortly";
  }
}

}  // namespace
