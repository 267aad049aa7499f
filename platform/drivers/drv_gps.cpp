// "COM2:", the GPS receiver driver: UBX messages written to the receiver are
// recorded (run/log/gps_ubx.log, one hex line each); NMEA text comes from a
// replay file, one epoch per second of terminal time (an epoch starts at each
// RMC sentence, and the file starts over at its end), or from a live feed (a
// host file, FIFO or pty read as it fills). A UBX CFG-RST restarts the
// receiver: a cold start (all battery-backed data cleared), a warm start
// (some cleared) or a hot start (none) each takes its time before the first
// fix, in which the replayed or control-tool receiver sends its sentences as
// a receiver without a fix does (RMC status "V", no position, no satellites);
// then the feed goes on. A live host feed is sent as it comes. The device
// setting file config/gps chooses: "replay=<path>" (default config/gps.nmea),
// "live=<host path>", "interval_ms=<ms>" (default 1000), "cold_start_ms=<ms>"
// (default 30000), "warm_start_ms=<ms>" (default 15000), "hot_start_ms=<ms>"
// (default 2000).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "drv_drivers.h"
#include "drv_gps_live.h"
#include "drv_state.h"

namespace drv {
namespace {

constexpr DWORD kReadNmea = 0x1B0080;
constexpr DWORD kWriteUbx = 0x1B0084;
// What the receiver holds for a reader that falls behind; older text is lost
// as it would be in the receiver's buffer.
constexpr size_t kMaxPending = 16384;

// The restart kinds of CFG-RST by the battery-backed data they clear.
enum RestartKind { kRestartHot, kRestartWarm, kRestartCold, kRestartKinds };

struct GpsContext {
  std::mutex lock;
  uint64_t restartMs[kRestartKinds] = {2000, 15000, 30000};  // time to the first fix
  uint64_t noFixUntil = 0;                                   // terminal ms; a restart's search runs until then
  std::vector<std::string> epochs;                           // replay
  int live = -1;                                             // live feed
  uint64_t start = 0;
  uint64_t interval = 1000;
  uint64_t given = 0;  // epochs handed to the pending text so far
  std::string pending;
  GpsLive control;  // the control tool's live changes, which win while they hold
};

// One NMEA sentence as a receiver without a fix sends it: RMC status "V"
// and no position, GGA quality 0 with no satellites, GSA no fix, GSV no
// satellites in view; its checksum made anew. Other sentences stay.
std::string without_fix(const std::string& sentence) {
  size_t star = sentence.find('*');
  std::string body = sentence.substr(1, star == std::string::npos ? std::string::npos : star - 1);
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.pop_back();
  std::vector<std::string> f;
  for (size_t at = 0;;) {
    size_t comma = body.find(',', at);
    f.push_back(body.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::string type = f[0].size() >= 5 ? f[0].substr(f[0].size() - 3) : "";
  auto set = [&f](size_t i, const char* v) {
    if (i < f.size()) f[i] = v;
  };
  if (type == "RMC") {
    set(2, "V");
    for (size_t i : {3, 4, 5, 6, 7, 8}) set(i, "");
  } else if (type == "GGA") {
    for (size_t i : {2, 3, 4, 5, 8, 9, 10, 11, 12}) set(i, "");
    set(6, "0");
    set(7, "00");
  } else if (type == "GSA") {
    set(2, "1");
    for (size_t i = 3; i < f.size(); ++i) f[i] = "";
  } else if (type == "GSV") {
    f = {f[0], "1", "1", "00"};
  } else {
    return sentence;
  }
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
  uint8_t sum = 0;
  for (char ch : out) sum ^= static_cast<uint8_t>(ch);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + out + tail;
}

// An epoch's text (sentences ending "\r\n") as sent without a fix.
std::string epoch_without_fix(const std::string& epoch) {
  std::string out;
  for (size_t at = 0; at < epoch.size();) {
    size_t end = epoch.find("\r\n", at);
    end = end == std::string::npos ? epoch.size() : end + 2;
    out += without_fix(epoch.substr(at, end - at));
    at = end;
  }
  return out;
}

// Hands the text that the receiver has sent by now to the pending text.
void fill(GpsContext* c) {
  const bool searching = pl_clock_now_ms() < c->noFixUntil;
  std::string control;
  if (c->control.Fill(&control, c->interval)) {
    c->pending += searching ? epoch_without_fix(control) : control;
  } else if (c->live >= 0) {
    char buf[1024];
    ssize_t n;
    while ((n = read(c->live, buf, sizeof buf)) > 0) c->pending.append(buf, static_cast<size_t>(n));
  } else if (!c->epochs.empty()) {
    uint64_t due = (pl_clock_now_ms() - c->start) / c->interval + 1;
    for (; c->given < due; ++c->given) {
      const std::string& epoch = c->epochs[c->given % c->epochs.size()];
      c->pending += searching ? epoch_without_fix(epoch) : epoch;
    }
  }
  if (c->pending.size() > kMaxPending) c->pending.erase(0, c->pending.size() - kMaxPending);
}

DWORD take(GpsContext* c, void* out, DWORD size) {
  fill(c);
  DWORD n = static_cast<DWORD>(std::min<size_t>(size, c->pending.size()));
  std::memcpy(out, c->pending.data(), n);
  c->pending.erase(0, n);
  return n;
}

// Records one UBX write; true when it was a well-formed message.
bool record_ubx(const uint8_t* p, DWORD n) {
  // A UBX message: sync 0xB5 0x62, class, id, 16-bit length, payload, two
  // checksum bytes (8-bit Fletcher over class .. payload).
  bool ok = n >= 8 && p[0] == 0xB5 && p[1] == 0x62 && static_cast<DWORD>(p[4] | (p[5] << 8)) + 8 == n;
  if (ok) {
    uint8_t a = 0, b = 0;
    for (DWORD i = 2; i < n - 2; ++i) {
      a = static_cast<uint8_t>(a + p[i]);
      b = static_cast<uint8_t>(b + a);
    }
    ok = a == p[n - 2] && b == p[n - 1];
  }
  std::string line = ok ? "UBX" : "UBX (malformed)";
  char h[4];
  for (DWORD i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, " %02X", p[i]);
    line += h;
  }
  log_line("gps_ubx", line);
  return ok;
}

// The restart a well-formed CFG-RST (class 06, id 04) asks for by the
// battery-backed data it clears (navBbrMask): all of it a cold start, none a
// hot start, some a warm start. -1 for other messages.
int restart_kind(const uint8_t* p, DWORD n) {
  if (n < 12 || p[2] != 0x06 || p[3] != 0x04) return -1;
  const unsigned mask = p[6] | (p[7] << 8);
  return mask == 0xFFFF ? kRestartCold : mask == 0 ? kRestartHot : kRestartWarm;
}

class GpsDriver : public PlStreamDriver {
 public:
  void* Open(DWORD, DWORD) override {
    auto settings = read_settings("gps");
    auto* c = new GpsContext;
    c->start = pl_clock_now_ms();
    if (settings.count("interval_ms"))
      c->interval = std::max(1UL, std::strtoul(settings["interval_ms"].c_str(), nullptr, 10));
    const char* restartNames[kRestartKinds] = {"hot_start_ms", "warm_start_ms", "cold_start_ms"};
    for (int k = 0; k < kRestartKinds; ++k)
      if (settings.count(restartNames[k]))
        c->restartMs[k] = std::strtoull(settings[restartNames[k]].c_str(), nullptr, 10);
    if (settings.count("live")) {
      c->live = open(settings["live"].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } else {
      std::string replay = settings.count("replay") ? settings["replay"] : "config/gps.nmea";
      c->epochs = gps_epochs_of_file(setting_path(replay));
    }
    return c;
  }
  void Close(void* ctx) override {
    auto* c = static_cast<GpsContext*>(ctx);
    if (c->live >= 0) close(c->live);
    delete c;
  }
  BOOL Read(void* ctx, LPVOID buf, DWORD size, LPDWORD got) override {
    auto* c = static_cast<GpsContext*>(ctx);
    if (!buf && size) return pl_fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(c->lock);
    *got = take(c, buf, size);
    return TRUE;
  }
  BOOL IoControl(void* ctx, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    auto* c = static_cast<GpsContext*>(ctx);
    if (code == kWriteUbx) {
      if (!in || inSize == 0) return pl_fail(ERROR_INVALID_PARAMETER);
      const auto* p = static_cast<const uint8_t*>(in);
      const int kind = record_ubx(p, inSize) ? restart_kind(p, inSize) : -1;
      if (kind >= 0) {
        std::lock_guard<std::mutex> g(c->lock);
        fill(c);  // what was sent before the restart keeps its fix
        c->noFixUntil = pl_clock_now_ms() + c->restartMs[kind];
      }
      return TRUE;
    }
    if (code == kReadNmea) {
      if (!out || outSize == 0) return pl_fail(ERROR_INVALID_PARAMETER);
      std::lock_guard<std::mutex> g(c->lock);
      *returned = take(c, out, outSize);
      return TRUE;
    }
    return pl_fail(ERROR_INVALID_PARAMETER);
  }
};

}  // namespace

PlStreamDriver* gps_driver() {
  static GpsDriver d;
  return &d;
}

}  // namespace drv
