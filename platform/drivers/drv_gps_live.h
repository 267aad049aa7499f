// Live changes to the emulated GPS receiver, made by the terminal's control
// tool while programs read "COM2:" (pl_gps_control in pl_terminal_devices.h).
// The change lives in "<root>/run/gps.ctl", one line:
//   fix LAT LON SPEED COURSE   a fix there (degrees, knots, degrees)
//   nofix                      the receiver sees no satellites
//   replay <host path>         an NMEA file from its start, then over again
// Each open receiver looks at the file at each read and follows the newest
// line; with no file it sends what config/gps chooses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace drv {

// One live change as the control file holds it.
struct GpsLiveChange {
  enum class Mode { kNone, kFix, kNoFix, kReplay };
  Mode mode = Mode::kNone;
  double lat = 0, lon = 0, speed = 0, course = 0;  // a fix: degrees, knots, degrees
  std::string path;                                // a replay: the NMEA file
};

// Parses one control line. kNone for a line it does not understand, or for
// a fix out of range (latitude -90..90, longitude -180..180, speed 0..999,
// course 0..360).
GpsLiveChange gps_live_parse(const std::string& line);

// The NMEA text (RMC then GGA, each "$...*CS\r\n") of one epoch of a fix or
// no-fix change at a UTC time; "" for other changes.
std::string gps_live_epoch_text(const GpsLiveChange& change, std::time_t utc);

class GpsLive {
 public:
  // While a live change holds: appends the NMEA text that the receiver has
  // sent by now (one epoch per intervalMs of terminal time since the change)
  // to pending and returns true. False when no change holds.
  bool Fill(std::string* pending, uint64_t intervalMs);

 private:
  void Reload(const std::string& line);

  ino_t inode_ = 0;
  long long mtimeNs_ = -1;
  off_t size_ = -1;
  GpsLiveChange change_;
  std::vector<std::string> epochs_;  // a replay's
  uint64_t start_ = 0;
  uint64_t given_ = 0;
};

// NMEA text of a file split into epochs: an epoch starts at each RMC
// sentence; lines not starting with '$' are skipped. Each line ends "\r\n".
std::vector<std::string> gps_epochs_of_file(const std::string& path);

}  // namespace drv
