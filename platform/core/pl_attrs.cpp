// CE attributes (read-only, hidden, system, archive) and creation times,
// kept in extended attributes of the host files: "user.ce.attrs" (hex) and
// "user.ce.ctime" (FILETIME, decimal). Files without them (placed in fs/ by
// other means) read as normal files created at their host birth time.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "pl_fs.h"

namespace {
const char* kAttrs = "user.ce.attrs";
const char* kCtime = "user.ce.ctime";
const int64_t kEpochDiff100ns = 116444736000000000LL;
const DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

// getxattrat (Linux 6.13): an attribute of an entry named within an open
// folder, without walking the full path again.
const long kSysGetxattrat = 464;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> g_no_getxattrat{false};

// Reads attribute name of at (a folder descriptor and an entry in it, or
// AT_FDCWD and a host path) as text.
bool get_text(const PlAt& at, const char* name, char* buf, size_t size) {
  ssize_t n = -1;
  bool done = false;
  if (at.dirfd != AT_FDCWD && at.name[0] && !g_no_getxattrat.load(std::memory_order_relaxed)) {
    XattrArgs args = {(uint64_t)(uintptr_t)buf, (uint32_t)(size - 1), 0};
    n = syscall(kSysGetxattrat, at.dirfd, at.name, 0, name, &args, sizeof args);
    done = n >= 0 || errno != ENOSYS;
    if (!done) g_no_getxattrat.store(true, std::memory_order_relaxed);
  }
  if (!done && !at.name[0]) n = fgetxattr(at.dirfd, name, buf, size - 1);
  else if (!done) n = getxattr(at.host.c_str(), name, buf, size - 1);
  if (n <= 0) return false;
  buf[n] = 0;
  return true;
}

uint64_t ctime_get(const PlAt& at) {
  char buf[32];
  if (get_text(at, kCtime, buf, sizeof buf)) return strtoull(buf, nullptr, 10);
  struct statx sx;
  if (statx(at.dirfd, at.name, 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    struct timespec ts;
    if (sx.stx_mask & STATX_BTIME) {
      ts.tv_sec = sx.stx_btime.tv_sec;
      ts.tv_nsec = sx.stx_btime.tv_nsec;
    } else {
      ts.tv_sec = sx.stx_mtime.tv_sec;
      ts.tv_nsec = sx.stx_mtime.tv_nsec;
    }
    return pl_timespec_to_ft(ts);
  }
  return 0;
}

}  // namespace

DWORD pl_attrs_get_at(const PlAt& at, bool isDir) {
  char buf[32];
  DWORD a = 0;
  if (get_text(at, kAttrs, buf, sizeof buf)) a = (DWORD)strtoul(buf, nullptr, 16) & kKept;
  if (isDir) a |= FILE_ATTRIBUTE_DIRECTORY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

namespace {

bool stat_info(const PlAt& at, DWORD* attrs, uint64_t* ctime, uint64_t* mtime, uint64_t* size) {
  struct stat st;
  if (fstatat(at.dirfd, at.name, &st, 0) != 0) return false;
  bool dir = S_ISDIR(st.st_mode);
  if (attrs) *attrs = pl_attrs_get_at(at, dir);
  if (ctime) *ctime = ctime_get(at);
  if (mtime) *mtime = pl_timespec_to_ft(st.st_mtim);
  if (size) *size = dir ? 0 : (uint64_t)st.st_size;
  return true;
}

PlAt by_path(const std::string& host) { return PlAt{AT_FDCWD, host.c_str(), host}; }
}  // namespace

uint64_t pl_timespec_to_ft(const struct timespec& ts) {
  return (uint64_t)((int64_t)ts.tv_sec * 10000000LL + ts.tv_nsec / 100 + kEpochDiff100ns);
}

struct timespec pl_ft_to_timespec(uint64_t ft) {
  int64_t v = (int64_t)ft - kEpochDiff100ns;
  struct timespec ts;
  ts.tv_sec = (time_t)(v / 10000000LL);
  ts.tv_nsec = (long)(v % 10000000LL) * 100;
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000L;
    ts.tv_sec -= 1;
  }
  return ts;
}

uint64_t pl_filetime_now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

DWORD pl_attrs_get(const std::string& host, bool isDir) { return pl_attrs_get_at(by_path(host), isDir); }

bool pl_attrs_set(const std::string& host, DWORD attrs) {
  char buf[32];
  snprintf(buf, sizeof buf, "%x", (unsigned)(attrs & kKept));
  if (setxattr(host.c_str(), kAttrs, buf, strlen(buf), 0) == 0) return true;
  // Clearing needs no store; anything else does.
  if ((attrs & kKept) == 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) return true;
  SetLastError(errno == ENOTSUP || errno == EOPNOTSUPP ? ERROR_NOT_SUPPORTED : pl_errno_to_error(errno));
  return false;
}

uint64_t pl_ctime_get(const std::string& host) { return ctime_get(by_path(host)); }

void pl_ctime_set(const std::string& host, uint64_t ft) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llu", (unsigned long long)ft);
  setxattr(host.c_str(), kCtime, buf, strlen(buf), 0);
}

void pl_ctime_set_fd(int fd, uint64_t ft) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llu", (unsigned long long)ft);
  fsetxattr(fd, kCtime, buf, strlen(buf), 0);
}

bool pl_stat_info(const std::string& host, DWORD* attrs, uint64_t* ctime, uint64_t* mtime, uint64_t* size) {
  return stat_info(by_path(host), attrs, ctime, mtime, size);
}

bool pl_file_info(const std::string& host, WIN32_FILE_ATTRIBUTE_DATA* d) { return pl_file_info_at(by_path(host), d); }

bool pl_file_info_at(const PlAt& at, WIN32_FILE_ATTRIBUTE_DATA* d) {
  DWORD attrs;
  uint64_t c, m, size;
  if (!stat_info(at, &attrs, &c, &m, &size)) return false;
  d->dwFileAttributes = attrs;
  d->ftCreationTime = {(DWORD)c, (DWORD)(c >> 32)};
  d->ftLastAccessTime = {(DWORD)m, (DWORD)(m >> 32)};
  d->ftLastWriteTime = d->ftLastAccessTime;
  d->nFileSizeHigh = (DWORD)(size >> 32);
  d->nFileSizeLow = (DWORD)size;
  return true;
}
