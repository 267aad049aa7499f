/*
 * Gives the drivers what they share across processes: memory mapped from files in the run folder,
 * locks held on files there, sleeping and waking on words in that memory, and logs. Settings and
 * their paths are read here too. A writer changes the state under a SharedLock, bumps a counter
 * and calls wake_word; a waiter loads the counter, looks for work, then passes the loaded value to
 * wait_word. term_state maps the terminal's state once per process.
 */
#include "drv_state.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "pl_platform.h"

namespace drv {

// Makes a folder and its parents.
static void make_dirs(const std::string& dir) {
  // For "/a/b" this makes "/a" and then "/a/b"; folders that already exist just make mkdir fail,
  // which is ignored.
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
}

static std::string run_path(const char* name) {
  std::string dir = pl_run_dir();
  make_dirs(dir);
  return dir + "/" + name;
}

void* map_shared(const char* name, size_t size) {
  std::string path = run_path(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The file must reach its full size before use, since touching a mapped page past the end of a
  // file raises SIGBUS.
  if (fstat(fd, &st) != 0 || !pl_reserve_file(fd, size)) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  return p == MAP_FAILED ? nullptr : p;
}

SharedLock::SharedLock(const char* name) {
  fd_ = open(run_path((std::string(name) + ".lock").c_str()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The lock belongs to this open of the file, so it excludes other threads as well as other
  // processes. Taking the same name twice in one thread blocks forever.
  if (fd_ >= 0) flock(fd_, LOCK_EX);
}

SharedLock::~SharedLock() {
  if (fd_ >= 0) close(fd_);
}

void wait_word(std::atomic<uint32_t>* word, uint32_t seen, int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // Sleeps only if the word still equals seen, so a change made just before the call is not
  // missed. Wake-up, timeout and signal look alike, so callers must check again.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void wake_word(std::atomic<uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

void log_line(const char* name, const std::string& line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> g(mu);
  std::string dir = pl_run_dir() + "/log";
  make_dirs(dir);
  FILE* f = fopen((dir + "/" + name + ".log").c_str(), "a");
  if (!f) return;
  unsigned long long ms = pl_clock_now_ms();
  fprintf(f, "%llu.%03llu %s\n", ms / 1000, ms % 1000, line.c_str());
  fclose(f);
}

std::map<std::string, std::string> read_settings(const char* file) {
  std::map<std::string, std::string> out;
  std::ifstream f(pl_root_dir() + "/config/" + file);
  std::string line;
  while (std::getline(f, line)) {
    // Everything from '#' on is dropped, even inside a value. The split is at the first '=', so
    // "a=b=c" gives a the value "b=c"; a repeated key keeps its last value.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      size_t a = s.find_first_not_of(" \t\r");
      size_t b = s.find_last_not_of(" \t\r");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

std::string setting_path(const std::string& value) {
  if (value.empty()) return value;
  if (value[0] == '\\') {
    std::wstring w(value.begin(), value.end());
    std::string host;
    return pl_map_path(w.c_str(), &host) ? host : std::string();
  }
  if (value[0] == '/') return value;
  return pl_root_dir() + "/" + value;
}

}  // namespace drv

namespace drv {
TermState* term_state() {
  // A failed mapping is remembered too: null then stays the answer for the life of the process.
  static TermState* s = static_cast<TermState*>(map_shared("terminal.state", sizeof(TermState)));
  return s;
}
}  // namespace drv
