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
  if (minutes >= 59.99995) {
    ++whole;
    minutes = 0;
  }
  char buf[32];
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
    bool rmc = line.size() > 6 && line.compare(3, 3, "RMC") == 0;
    if (epochs.empty() || rmc) epochs.emplace_back();
    epochs.back() += line + "\r\n";
  }
  return epochs;
}

void GpsLive::Reload(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  mode_ = Mode::kNone;
  epochs_.clear();
  if (verb == "fix" && (in >> lat_ >> lon_ >> speed_ >> course_)) {
    mode_ = Mode::kFix;
  } else if (verb == "nofix") {
    mode_ = Mode::kNoFix;
  } else if (verb == "replay") {
    std::string path;
    std::getline(in >> std::ws, path);
    epochs_ = gps_epochs_of_file(path);
    if (!epochs_.empty()) mode_ = Mode::kReplay;
  }
  if (mode_ == Mode::kNone && !line.empty()) log_line("devices", "gps: live change not understood: " + line);
  start_ = pl_clock_now_ms();
  given_ = 0;
}

std::string GpsLive::Epoch(uint64_t n) const {
  if (mode_ == Mode::kReplay) return epochs_[n % epochs_.size()];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char when[32], date[32];
  std::snprintf(when, sizeof when, "%02d%02d%02d.00", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  if (mode_ == Mode::kNoFix)
    return sentence(std::string("GPRMC,") + when + ",V,,,,,,," + date + ",,,N") +
           sentence(std::string("GPGGA,") + when + ",,,,,0,00,99.9,,,,,,");
  std::string lat = angle(lat_, 2, 'N', 'S'), lon = angle(lon_, 3, 'E', 'W');
  char motion[48];
  std::snprintf(motion, sizeof motion, "%.1f,%.1f", speed_, course_);
  return sentence(std::string("GPRMC,") + when + ",A," + lat + "," + lon + "," + motion + "," + date + ",,,A") +
         sentence(std::string("GPGGA,") + when + "," + lat + "," + lon + ",1,08,0.9,38.5,M,18.4,M,,");
}

bool GpsLive::Fill(std::string* pending, uint64_t intervalMs) {
  struct stat st {};
  if (stat(control_path().c_str(), &st) != 0) {
    if (mode_ != Mode::kNone) Reload("");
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
  if (mode_ == Mode::kNone) return false;
  uint64_t due = (pl_clock_now_ms() - start_) / (intervalMs ? intervalMs : 1000) + 1;
  for (; given_ < due; ++given_) *pending += Epoch(given_);
  return true;
}

}  // namespace drv

bool pl_gps_control(const std::string& line) {
  std::string path = drv::control_path();
  if (line.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
  // Written whole under another name, then renamed: a reader never sees half.
  mkdir(pl_run_dir().c_str(), 0755);
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << line << "\n";
    if (!f.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}
