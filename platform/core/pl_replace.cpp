// pl_replace_file: a stored file replaced whole and durably (pl_replace.h).
#include "pl_replace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A write may take only part of the bytes, so the loop goes on from done until all are out; empty
// bytes succeed without a write.
bool write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and the caller passes errno on.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Flushes a folder's entries (the rename) to the storage; a file system
// that cannot flush folders has nothing more to flush.
void sync_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// The text goes to a temporary name in the same folder, so the rename stays within one file system
// and readers see the old file or the new one whole. The fsync must come before the rename, or a
// power cut could leave the new name on missing data. Pid and thread id keep concurrent writers
// apart.
bool pl_replace_file(const std::string& path, const std::string& bytes) {
  std::string tmp = path + "." + std::to_string(getpid()) + "." + std::to_string(syscall(SYS_gettid)) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved here because close and unlink may change errno before the caller reads it.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;
    return false;
  }
  sync_folder(path);
  return true;
}

// "registry.txt.120.121.tmp" gives pid 120; "registry.txt.120.tmp" is refused, as "txt" is no
// number. *pid is written only on success.
bool pl_replace_is_temp(const std::string& name, int* pid) {
  // <name>.<pid>.<tid>.tmp
  const std::string suffix = ".tmp";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  std::string rest = name.substr(0, name.size() - suffix.size());
  size_t tidDot = rest.rfind('.');
  if (tidDot == std::string::npos || tidDot == 0) return false;
  size_t pidDot = rest.rfind('.', tidDot - 1);
  if (pidDot == std::string::npos) return false;
  auto number = [](const std::string& s) {
    char* end = nullptr;
    long v = s.empty() ? 0 : std::strtol(s.c_str(), &end, 10);
    // For an empty part end stays null, so it counts as 0, which is refused.
    return end && *end == 0 && v > 0 ? v : 0L;
  };
  long p = number(rest.substr(pidDot + 1, tidDot - pidDot - 1));
  if (!p || !number(rest.substr(tidDot + 1))) return false;
  *pid = static_cast<int>(p);
  return true;
}
