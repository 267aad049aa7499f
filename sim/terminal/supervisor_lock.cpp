/*
 * Gives each root path one lock file and uses flock on it to show whether a supervisor is alive.
 * Taker and asker both build the same path from the user id and the root's path. The taker holds
 * an exclusive lock and then writes its pid; the asker tries a shared lock and believes the pid
 * only when refused.
 */
#include "supervisor_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pl_platform.h"

namespace term {
namespace {

// "<runtime folder>/terminal-<uid>/<hash of the root path>.lock"
std::string lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = std::string(runtime && *runtime ? runtime : "/tmp") + "/terminal-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : pl_root_dir()) h = (h ^ c) * 1099511628211ULL;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx.lock", static_cast<unsigned long long>(h));
  return dir + name;
}

}  // namespace

bool supervisor_lock_take(std::string* why) {
  std::string path = lock_path();
  // No O_TRUNC, since a process that loses the lock must not wipe the holder's pid. O_CLOEXEC
  // keeps programs started later from inheriting the descriptor, and the lock with it.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *why = "another supervisor holds " + path;
    close(fd);
    return false;
  }
  std::string text = std::to_string(getpid()) + "\n" + pl_root_dir() + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    *why = "cannot write " + path;
    close(fd);
    return false;
  }
  return true;  // fd stays open (and locked) for the life of the process
}

int supervisor_lock_holder() {
  int fd = open(lock_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int pid = 0;
  // A granted lock means nobody holds it, so a pid left by an ended process is ignored.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {  // held: read who holds it
    char buf[64] = {0};
    if (pread(fd, buf, sizeof buf - 1, 0) > 0) pid = std::atoi(buf);
  }
  close(fd);
  return pid > 0 ? pid : 0;
}

}  // namespace term
