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
#include <string>
#include <vector>

namespace drv {

class GpsLive {
 public:
  // While a live change holds: appends the NMEA text that the receiver has
  // sent by now (one epoch per intervalMs of terminal time since the change)
  // to pending and returns true. False when no change holds.
  bool Fill(std::string* pending, uint64_t intervalMs);

 private:
  enum class Mode { kNone, kFix, kNoFix, kReplay };
  void Reload(const std::string& line);
  std::string Epoch(uint64_t n) const;

  ino_t inode_ = 0;
  long long mtimeNs_ = -1;
  off_t size_ = -1;
  Mode mode_ = Mode::kNone;
  double lat_ = 0, lon_ = 0, speed_ = 0, course_ = 0;
  std::vector<std::string> epochs_;
  uint64_t start_ = 0;
  uint64_t given_ = 0;
};

// NMEA text of a file split into epochs: an epoch starts at each RMC
// sentence; lines not starting with '$' are skipped. Each line ends "\r\n".
std::vector<std::string> gps_epochs_of_file(const std::string& path);

}  // namespace drv
