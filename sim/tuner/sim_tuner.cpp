/*
 * Plays the part of a tuner driver: a text scenario and later control statements set its state,
 * and IoControl answers requests from it. Data takes two paths. Message units wait in a queue that
 * DeliverLocked copies into slots of shared memory, and transport stream bytes pass through a ring
 * that FillTsLocked fills by the clock and the reader empties. The mutex mu_ guards the state, and
 * methods ending in Locked expect it held. Statements from other processes arrive through a
 * control file, taken in when the reception is read. What a run has used up of its scenario is
 * recorded, so that a later tuner carries on from there.
 */
#include "sim_tuner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pl_replace.h"

namespace {

// Held while a post appends to the control file and while a poll takes it:
// a poll that renamed the file between a post's open and its write would
// read it empty and lose the statement.
class ControlFileLock {
 public:
  // Waits until the lock is free. When the file cannot be opened or locked, fd_ stays -1 and
  // held() is false, so callers that change the control file must check it.
  ControlFileLock() {
    // Each object opens the file itself, and flock belongs to that opening, so two threads of one
    // process exclude each other as well as two processes do. O_CLOEXEC keeps an executed child
    // from holding the lock on.
    fd_ = open((pl_run_dir() + "/tuner.ctl.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      close(fd_);
      fd_ = -1;
    }
  }
  ~ControlFileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  ControlFileLock(const ControlFileLock&) = delete;
  ControlFileLock& operator=(const ControlFileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Gives at least one field: an empty text gives one empty field, and "a||b" gives three. The field
// counts checked in ApplyLocked rely on empty fields being kept.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Writes *out only on success. Spaces around the number are allowed, anything else after it is
// refused.
bool ParseInt(const std::string& text, long long* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is 8.
  long long v = strtoll(t.c_str(), &end, 0);
  if (!end || *end != 0) return false;
  *out = v;
  return true;
}

// A file that cannot be opened reads as an empty text, which callers treat as nothing kept or
// nothing posted.
std::string ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What the air does to every tuner of the device, kept in run/tuner.rf:
// the reception the control file set last ("rf ..."; none: the scenario's)
// and whether the broadcast stream stalls.
struct KeptAir {
  std::string rf;
  bool stall = false;
};

std::string KeptAirPath() { return pl_run_dir() + "/tuner.rf"; }

KeptAir ReadKeptAir() {
  KeptAir kept;
  std::istringstream in(ReadWhole(KeptAirPath()));
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    // The whole statement is kept, not its numbers, so ResumeKeptReception can hand it to
    // ApplyLocked as it stands.
    if (line.compare(0, 3, "rf ") == 0) kept.rf = line;
    if (line == "ts_stall 1") kept.stall = true;
  }
  return kept;
}

// Replaced whole (pl_replace_file): a tuner starting now reads all of it
// or the last one. Nothing kept: no file.
void WriteKeptAir(const KeptAir& kept) {
  std::string path = KeptAirPath();
  if (kept.rf.empty() && !kept.stall) {
    std::remove(path.c_str());
    return;
  }
  pl_replace_file(path, (kept.rf.empty() ? "" : kept.rf + "\n") + (kept.stall ? "ts_stall 1\n" : ""));
}

// Follows one control statement's effect on the air; true when it has one.
bool FollowAir(const std::string& line, KeptAir* kept) {
  if (line.compare(0, 3, "rf ") == 0) {
    // The same test as ApplyLocked makes, four integer fields, so that a statement the tuner would
    // refuse is not kept for later tuners.
    std::vector<std::string> f = Split(line.substr(3), '|');
    long long n;
    if (f.size() != 4) return false;
    for (const std::string& one : f)
      if (!ParseInt(one, &n)) return false;
    kept->rf = line;
  } else if (line == "rf_scenario") {
    kept->rf.clear();
  } else if (line == "ts_stall 1" || line == "ts_stall 0") {
    kept->stall = line == "ts_stall 1";
  } else {
    return false;
  }
  return true;
}

// Spaces between digits are dropped first, so "0A ff" and "0Aff" both give the bytes 10 and 255.
// An odd number of digits fails before out is touched; a bad digit fails with out partly filled.
// An empty text succeeds with no bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  std::string t;
  for (char c : text)
    if (!isspace((unsigned char)c)) t += c;
  if (t.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < t.size(); i += 2) {
    char* end = nullptr;
    std::string byte = t.substr(i, 2);
    long v = strtol(byte.c_str(), &end, 16);
    if (*end != 0) return false;
    out->push_back((uint8_t)v);
  }
  return true;
}

int32_t UnitLengthOf(int32_t type) { return nx_stream_unit_size(type); }

// The upper 16 bits of ch carry the service's rate in kbit/s (TuneTsLocked uses them so); below
// 256 the service counts as radio.
bool IsRadio(const ServiceRecord& s) { return ((uint32_t)s.ch >> 16) < 256; }

// A scenario's label (UTF-8) as the chip sends it: code page 949, at most
// size - 1 bytes and whole characters, zero-terminated. Text that is not
// UTF-8 is taken as it is.
void RecordLabel(const std::string& text, char* out, size_t size) {
  memset(out, 0, size);
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
  // Plain ASCII needs no conversion, and n = 0 sends it down the same path as text that is not
  // valid UTF-8.
  int n = ascii ? 0 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0);
  if (n <= 0) {
    strncpy(out, text.c_str(), size - 1);
    return;
  }
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
  size_t used = 0;
  for (wchar_t c : wide) {
    char bytes[8];
    int len = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
    // The test is made per character, so a two-byte one is never cut in half. With size 16, seven
    // of them use 14 bytes; an eighth would need 16, more than the 15 allowed, and the loop ends.
    if (len <= 0 || used + (size_t)len > size - 1) break;
    memcpy(out + used, bytes, (size_t)len);
    used += (size_t)len;
  }
}

// The terminal's local time of day in milliseconds.
int64_t TimeOfDayMs() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000LL + st.wMilliseconds;
}

}  // namespace

SimTuner::SimTuner() : tsRing_((size_t)NX_TS_RING_UNITS * NX_TS_UNIT_BYTES) { loadedAt_ = pl_clock_now_ms(); }

// Gives back the views and handles of streams that were never stopped.
SimTuner::~SimTuner() {
  std::lock_guard<std::mutex> lock(mu_);
  for (int t = 0; t < NX_STREAM_SLOTS; t++) CloseStreamLocked(t);
}

// Resets the scenario's state, then applies the text line by line through ApplyLocked, the same
// parser that control statements use. The first bad line ends the load with its number in the
// error; the lines before it stay applied.
bool SimTuner::LoadScenario(const std::string& text, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  tuners_ = 1;
  ensembles_.clear();
  rf_.clear();
  // A point at time 0 makes sure there is a reception before the scenario names one.
  rf_.push_back({0, NxRfInfo{0, 0, 20, 0, 0}, false});
  commError_ = false;
  tuneFailures_ = 0;
  scanFailures_.clear();
  tpeg_.clear();
  tpegCarousel_.clear();
  tpegRepeatMs_ = 0;
  tpegEmpty_ = false;
  loadedAt_ = pl_clock_now_ms();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // While loading_ is set, reception points are not marked live, so a later "rf_scenario" keeps
  // them, and tune failures count as the scenario's own.
  loading_ = true;
  while (std::getline(in, line)) {
    number++;
    if (!ApplyLocked(line, error)) {
      if (error) *error = "line " + std::to_string(number) + ": " + *error;
      loading_ = false;
      return false;
    }
  }
  loading_ = false;
  // The queue is used up by delivery, so the carousel needs its own copy of the units to send them
  // again.
  for (const TimedUnit& u : tpeg_) tpegCarousel_.push_back(u.unit);
  scenarioTuneFails_ = tuneFailures_ > 0;
  // The scenario's units stand at the front of the queue and later ones are added behind them, so
  // this count is enough to tell the two apart during delivery.
  scenarioUnits_ = tpeg_.size();
  followsBoot_ = false;
  return true;
}

// Joins a run that an earlier tuner may have begun. Times then count from that tuner's start, and
// what it used up is taken off: with "tune_fail 3" and two failures used, one is left; with five
// units and three sent, the last two stay queued. Needs the scenario loaded, since it works on
// that load's counts.
void SimTuner::FollowBootLocked() {
  followsBoot_ = true;
  played_ = sim_tuner_played_read();
  if (!played_.found) {  // the first tuner of this run: the scenario starts now
    played_.found = true;
    played_.startMs = loadedAt_;
    sim_tuner_played_write(played_);
  }
  loadedAt_ = played_.startMs;
  if (scenarioTuneFails_) tuneFailures_ = std::max(0, tuneFailures_ - played_.tuneFailsUsed);
  // A repeating scenario sends its units again anyway, so none are dropped and delivery does not
  // count them.
  if (tpegRepeatMs_ == 0) {
    // The record may name more units than this scenario has; the min keeps the erase inside the
    // queue.
    size_t sent = std::min(scenarioUnits_, (size_t)played_.tpegUnitsSent);
    tpeg_.erase(tpeg_.begin(), tpeg_.begin() + (std::ptrdiff_t)sent);
    scenarioUnits_ -= sent;
  }
}

bool SimTuner::LoadScenarioFile(const std::string& hostPath, std::string* error) {
  std::ifstream f(hostPath, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot open " + hostPath;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return LoadScenario(ss.str(), error);
}

// Delivers at once, so a unit queued by the statement reaches an open stream without waiting for
// the next read.
bool SimTuner::Command(const std::string& line, std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  bool ok = ApplyLocked(line, error);
  DeliverLocked();
  return ok;
}

// Parses one statement, a word and then fields separated by '|', and changes the state. Each
// branch tests the word, the field count and the numbers together, so a malformed statement falls
// through to the final "not understood". Blank and comment lines succeed without effect. The
// caller may pass a null error.
bool SimTuner::ApplyLocked(const std::string& raw, std::string* error) {
  std::string errorText;
  if (!error) error = &errorText;
  // A '#' starts a comment wherever it stands, so a label or a path cannot contain one.
  std::string line = raw.substr(0, raw.find('#'));
  line = Trim(line);
  if (line.empty()) return true;
  size_t sp = line.find(' ');
  std::string word = line.substr(0, sp);
  std::string rest = sp == std::string::npos ? "" : Trim(line.substr(sp + 1));
  std::vector<std::string> f = Split(rest, '|');
  std::vector<long long> n(f.size(), 0);
  // True when the fields from "from" to the end are exactly "count" integers; their values land in
  // n under the same indexes.
  auto ints = [&](size_t from, size_t count) {
    if (f.size() != from + count) return false;
    for (size_t i = from; i < from + count; i++)
      if (!ParseInt(f[i], &n[i])) return false;
    return true;
  };
  if (word == "tuners" && ints(0, 1) && n[0] >= 0 && n[0] <= 8) {
    tuners_ = (int32_t)n[0];
  } else if (word == "ensemble" && f.size() == 2 && ParseInt(f[0], &n[0]) && n[0] > 0) {
    ensembles_.push_back({(int32_t)n[0], Trim(f[1]).substr(0, 31), {}});
  } else if (word == "service" && f.size() == 5 && ints(1, 4) && !ensembles_.empty()) {
    // A service belongs to the ensemble named last, which is why one must exist by now. Fields 1
    // to 4 are type, sid, rate and app.
    ServiceRecord s{};
    RecordLabel(Trim(f[0]), s.label, sizeof(s.label));
    s.type = (int32_t)n[1];
    s.sid = (int32_t)(uint32_t)n[2];
    // The rate goes into the upper half: 544 is stored as 544 << 16, and TuneTsLocked and IsRadio
    // shift it down again.
    s.ch = (int32_t)((uint32_t)n[3] << 16);
    s.app = (int32_t)(uint32_t)n[4];
    s.sco = 1;
    s.p = 0;
    ensembles_.back().services.push_back(s);
  } else if (word == "rf" && ints(0, 4)) {
    // The statement gives snr before signal while the record holds signal first, so the two change
    // places: "rf 12|30|0|5" means snr 12 and signal 30. The time stamp is now, so it takes effect
    // at once.
    rf_.push_back({pl_clock_now_ms() - loadedAt_,
                   NxRfInfo{0, (int32_t)n[1], (uint32_t)n[0], (uint32_t)n[2], (uint32_t)n[3]}, !loading_});
  } else if (word == "rf_scenario" && rest.empty()) {
    rf_.erase(std::remove_if(rf_.begin(), rf_.end(), [](const RfPoint& p) { return p.live; }), rf_.end());
  } else if (word == "rf_at" && ints(0, 5) && n[0] >= 0) {
    rf_.push_back(
        {(uint64_t)n[0], NxRfInfo{0, (int32_t)n[2], (uint32_t)n[1], (uint32_t)n[3], (uint32_t)n[4]}, !loading_});
    // CurrentRfLocked takes the last point that is due in list order, so timed points must be
    // sorted. A stable sort lets the later of two statements for the same time win.
    std::stable_sort(rf_.begin(), rf_.end(), [](const RfPoint& a, const RfPoint& b) { return a.atMs < b.atMs; });
  } else if (word == "comm_error" && ints(0, 1)) {
    commError_ = n[0] != 0;
  } else if (word == "tune_fail" && ints(0, 1) && n[0] >= 0) {
    tuneFailures_ = (int)n[0];
    // Failures asked for while running are not the scenario's and must not be counted in the run's
    // record.
    if (!loading_) scenarioTuneFails_ = false;
  } else if (word == "scan_fail" && ints(0, 1)) {
    scanFailures_.push_back((int32_t)n[0]);
  } else if (word == "tpeg" && f.size() == 2 && ParseInt(f[0], &n[0])) {
    std::vector<uint8_t> payload;
    if (!ParseHex(f[1], &payload)) {
      *error = "bad hex";
      return false;
    }
    tpeg_.push_back({0, MakeTpegUnit((int32_t)n[0], payload)});
  } else if (word == "tpeg_at" && f.size() == 3 && ParseInt(f[0], &n[0]) && ParseInt(f[1], &n[1]) && n[0] >= 0) {
    std::vector<uint8_t> payload;
    if (!ParseHex(f[2], &payload)) {
      *error = "bad hex";
      return false;
    }
    tpeg_.push_back({(uint64_t)n[0], MakeTpegUnit((int32_t)n[1], payload)});
  } else if (word == "tpeg_repeat" && ints(0, 1) && n[0] >= 0) {
    tpegRepeatMs_ = (uint64_t)n[0];
    tpegEmpty_ = false;
  } else if (word == "tpeg_raw" && f.size() == 1) {
    std::vector<uint8_t> unit;
    // A raw unit carries its own header, so only its length is checked: it may not exceed the slot
    // size of stream 3.
    if (!ParseHex(f[0], &unit) || unit.size() > (size_t)UnitLengthOf(3)) {
      *error = "bad unit";
      return false;
    }
    tpeg_.push_back({0, unit});
  } else if (word == "ts_file" && f.size() == 2 && ParseInt(f[0], &n[0]) && !Trim(f[1]).empty()) {
    tsFiles_[(int32_t)(uint32_t)n[0]] = Trim(f[1]);
    // Forgets the bytes read for this service, so the next tune reads the new file. A clip playing
    // now goes on, as tsFile_ shares its ownership.
    clips_.erase((int32_t)(uint32_t)n[0]);
  } else if (word == "ts_stall" && ints(0, 1)) {
    const bool resumes = tsStall_ && n[0] == 0;
    tsStall_ = n[0] != 0;
    if (resumes) {  // the stream goes on from now, not with the stalled time's bytes
      if (tsLive_) {
        tsLive_->SkipTo(pl_clock_now_ms() - tsStartMs_);
      } else {
        // Time and byte count start afresh together, while tsFilePos_ stays, so the file goes on
        // where it stopped.
        tsStartMs_ = pl_clock_now_ms();
        tsProduced_ = 0;
      }
    }
  } else if (word == "ts_garbage" && ints(0, 1) && n[0] >= 0 && n[0] <= NX_TS_RING_UNITS * NX_TS_UNIT_BYTES) {
    std::vector<uint8_t> noise((size_t)n[0]);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = (uint8_t)(x == 0x47 ? 0 : x);
    }
    PutTsLocked(noise.data(), noise.size());
  } else {
    *error = "not understood: " + line;
    return false;
  }
  return true;
}

// A unit is a 16-byte header and the payload: the type at offset 0, the payload length at offset
// 12, zeros between. A payload of 3 bytes gives a unit of 19.
std::vector<uint8_t> SimTuner::MakeTpegUnit(int32_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> u(16 + payload.size(), 0);
  int32_t len = (int32_t)payload.size();
  memcpy(&u[0], &type, 4);
  memcpy(&u[12], &len, 4);
  if (!payload.empty()) memcpy(&u[16], payload.data(), payload.size());
  return u;
}

void SimTuner::SetRf(uint32_t snr, int32_t signal, uint32_t videoErrors, uint32_t cer) {
  std::lock_guard<std::mutex> lock(mu_);
  // Marked live, like an "rf" control statement, so "rf_scenario" takes it back.
  rf_.push_back({pl_clock_now_ms() - loadedAt_, NxRfInfo{0, signal, snr, videoErrors, cer}, true});
}

void SimTuner::SetCommError(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  commError_ = on;
}

void SimTuner::FailTunes(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  tuneFailures_ = count;
  // These failures are the caller's, not the scenario's, so SET_CHANNEL leaves them out of the
  // run's record.
  scenarioTuneFails_ = false;
}

void SimTuner::QueueTpegUnit(const std::vector<uint8_t>& unit) {
  std::lock_guard<std::mutex> lock(mu_);
  tpeg_.push_back({0, unit});
  DeliverLocked();
}

SimTuner::Counters SimTuner::counters() {
  std::lock_guard<std::mutex> lock(mu_);
  return counters_;
}

int SimTuner::lastTunedSid() {
  std::lock_guard<std::mutex> lock(mu_);
  return lastSid_;
}

size_t SimTuner::pendingTpegUnits() {
  std::lock_guard<std::mutex> lock(mu_);
  return tpeg_.size();
}

// Walks the whole list, and the last point whose time has come wins. With points at 0 and 5000,
// the first holds at 4999 ms and the second from 5000 on.
NxRfInfo SimTuner::CurrentRfLocked() {
  uint64_t now = pl_clock_now_ms() - loadedAt_;
  NxRfInfo rf{0, 0, 20, 0, 0};
  for (const RfPoint& p : rf_)
    if (p.atMs <= now) rf = p.rf;
  return rf;
}

// Called with mu_ held. Takes the posted statements, follows their effect on the kept air state,
// then applies them to this tuner; a statement that is not understood is passed over.
void SimTuner::PollControlFile() {
  // Taking the file by renaming it first leaves statements posted meanwhile
  // for the next poll; the lock keeps the rename out of a post's middle, and
  // the taken name is this process's own, so that a tuner in another
  // process cannot rename over it before it is read.
  std::string path = pl_run_dir() + "/tuner.ctl";
  std::string taken = path + ".taken." + std::to_string(getpid());
  // The usual poll finds no file and ends here without touching the lock.
  if (access(path.c_str(), F_OK) != 0) return;
  std::string statements;
  {
    ControlFileLock lock;
    if (!lock.held() || std::rename(path.c_str(), taken.c_str()) != 0) return;
    statements = ReadWhole(taken);
    std::remove(taken.c_str());
    // The air's state goes on for tuners installed later; kept under the
    // lock, so a reader of the state sees it before or after, never half.
    KeptAir kept = ReadKeptAir();
    const KeptAir before = kept;
    std::istringstream in(statements);
    std::string line;
    while (std::getline(in, line)) FollowAir(Trim(line), &kept);
    // Compared first, so that statements which leave the air as it was do not rewrite the file.
    if (kept.rf != before.rf || kept.stall != before.stall) WriteKeptAir(kept);
  }
  std::istringstream in(statements);
  std::string line;
  while (std::getline(in, line)) ApplyLocked(line, nullptr);
  DeliverLocked();
}

// Replays the kept statements as control statements. The file is read before mu_ is taken, and
// since loading_ is off, the reception counts as live.
void SimTuner::ResumeKeptReception() {
  KeptAir kept = ReadKeptAir();
  std::lock_guard<std::mutex> lock(mu_);
  if (!kept.rf.empty()) ApplyLocked(kept.rf, nullptr);
  if (kept.stall) ApplyLocked("ts_stall 1", nullptr);
}

// Tells what the air will be once the posted statements are taken: the kept state with the control
// file's lines followed on top. The control file stays in place for the tuner's own poll.
SimTunerAir sim_tuner_air() {
  SimTunerAir air;
  ControlFileLock lock;
  KeptAir kept = ReadKeptAir();
  // In the loop FollowAir stands left of the ||, so it runs on every line, even after pending has
  // become true.
  std::istringstream pending(ReadWhole(pl_run_dir() + "/tuner.ctl"));
  std::string line;
  while (std::getline(pending, line)) air.pending = FollowAir(Trim(line), &kept) || air.pending;
  air.rf = kept.rf;
  air.stalled = kept.stall;
  return air;
}

bool sim_tuner_post_control(const std::string& statements) {
  std::error_code ec;
  std::filesystem::create_directories(pl_run_dir(), ec);
  ControlFileLock lock;  // held until the file is closed: a poll takes all of it or none
  if (!lock.held()) return false;
  std::ofstream f(pl_run_dir() + "/tuner.ctl", std::ios::binary | std::ios::app);
  f << statements;
  // Ends the last line, so the next post does not run on into it.
  if (!statements.empty() && statements.back() != '\n') f << '\n';
  // Closed before the result is read, because a failed write may show only when the buffer is
  // flushed.
  f.close();
  return !f.fail();
}

// A traffic service on the air sends its messages round and round: once
// the queue has stayed empty for the repeat time, the scenario's units are
// queued again.
void SimTuner::RepeatCarouselLocked(uint64_t now) {
  // A queue with units in it, or no repeat set, clears the mark, so the wait is measured from the
  // moment the queue is next seen empty.
  if (tpegRepeatMs_ == 0 || tpegCarousel_.empty() || !tpeg_.empty()) {
    tpegEmpty_ = false;
    return;
  }
  if (!tpegEmpty_) {
    tpegEmpty_ = true;
    tpegEmptySince_ = now;
  }
  if (now - tpegEmptySince_ < tpegRepeatMs_) return;
  // Queued with time 0, all are due at once, whatever times the scenario gave them. With a repeat
  // of 2000 and the queue seen empty at 10000, this happens on the first call at 12000 or later.
  for (const std::vector<uint8_t>& unit : tpegCarousel_) tpeg_.push_back({0, unit});
  tpegEmpty_ = false;
}

// Moves due units from the queue into free slots of the open streams. A unit goes to one stream
// only, and stream 3 is served before 7. It runs on events such as commands, opens and reads; no
// timer drives it.
void SimTuner::DeliverLocked() {
  RepeatCarouselLocked(pl_clock_now_ms() - loadedAt_);
  for (int t : {3, 7}) {
    Stream& s = streams_[t];
    if (!s.open || !s.view) continue;
    const uint64_t now = pl_clock_now_ms() - loadedAt_;
    // Only the front unit is looked at, so one that is not due holds back those behind it. The
    // writer also stops at a slot still unread and at the one the reader was handed last, whose
    // filled flag is already false.
    while (!tpeg_.empty() && tpeg_.front().atMs <= now && !s.filled[s.write] && s.write != s.inUse) {
      const std::vector<uint8_t>& unit = tpeg_.front().unit;
      size_t n = std::min(unit.size(), (size_t)s.unitSize);
      // Clears the slot first, so a short unit is not followed by the remains of an earlier,
      // longer one.
      memset(s.view + (size_t)s.write * s.unitSize, 0, (size_t)s.unitSize);
      memcpy(s.view + (size_t)s.write * s.unitSize, unit.data(), n);
      s.filled[s.write] = true;
      s.write = (s.write + 1) % NX_STREAM_UNITS;
      // unit refers into the queue, so the pop has to come after the copy.
      tpeg_.pop_front();
      counters_.unitsDelivered++;
      if (scenarioUnits_ > 0) {
        scenarioUnits_--;
        // Written down per unit, so that a tuner started later in the run does not send it again.
        // Repeating units are not counted, as FollowBootLocked does not drop them.
        if (followsBoot_ && tpegRepeatMs_ == 0) {
          played_.tpegUnitsSent++;
          sim_tuner_played_write(played_);
        }
      }
      if (s.event) SetEvent(s.event);
    }
  }
}

void SimTuner::CloseStreamLocked(int type) {
  Stream& s = streams_[type];
  if (s.view) UnmapViewOfFile(s.view);
  if (s.mapping) CloseHandle(s.mapping);
  if (s.event) CloseHandle(s.event);
  // Clears the slot flags, indexes and handles together, so closing twice does no harm and a
  // reopened stream starts from the beginning.
  s = Stream{};
}

BOOL SimTuner::Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

void* SimTuner::Open(DWORD, DWORD) {
  std::lock_guard<std::mutex> lock(mu_);
  counters_.opens++;
  // The context is the tuner itself: each open shares the same state, and Close has nothing to
  // give back.
  return this;
}

void SimTuner::Close(void*) {}

// Answers one request at a time under mu_. Sizes are checked before a buffer is used, and a
// refusal sets the last error through Fail.
BOOL SimTuner::IoControl(void*, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (returned) *returned = 0;
  // Reading the reception is what takes in the control file, so a posted statement waits for the
  // next such read. The lock is released at the end of this block and taken again below, as a
  // std::mutex cannot be locked twice by one thread.
  if (code == IOCTL_NX_GET_RF_INFO) {
    std::lock_guard<std::mutex> lock(mu_);
    PollControlFile();
  }
  std::lock_guard<std::mutex> lock(mu_);
  switch (code) {
    case IOCTL_NX_GET_INFO: {
      if (!out || outSize < 4) return Fail(ERROR_INVALID_PARAMETER);
      memcpy(out, &tuners_, 4);
      return TRUE;
    }
    case IOCTL_NX_GET_RF_INFO: {
      counters_.rfReads++;
      if (!out || outSize < sizeof(NxRfInfo)) return Fail(ERROR_INVALID_PARAMETER);
      // As many whole records as fit, at most one per tuner, but one even when the scenario says
      // "tuners 0".
      size_t count = std::min<size_t>(outSize / sizeof(NxRfInfo), (size_t)std::max(tuners_, 1));
      NxRfInfo rf = CurrentRfLocked();
      NxRfInfo* records = static_cast<NxRfInfo*>(out);
      for (size_t i = 0; i < count; i++) records[i] = rf;
      // Only the first record shows the communication error; the others keep the plain reception.
      if (commError_) records[0].cer = NX_CER_COMM_ERROR;
      return TRUE;
    }
    case IOCTL_NX_SCAN: {
      if (!in || inSize < sizeof(NxScanRequest)) return Fail(ERROR_INVALID_PARAMETER);
      NxScanRequest req;
      memcpy(&req, in, sizeof(req));
      // A request without room for a record is only counted, and succeeds.
      if (!out || outSize < sizeof(EnsembleRecord)) {
        counters_.scanControls++;
        return TRUE;
      }
      counters_.scans++;
      if (commError_) return Fail(ERROR_GEN_FAILURE);
      if (std::find(scanFailures_.begin(), scanFailures_.end(), req.frequency) != scanFailures_.end())
        return Fail(ERROR_NOT_FOUND);
      for (const Ensemble& e : ensembles_) {
        if (e.frequency != req.frequency) continue;
        EnsembleRecord* rec = static_cast<EnsembleRecord*>(out);
        memset(rec, 0, sizeof(*rec));
        rec->frequency = 0;
        // The record was zeroed and one byte is left over, so the label stays terminated.
        strncpy(rec->label, e.label.c_str(), sizeof(rec->label) - 1);
        size_t n = std::min<size_t>(e.services.size(), NX_MAX_SERVICES);
        rec->serviceCount = (int32_t)n;
        for (size_t i = 0; i < n; i++) rec->services[i] = e.services[i];
        return TRUE;
      }
      return Fail(ERROR_NOT_FOUND);
    }
    case IOCTL_NX_SET_CHANNEL: {
      if (!in || inSize < sizeof(NxSetChannelRequest)) return Fail(ERROR_INVALID_PARAMETER);
      counters_.setChannels++;
      NxSetChannelRequest* req = static_cast<NxSetChannelRequest*>(in);
      // Forced failures come before the search, so they are used up even by a request for a
      // service that does not exist.
      if (tuneFailures_ > 0) {
        tuneFailures_--;
        if (followsBoot_ && scenarioTuneFails_) {
          played_.tuneFailsUsed++;
          sim_tuner_played_write(played_);
        }
        return Fail(ERROR_GEN_FAILURE);
      }
      if (commError_) return Fail(ERROR_GEN_FAILURE);
      for (const Ensemble& e : ensembles_) {
        if (e.frequency != req->frequency) continue;
        for (const ServiceRecord& s : e.services) {
          if (s.sid != req->sid) continue;
          // The answer goes back inside the request, so the caller's input buffer must be
          // writable.
          req->unitLength = UnitLengthOf(req->type);
          req->word2 = 1;
          lastSid_ = s.sid;
          // A data service of the ensemble whose television service plays
          // (its traffic channel) is received beside it; anything else
          // takes the tuner over.
          if (s.type == 0 || s.type == 1 || req->frequency != tsFrequency_) {
            tsFrequency_ = req->frequency;
            TuneTsLocked(s);
          }
          return TRUE;
        }
      }
      return Fail(ERROR_NOT_FOUND);
    }
    case IOCTL_NX_STOP_STREAM: {
      if (!in || inSize < 4) return Fail(ERROR_INVALID_PARAMETER);
      int32_t type;
      memcpy(&type, in, 4);
      // Types 0 and 1 are the television and radio stream and end the byte stream too; 9 stands
      // for all streams.
      if (type == 9 || type == 0 || type == 1) StopTsLocked();
      if (type == 9) {
        for (int t = 0; t < NX_STREAM_SLOTS; t++) CloseStreamLocked(t);
      } else if (type >= 0 && type < NX_STREAM_SLOTS) {
        CloseStreamLocked(type);
      }
      return TRUE;
    }
    case IOCTL_NX_OPEN_STREAM: {
      if (!in || inSize < sizeof(NxOpenStreamRequest)) return Fail(ERROR_INVALID_PARAMETER);
      NxOpenStreamRequest req;
      memcpy(&req, in, sizeof(req));
      if (req.type < 0 || req.type >= NX_STREAM_SLOTS || req.unitSize <= 0 || req.unitCount != NX_STREAM_UNITS ||
          req.unitSize != nx_stream_unit_size(req.type))
        return Fail(ERROR_INVALID_PARAMETER);
      // Opening again replaces the stream; units waiting in the old slots are lost.
      CloseStreamLocked(req.type);
      Stream& s = streams_[req.type];
      wchar_t name[32];
      wsprintf(name, L"Nx3420EventH%d", req.type);
      // OpenEvent creates nothing: the event must already exist under this name, or the open
      // fails. The mapping below is created here if it is missing.
      s.event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
      wsprintf(name, L"Nx3420Stream%d", req.type);
      s.mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    (DWORD)req.unitSize * NX_STREAM_UNITS, name);
      if (s.mapping) s.view = static_cast<uint8_t*>(MapViewOfFile(s.mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      if (!s.event || !s.view) {
        CloseStreamLocked(req.type);
        return Fail(ERROR_GEN_FAILURE);
      }
      s.unitSize = req.unitSize;
      s.open = true;
      counters_.streamOpens++;
      // Units that came due before the stream was open go into its slots now.
      DeliverLocked();
      return TRUE;
    }
    case IOCTL_NX_READ_STREAM: {
      if (!in || inSize < 4 || !out || outSize < 4) return Fail(ERROR_INVALID_PARAMETER);
      int32_t type;
      memcpy(&type, in, 4);
      if (type < 0 || type >= NX_STREAM_SLOTS || !streams_[type].open) return Fail(ERROR_INVALID_PARAMETER);
      Stream& s = streams_[type];
      // The unit handed out last time is free again once the reader asks
      // for the next one.
      s.inUse = -1;
      if (!s.filled[s.next]) {
        DeliverLocked();
        if (!s.filled[s.next]) return Fail(ERROR_NOT_FOUND);
      }
      // The reader gets a slot number, not the data, which it finds in the shared mapping at index
      // * unitSize.
      int32_t index = s.next;
      memcpy(out, &index, 4);
      // The slot counts as read now, but inUse keeps the writer off it until the next read. With
      // slot 2 handed out, next is 3 and slot 2 stays as it is.
      s.filled[index] = false;
      s.inUse = index;
      s.next = (s.next + 1) % NX_STREAM_UNITS;
      return TRUE;
    }
    case IOCTL_NX_TS_CONTROL: {
      if (!in || inSize < sizeof(NxTsControlRequest)) return Fail(ERROR_INVALID_PARAMETER);
      NxTsControlRequest* req = static_cast<NxTsControlRequest*>(in);
      switch (req->op) {
        case NX_TS_RESET:
          // Head and tail are running byte totals; their remainder by the ring size gives the
          // place, and their difference the bytes waiting.
          tsHead_ = tsTail_ = 0;
          tsReaderSeen_ = false;
          return TRUE;
        case NX_TS_FEED:
          if (!req->data || req->length < 0) return Fail(ERROR_INVALID_PARAMETER);
          PutTsLocked(static_cast<const uint8_t*>(req->data), (size_t)req->length);
          return TRUE;
        case NX_TS_STATUS: {
          FillTsLocked();
          if (!tsReaderSeen_) {
            // No demultiplexer reads the ring (a player without its graph):
            // the chip's output drains a few units between two looks.
            tsTail_ = std::min(tsHead_, tsTail_ + 4 * (uint64_t)NX_TS_UNIT_BYTES);
          }
          // Positions are told in whole units: a head five and a half units in reads as 5,
          // wrapping at NX_TS_RING_UNITS.
          req->writeIndex = (int32_t)((tsHead_ / NX_TS_UNIT_BYTES) % NX_TS_RING_UNITS);
          req->readIndex = (int32_t)((tsTail_ / NX_TS_UNIT_BYTES) % NX_TS_RING_UNITS);
          return TRUE;
        }
        case NX_TS_CAPTURE_STOP:
          capturePath_.clear();
          return TRUE;
        case NX_TS_CAPTURE_START:
          // The length is in bytes, two to a character.
          if (!req->data || req->length <= 0 || req->length / 2 > NX_CAPTURE_PATH_MAX)
            return Fail(ERROR_INVALID_PARAMETER);
          capturePath_.assign(static_cast<const wchar_t*>(req->data), (size_t)req->length / 2);
          capturePath_ = capturePath_.c_str();  // up to a terminating zero
          {
            // A capture starts a new file.
            std::string host;
            if (pl_map_path(capturePath_.c_str(), &host)) std::ofstream(host, std::ios::binary | std::ios::trunc);
          }
          return TRUE;
        default:
          return Fail(ERROR_INVALID_PARAMETER);
      }
    }
    case IOCTL_NX_TS_READ: {
      if (!out) return Fail(ERROR_INVALID_PARAMETER);
      // From here on the ring is emptied by real reads, and NX_TS_STATUS stops draining it until
      // the next reset.
      tsReaderSeen_ = true;
      FillTsLocked();
      size_t n = (size_t)std::min<uint64_t>(tsHead_ - tsTail_, outSize);
      uint8_t* dst = static_cast<uint8_t*>(out);
      // Takes at most two runs when the bytes wrap past the ring's end. An empty ring succeeds
      // with 0 bytes.
      for (size_t done = 0; done < n;) {
        size_t at = (size_t)(tsTail_ % tsRing_.size());
        size_t run = std::min(n - done, tsRing_.size() - at);
        memcpy(dst + done, &tsRing_[at], run);
        done += run;
        tsTail_ += run;
      }
      if (!capturePath_.empty() && n) AppendCaptureLocked(dst, n);
      if (returned) *returned = (DWORD)n;
      return TRUE;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

void SimTuner::StopTsLocked() {
  tsFile_.reset();
  tsLive_.reset();
}

void SimTuner::DropBrokenLiveLocked() {
  // The encoders failed: one line, and the ring stays empty from now on.
  if (!tsLive_ || tsLive_->ok()) return;
  OutputDebugString((L"tuner: the service's stream cannot be made: " +
                     std::wstring(tsLive_->error().begin(), tsLive_->error().end()) + L"\n")
                        .c_str());
  tsLive_.reset();
}

void SimTuner::TuneTsLocked(const ServiceRecord& s) {
  StopTsLocked();
  // Bytes of the service tuned before must not reach the reader of the new one.
  tsHead_ = tsTail_ = 0;
  if (s.type != 0 && s.type != 1) return;
  // The chip hands over what it has buffered while locking: a quarter second.
  tsStartMs_ = pl_clock_now_ms() - 250;
  tsProduced_ = 0;
  auto file = tsFiles_.find(s.sid);
  if (file == tsFiles_.end()) {
    tsLive_ = std::make_unique<SimTsLive>(std::string(s.label, strnlen(s.label, sizeof s.label)), IsRadio(s));
    DropBrokenLiveLocked();
    return;
  }
  // Read once per service and kept. A file that could not be read is kept as an empty clip, and is
  // tried again only after another "ts_file".
  auto& clip = clips_[s.sid];
  if (!clip) {
    auto made = std::make_shared<SimTsClip>();
    std::ifstream in(file->second, std::ios::binary);
    made->bytes.assign(std::istreambuf_iterator<char>(in), {});
    // A file of the user's plays at the service's rate (kbit/s).
    made->bytesPerSecond = std::max(1, (int)(((uint32_t)s.ch >> 16) * 1000 / 8));
    if (made->bytes.empty()) OutputDebugString(L"tuner: the service's TS file cannot be read\n");
    clip = made;
  }
  // FillTsLocked divides by the clip's size and loops until it has its bytes, so an empty clip
  // must never become tsFile_.
  if (clip->bytes.empty()) return;
  tsFile_ = clip;
  tsFilePos_ = 0;
}

// Brings the ring up to the present. Nothing runs in the background: bytes are made when the
// status, a read or tsBytesWritten asks for them.
void SimTuner::FillTsLocked() {
  if (tsStall_) return;
  const uint64_t now = pl_clock_now_ms();
  if (tsLive_) {
    const uint64_t media = now - tsStartMs_;
    tsMade_.clear();
    // The second argument is the time of day at media time 0. It is negative shortly after
    // midnight: 100 ms into the day with 250 ms of media gives -150.
    tsLive_->ProduceUntil(media, TimeOfDayMs() - (int64_t)media, &tsMade_);
    PutTsLocked(tsMade_.data(), tsMade_.size());
    DropBrokenLiveLocked();
    return;
  }
  if (!tsFile_) return;
  // Counted from the start, not from the last call, so rounding does not add up: 1500 ms at 68000
  // bytes a second makes 102000 in total.
  const uint64_t due = (now - tsStartMs_) * (uint64_t)tsFile_->bytesPerSecond / 1000;
  if (due <= tsProduced_) return;
  // After a long pause at most one ring is written, as older bytes would be overwritten anyway;
  // tsProduced_ still moves to the full amount.
  uint64_t want = std::min<uint64_t>(due - tsProduced_, tsRing_.size());
  tsProduced_ = due;
  const std::vector<uint8_t>& src = tsFile_->bytes;
  while (want > 0) {
    size_t run = (size_t)std::min<uint64_t>(want, src.size() - tsFilePos_);
    PutTsLocked(&src[tsFilePos_], run);
    // The file plays round and round.
    tsFilePos_ = (tsFilePos_ + run) % src.size();
    want -= run;
  }
}

// Appends in runs that end at the ring's edge, so data longer than the ring goes round several
// times and its last bytes remain.
void SimTuner::PutTsLocked(const uint8_t* data, size_t n) {
  for (size_t done = 0; done < n;) {
    size_t at = (size_t)(tsHead_ % tsRing_.size());
    size_t run = std::min(n - done, tsRing_.size() - at);
    memcpy(&tsRing_[at], data + done, run);
    done += run;
    tsHead_ += run;
  }
  // A reader that falls a whole ring behind loses the oldest bytes.
  if (tsHead_ - tsTail_ > tsRing_.size()) tsTail_ = tsHead_ - tsRing_.size();
}

void SimTuner::AppendCaptureLocked(const uint8_t* data, size_t n) {
  std::string host;
  if (!pl_map_path(capturePath_.c_str(), &host)) return;
  // Opened for appending at each read, so the capture on disk is complete up to the last read
  // without a closing step.
  std::ofstream out(host, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(data), (std::streamsize)n);
}

// Makes the bytes due now before it answers. The total starts again at 0 with a reset or a tune
// that replaces the stream.
uint64_t SimTuner::tsBytesWritten() {
  std::lock_guard<std::mutex> lock(mu_);
  FillTsLocked();
  return tsHead_;
}

namespace {
std::atomic<SimTuner*> g_installed{nullptr};

// The driver object the platform owns for one registration: it hands every
// call to the tuner installed when it was made.
struct SimTunerDriver : PlStreamDriver {
  explicit SimTunerDriver(SimTuner* t) : tuner(t) {}
  void* Open(DWORD access, DWORD share) override { return tuner->Open(access, share); }
  void Close(void* ctx) override { tuner->Close(ctx); }
  BOOL IoControl(void* ctx, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned) override {
    return tuner->IoControl(ctx, code, in, inSize, out, outSize, returned);
  }
  SimTuner* tuner;
};

PlStreamDriver* Factory(const wchar_t*, DWORD, DWORD) {
  SimTuner* t = g_installed.load();
  // Without an installed tuner there is no driver.
  return t ? new SimTunerDriver(t) : nullptr;
}
}  // namespace

void sim_tuner_install(SimTuner* tuner) {
  // Stored before the registration, so a driver made straight after it finds its tuner. The tuner
  // is not owned here and must outlive the drivers that hold its address.
  g_installed = tuner;
  pl_register_driver_dll(NX_DRIVER_DLL, Factory);
}

// The device's own scenario, or the default one.
static std::string scenario_path() {
  std::string scenario = pl_root_dir() + "/config/tuner.scenario";
  return std::filesystem::exists(scenario) ? scenario : SIM_TUNER_DEFAULT_SCENARIO;
}

// The order matters: loading clears the reception, FollowBootLocked may then move the start of
// time, and only after that can the kept reception be stamped with the right time. The inner block
// ends the lock before ResumeKeptReception takes it itself.
bool SimTuner::LoadDeviceScenario(std::string* error) {
  const bool loaded = LoadScenarioFile(scenario_path(), error);
  {
    std::lock_guard<std::mutex> lock(mu_);
    FollowBootLocked();
  }
  ResumeKeptReception();
  return loaded;
}

SimTuner* sim_tuner_install_default() {
  // One tuner for the process, living until exit, so the address handed to drivers stays valid. A
  // second call loads the scenario into the same object again.
  static SimTuner tuner;
  tuner.LoadDeviceScenario();
  sim_tuner_install(&tuner);
  return &tuner;
}
