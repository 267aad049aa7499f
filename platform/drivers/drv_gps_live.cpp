/*
 * Keeps the GPS receiver's output in step with a control file that pl_gps_control writes or
 * removes. Each Fill stats that file; when it differs from the last look, Reload parses its line
 * and restarts the epoch count at the present clock. Fill then works out how many epochs are due
 * since that restart and appends the missing ones, built by gps_live_epoch_text or taken in
 * rotation from a replay's epochs. All of this progress is held per GpsLive object, so two objects
 * follow the same file independently.
 */
#include "drv_gps_live.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "drv_state.h"
#include "pl_platform.h"
#include "pl_replace.h"
#include "pl_terminal_devices.h"

namespace drv {
namespace {

std::string control_path() { return pl_run_dir() + "/gps.ctl"; }

// "$" body "*" checksum "\r\n": the checksum is the XOR of the body's bytes.
std::string sentence(const std::string& body) {
  unsigned char x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
  return "$" + body + tail;
}

// Degrees as NMEA's (d)ddmm.mmmm with its hemisphere letter.
std::string angle(double deg, int degreeDigits, char pos, char neg) {
  char hemisphere = deg < 0 ? neg : pos;
  deg = std::fabs(deg);
  int whole = static_cast<int>(deg);
  double minutes = (deg - whole) * 60.0;
  // Minutes that would print as 60.0000 carry into the degrees: 36.9999999 leaves 59.999994
  // minutes and becomes 37 degrees, 0 minutes.
  if (minutes >= 59.99995) {
    ++whole;
    minutes = 0;
  }
  char buf[32];
  // The width of 7 keeps a leading zero on the minutes: 5.5 prints as "05.5000".
  std::snprintf(buf, sizeof buf, "%0*d%07.4f,%c", degreeDigits, whole, minutes, hemisphere);
  return buf;
}

}  // namespace

std::vector<std::string> gps_epochs_of_file(const std::string& path) {
  std::vector<std::string> epochs;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] != '$') continue;
    // Skips "$" and two more characters, so the match does not depend on the talker: "$GPRMC" and
    // "$GNRMC" both start an epoch.
    bool rmc = line.size() > 6 && line.compare(3, 3, "RMC") == 0;
    // Sentences ahead of the first RMC get an epoch of their own, which also makes back() valid
    // below.
    if (epochs.empty() || rmc) epochs.emplace_back();
    epochs.back() += line + "\r\n";
  }
  return epochs;
}

GpsLiveChange gps_live_parse(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  GpsLiveChange c;
  using Mode = GpsLiveChange::Mode;
  auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (verb == "fix" && (in >> c.lat >> c.lon >> c.speed >> c.course)) {
    // A rejected fix leaves its numbers in c, so callers must go by mode alone.
    if (within(c.lat, -90, 90) && within(c.lon, -180, 180) && within(c.speed, 0, 999) && within(c.course, 0, 360))
      c.mode = Mode::kFix;
  } else if (verb == "nofix") {
    c.mode = Mode::kNoFix;
  } else if (verb == "replay") {
    // Takes the rest of the line, so a path may contain spaces.
    std::getline(in >> std::ws, c.path);
    if (!c.path.empty()) c.mode = Mode::kReplay;
  }
  return c;
}

std::string gps_live_epoch_text(const GpsLiveChange& c, std::time_t utc) {
  using Mode = GpsLiveChange::Mode;
  if (c.mode != Mode::kFix && c.mode != Mode::kNoFix) return "";
  std::tm tm{};
  gmtime_r(&utc, &tm);
  char when[32], date[32];
  std::snprintf(when, sizeof when, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  if (c.mode == Mode::kNoFix)
    return sentence(std::string("GPRMC,") + when + ",V,,,,,,," + date + ",,,N") +
           sentence(std::string("GPGGA,") + when + ",,,,,0,00,99.9,,,,,,");
  std::string lat = angle(c.lat, 2, 'N', 'S'), lon = angle(c.lon, 3, 'E', 'W');
  char motion[48];
  std::snprintf(motion, sizeof motion, "%.1f,%.1f", c.speed, c.course);
  return sentence(std::string("GPRMC,") + when + ",A," + lat + "," + lon + "," + motion + "," + date + ",,,A") +
         sentence(std::string("GPGGA,") + when + "," + lat + "," + lon + ",1,08,0.9,38.5,M,18.4,M,,");
}

void GpsLive::Reload(const std::string& line) {
  change_ = gps_live_parse(line);
  epochs_.clear();
  if (change_.mode == GpsLiveChange::Mode::kReplay) {
    epochs_ = gps_epochs_of_file(change_.path);
    // Fill takes an index modulo epochs_.size(), so a replay must never stay in force with no
    // epochs.
    if (epochs_.empty()) change_.mode = GpsLiveChange::Mode::kNone;
  }
  if (change_.mode == GpsLiveChange::Mode::kNone && !line.empty())
    log_line("devices", "gps: live change not understood: " + line);
  start_ = pl_clock_now_ms();
  given_ = 0;
}

bool GpsLive::Fill(std::string* pending, uint64_t intervalMs) {
  struct stat st {};
  if (stat(control_path().c_str(), &st) != 0) {
    // The empty line ends the change without a log entry.
    if (change_.mode != GpsLiveChange::Mode::kNone) Reload("");
    // No real file time matches -1, so a control file that reappears is read again.
    mtimeNs_ = -1;
    return false;
  }
  long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  if (st.st_ino != inode_ || mtime != mtimeNs_ || st.st_size != size_) {
    inode_ = st.st_ino;
    mtimeNs_ = mtime;
    size_ = st.st_size;
    std::ifstream f(control_path());
    std::string line;
    std::getline(f, line);
    Reload(line);
  }
  if (change_.mode == GpsLiveChange::Mode::kNone) return false;
  // The +1 makes the first epoch due at once: with 1000 ms, 0 to 999 ms elapsed gives 1 and 1000
  // ms gives 2. An interval of 0 counts as 1000.
  uint64_t due = (pl_clock_now_ms() - start_) / (intervalMs ? intervalMs : 1000) + 1;
  // Catches up after a pause: with one epoch given at the start and the next call 5000 ms after
  // it, due is 6 and five are appended.
  for (; given_ < due; ++given_)
    *pending += change_.mode == GpsLiveChange::Mode::kReplay ? epochs_[given_ % epochs_.size()]
                                                             : gps_live_epoch_text(change_, std::time(nullptr));
  return true;
}

}  // namespace drv

std::string pl_gps_control_line() {
  std::ifstream f(drv::control_path());
  std::string line;
  std::getline(f, line);
  return line;
}

bool pl_gps_control(const std::string& line) {
  std::string path = drv::control_path();
  // Removing a control file that is already gone counts as success.
  if (line.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  // Replaced whole: a reader never sees half.
  mkdir(pl_run_dir().c_str(), 0755);
  return pl_replace_file(path, line + "\n");
}
