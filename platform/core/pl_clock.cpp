// The terminal's clock. Terminal time runs at a scale of host time (or stands
// still in manual mode); every wait, sleep and timer of the platform uses it.
// It counts from the device's boot (<root>/run/boot). Wall-clock time is the
// host's time at boot plus terminal time elapsed, plus an offset that
// SetLocalTime moves; the offset is kept in <root>/run/clock (and a mapped
// mirror of it) so that every program of the device sees the same time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "pl_core.h"
#include "pl_platform.h"
#include "pl_replace.h"
#include "pl_thread.h"

namespace {

int64_t host_mono_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
int64_t host_real_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

struct Clock {
  std::mutex lock;
  bool manual = false;
  double scale = 1.0;
  double baseTermMs = 0;  // terminal ms at baseHostNs
  int64_t baseHostNs = 0;
  double startTermMs = 0;   // terminal ms at boot
  int64_t startRealMs = 0;  // host wall clock then (ms since 1970)

  Clock() {
    const char* env = getenv("TERMINAL_TIME_SCALE");
    std::string setting = env && *env ? env : pl_config_value("time_scale");
    double v = atof(setting.c_str());
    if (v > 0 && std::isfinite(v)) scale = v;
    // Terminal time counts from the device's boot, which the first program
    // records in <root>/run/boot, so that the device's programs agree.
    int64_t bootNs = host_mono_ns(), bootWall = host_real_ms();
    read_boot(&bootNs, &bootWall);
    baseHostNs = bootNs;
    baseTermMs = 0;
    startTermMs = 0;
    startRealMs = bootWall;
  }
  // Reads the boot record, making it when missing or left from an earlier
  // host boot (monotonic time then lies in the future).
  static void read_boot(int64_t* monoNs, int64_t* wallMs) {
    std::string dir = pl_run_dir(), path = dir + "/boot";
    for (int attempt = 0; attempt < 2; attempt++) {
      if (FILE* f = fopen(path.c_str(), "r")) {
        long long m = 0, w = 0;
        bool ok = fscanf(f, "%lld %lld", &m, &w) == 2 && m > 0 && m <= host_mono_ns();
        fclose(f);
        if (ok) {
          *monoNs = m;
          *wallMs = w;
          return;
        }
        unlink(path.c_str());
      }
      pl_make_dirs(dir);
      std::string tmp = path + "." + std::to_string(getpid());
      if (FILE* f = fopen(tmp.c_str(), "w")) {
        fprintf(f, "%lld %lld\n", (long long)*monoNs, (long long)*wallMs);
        fclose(f);
        int rc = link(tmp.c_str(), path.c_str());  // the first program's record wins
        unlink(tmp.c_str());
        if (rc == 0) return;
      } else {
        return;  // no device root to share: this program's own boot
      }
    }
  }
  double now_locked() const {
    if (manual) return baseTermMs;
    return baseTermMs + (double)(host_mono_ns() - baseHostNs) / 1e6 * scale;
  }
  void rebase_locked() {
    baseTermMs = now_locked();
    baseHostNs = host_mono_ns();
  }
};

Clock& clk() {
  static auto* c = new Clock;
  return *c;
}

// Wall-clock offset (ms) shared by the device's programs: kept as text in
// <run>/clock, and mirrored in <run>/clock.shm, mapped by every program, so
// that reading the time takes no system call. The mirror is filled from the
// file by the first program that maps it, and both change together, under
// a lock on the mirror's file.
struct SharedOffset {
  std::atomic<int64_t> ms;
  std::atomic<uint32_t> filled;
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "the offset is shared between programs");

std::mutex g_offset_lock;
std::string& g_offset_run = *new std::string;  // outlives static destruction: late threads read the time
SharedOffset* g_shared = nullptr;
int g_shared_fd = -1;

std::string offset_path() { return pl_run_dir() + "/clock"; }

int64_t read_offset_file() {
  long long v = 0;
  if (FILE* f = fopen(offset_path().c_str(), "r")) {
    if (fscanf(f, "%lld", &v) != 1) v = 0;
    fclose(f);
  }
  return v;
}

// The mirror of the current device root, mapped and filled on first use
// (g_offset_lock held); null when it cannot be mapped.
SharedOffset* shared_offset() {
  const std::string& run = pl_run_dir();
  if (run == g_offset_run) return g_shared;
  if (g_shared) munmap(g_shared, sizeof(SharedOffset));
  if (g_shared_fd >= 0) close(g_shared_fd);
  g_shared = nullptr;
  g_offset_run = run;
  pl_make_dirs(run);
  g_shared_fd = open((run + "/clock.shm").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (g_shared_fd < 0) return nullptr;
  void* m = MAP_FAILED;
  if (pl_reserve_file(g_shared_fd, sizeof(SharedOffset)))
    m = mmap(nullptr, sizeof(SharedOffset), PROT_READ | PROT_WRITE, MAP_SHARED, g_shared_fd, 0);
  if (m == MAP_FAILED) return nullptr;
  auto* so = static_cast<SharedOffset*>(m);
  flock(g_shared_fd, LOCK_EX);
  if (!so->filled.load()) {
    so->ms.store(read_offset_file());
    so->filled.store(1);
  }
  flock(g_shared_fd, LOCK_UN);
  g_shared = so;
  return so;
}

int64_t wall_offset() {
  std::lock_guard<std::mutex> g(g_offset_lock);
  if (SharedOffset* so = shared_offset()) return so->ms.load();
  return read_offset_file();
}

bool set_wall_offset(int64_t off) {
  std::lock_guard<std::mutex> g(g_offset_lock);
  std::string dir = pl_run_dir();
  if (!pl_make_dirs(dir)) return false;
  SharedOffset* so = shared_offset();
  if (so) flock(g_shared_fd, LOCK_EX);
  bool ok = pl_replace_file(offset_path(), std::to_string((long long)off) + "\n");
  if (so && ok) so->ms.store(off);
  if (so) flock(g_shared_fd, LOCK_UN);
  return ok;
}

// Milliseconds since 1970 UTC of the terminal's clock, without the offset.
int64_t wall_ms_raw() {
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  return c.startRealMs + (int64_t)(c.now_locked() - c.startTermMs);
}

const int64_t kEpochDiff100ns = 116444736000000000LL;  // 1601 -> 1970

// gmtime_r by arithmetic alone: the C library's takes the time-zone lock,
// and file listings convert two times per entry. Days to a civil date as
// in the proleptic Gregorian calendar (H. Hinnant's days_from_civil,
// inverted).
void utc_fields(int64_t secs, struct tm* tm) {
  int64_t days = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  tm->tm_hour = (int)(rest / 3600);
  tm->tm_min = (int)(rest / 60 % 60);
  tm->tm_sec = (int)(rest % 60);
  tm->tm_wday = (int)((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  tm->tm_year = (int)(y - 1900);
  tm->tm_mon = (int)(m - 1);
  tm->tm_mday = (int)d;
}

void ms_to_systemtime(int64_t ms, bool local, LPSYSTEMTIME st) {
  time_t secs = (time_t)(ms / 1000);
  int msPart = (int)(ms % 1000);
  if (msPart < 0) {
    msPart += 1000;
    secs -= 1;
  }
  struct tm tm;
  if (local)
    localtime_r(&secs, &tm);
  else
    utc_fields(secs, &tm);
  st->wYear = (WORD)(tm.tm_year + 1900);
  st->wMonth = (WORD)(tm.tm_mon + 1);
  st->wDayOfWeek = (WORD)tm.tm_wday;
  st->wDay = (WORD)tm.tm_mday;
  st->wHour = (WORD)tm.tm_hour;
  st->wMinute = (WORD)tm.tm_min;
  st->wSecond = (WORD)tm.tm_sec;
  st->wMilliseconds = (WORD)msPart;
}

bool valid_systemtime(const SYSTEMTIME* st) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!st || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
    return false;
  if (st->wDay > days[st->wMonth - 1]) return false;
  bool leap = (st->wYear % 4 == 0 && st->wYear % 100 != 0) || st->wYear % 400 == 0;
  return !(st->wMonth == 2 && st->wDay == 29 && !leap);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (int64_t)doe - 719468;
}

int64_t systemtime_to_ms(const SYSTEMTIME* st) {
  int64_t days = days_from_civil(st->wYear, st->wMonth, st->wDay);
  return ((days * 24 + st->wHour) * 60 + st->wMinute) * 60000LL + st->wSecond * 1000LL + st->wMilliseconds;
}

// Offset of local time from UTC (ms) at UTC time utcMs, from the host's zone.
int64_t local_bias_ms(int64_t utcMs) {
  time_t secs = (time_t)(utcMs / 1000);
  struct tm tm;
  localtime_r(&secs, &tm);
  return (int64_t)tm.tm_gmtoff * 1000;
}

}  // namespace

// ---- controls ----------------------------------------------------------------
void pl_clock_set_scale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  Clock& c = clk();
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.rebase_locked();
    c.scale = scale;
  }
  pl_object_changed();
}

double pl_clock_scale() {
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  return c.scale;
}

void pl_clock_set_manual(bool manual) {
  Clock& c = clk();
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.rebase_locked();
    c.manual = manual;
  }
  pl_object_changed();
}

bool pl_clock_is_manual() {
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  return c.manual;
}

void pl_clock_advance(DWORD ms) {
  Clock& c = clk();
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.rebase_locked();
    c.baseTermMs += ms;
  }
  pl_object_changed();
}

uint64_t pl_clock_now_ms() {
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  return (uint64_t)c.now_locked();
}

DWORD pl_clock_host_ms_until(uint64_t deadlineMs) {
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  double now = c.now_locked();
  if (now >= (double)deadlineMs) return 0;
  if (c.manual) return INFINITE;
  double host = std::ceil(((double)deadlineMs - now) / c.scale);
  if (host < 1) host = 1;
  if (host > 0x7fffffff) host = 0x7fffffff;
  return (DWORD)host;
}

// ---- Win32 time calls -------------------------------------------------------------
DWORD GetTickCount(void) { return (DWORD)pl_clock_now_ms(); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    pl_thread_check_terminated();
    sched_yield();
    return;
  }
  pl_wait_objects({}, false, ms);
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  ms_to_systemtime(wall_ms_raw() + wall_offset(), false, st);
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  ms_to_systemtime(wall_ms_raw() + wall_offset(), true, st);
}

BOOL SetSystemTime(const SYSTEMTIME* st) {
  if (!valid_systemtime(st)) return pl_fail(ERROR_INVALID_PARAMETER);
  if (!set_wall_offset(systemtime_to_ms(st) - wall_ms_raw())) return pl_fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL SetLocalTime(const SYSTEMTIME* st) {
  if (!valid_systemtime(st)) return pl_fail(ERROR_INVALID_PARAMETER);
  int64_t localMs = systemtime_to_ms(st);
  int64_t utcMs = localMs - local_bias_ms(localMs);
  if (!set_wall_offset(utcMs - wall_ms_raw())) return pl_fail(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!ft || !valid_systemtime(st)) return pl_fail(ERROR_INVALID_PARAMETER);
  uint64_t v = (uint64_t)(systemtime_to_ms(st) * 10000 + kEpochDiff100ns);
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return pl_fail(ERROR_INVALID_PARAMETER);
  uint64_t v = ((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
  if (v >= 0x8000000000000000ULL) return pl_fail(ERROR_INVALID_PARAMETER);
  // Whole milliseconds down, also before 1970 (where / rounds up).
  int64_t units = (int64_t)v - kEpochDiff100ns;
  ms_to_systemtime(units / 10000 - (units % 10000 < 0 ? 1 : 0), false, st);
  return TRUE;
}

static BOOL shift_filetime(const FILETIME* in, LPFILETIME out, bool toLocal) {
  if (!in || !out) return pl_fail(ERROR_INVALID_PARAMETER);
  int64_t v = (int64_t)(((uint64_t)in->dwHighDateTime << 32) | in->dwLowDateTime);
  int64_t ms = (v - kEpochDiff100ns) / 10000;
  int64_t bias = local_bias_ms(ms);
  v += (toLocal ? bias : -bias) * 10000;
  out->dwLowDateTime = (DWORD)v;
  out->dwHighDateTime = (DWORD)((uint64_t)v >> 32);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) { return shift_filetime(ft, local, true); }
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) { return shift_filetime(local, ft, false); }

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  if (!a || !b) return 0;
  uint64_t x = ((uint64_t)a->dwHighDateTime << 32) | a->dwLowDateTime;
  uint64_t y = ((uint64_t)b->dwHighDateTime << 32) | b->dwLowDateTime;
  return x < y ? -1 : (x > y ? 1 : 0);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (!ft) return;
  uint64_t v = (uint64_t)((wall_ms_raw() + wall_offset()) * 10000 + kEpochDiff100ns);
  ft->dwLowDateTime = (DWORD)v;
  ft->dwHighDateTime = (DWORD)(v >> 32);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  Clock& c = clk();
  std::lock_guard<std::mutex> g(c.lock);
  count->QuadPart = (LONGLONG)(c.now_locked() * 1000.0);  // microseconds
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* freq) {
  if (!freq) return FALSE;
  freq->QuadPart = 1000000;
  return TRUE;
}
