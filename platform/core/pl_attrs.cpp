// CE attributes (read-only, hidden, system, archive) and creation times,
// kept in extended attributes of the host files: "user.ce.attrs" (hex) and
// "user.ce.ctime" (FILETIME, decimal). Files without them (placed in fs/ by
// other means) read as normal files created at their host birth time.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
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
const DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_TEMPORARY;

// getxattrat and listxattrat (Linux 6.13): attributes of an entry named
// within an open folder, without walking the full path again.
const long kSysGetxattrat = 464;
const long kSysListxattrat = 465;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> g_no_xattrat{false};

// Whether the *at calls may be tried for at (an entry named in an open folder).
bool use_xattrat(const PlAt& at) {
  return at.dirfd != AT_FDCWD && at.name[0] && !g_no_xattrat.load(std::memory_order_relaxed);
}

// Notes a kernel without the *at calls; true when call failed for that reason.
bool xattrat_missing(ssize_t n) {
  if (n >= 0 || errno != ENOSYS) return false;
  g_no_xattrat.store(true, std::memory_order_relaxed);
  return true;
}

// Reads attribute name of at (a folder descriptor and an entry in it, or
// AT_FDCWD and a host path, or a descriptor and "") as text.
bool get_text(const PlAt& at, const char* name, char* buf, size_t size) {
  ssize_t n = -1;
  bool done = false;
  if (use_xattrat(at)) {
    XattrArgs args = {(uint64_t)(uintptr_t)buf, (uint32_t)(size - 1), 0};
    n = syscall(kSysGetxattrat, at.dirfd, at.name, 0, name, &args, sizeof args);
    done = !xattrat_missing(n);
  }
  if (!done && !at.name[0])
    n = fgetxattr(at.dirfd, name, buf, size - 1);
  else if (!done)
    n = getxattr(at.path().c_str(), name, buf, size - 1);
  if (n <= 0) return false;
  buf[n] = 0;
  return true;
}

// Which of the CE attributes at carries, from one listing of its attribute
// names: most files carry none, and asking for each would fail once per
// name. Both are assumed present when the names cannot be listed.
struct Carried {
  bool attrs = true;
  bool ctime = true;
};
Carried carried(const PlAt& at) {
  char list[1024];
  ssize_t n = -1;
  bool done = false;
  if (use_xattrat(at)) {
    n = syscall(kSysListxattrat, at.dirfd, at.name, 0, list, sizeof list);
    done = !xattrat_missing(n);
  }
  if (!done && !at.name[0])
    n = flistxattr(at.dirfd, list, sizeof list);
  else if (!done)
    n = listxattr(at.path().c_str(), list, sizeof list);
  Carried c;
  if (n < 0) return c;
  c.attrs = c.ctime = false;
  for (ssize_t off = 0; off < n; off += (ssize_t)strlen(list + off) + 1) {
    c.attrs = c.attrs || strcmp(list + off, kAttrs) == 0;
    c.ctime = c.ctime || strcmp(list + off, kCtime) == 0;
  }
  return c;
}

DWORD attrs_from(const PlAt& at, bool isDir, bool carriesAttrs) {
  char buf[32];
  DWORD a = 0;
  if (carriesAttrs && get_text(at, kAttrs, buf, sizeof buf)) a = (DWORD)strtoul(buf, nullptr, 16) & kKept;
  if (isDir) a |= FILE_ATTRIBUTE_DIRECTORY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

struct timespec stx_time(const struct statx_timestamp& t) {
  struct timespec ts;
  ts.tv_sec = t.tv_sec;
  ts.tv_nsec = t.tv_nsec;
  return ts;
}

// The creation time of at: the stored one, else the file system's birth
// time from sx, else its last-write time.
uint64_t ctime_from(const PlAt& at, const struct statx& sx, bool carriesCtime) {
  char buf[32];
  if (carriesCtime && get_text(at, kCtime, buf, sizeof buf)) return strtoull(buf, nullptr, 10);
  return pl_timespec_to_ft(stx_time(sx.stx_mask & STATX_BTIME ? sx.stx_btime : sx.stx_mtime));
}

int statx_at(const PlAt& at, unsigned mask, struct statx* sx) {
  return statx(at.dirfd, at.name, at.name[0] ? 0 : AT_EMPTY_PATH, mask, sx);
}

uint64_t ctime_get(const PlAt& at) {
  struct statx sx;
  if (statx_at(at, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  return ctime_from(at, sx, !pl_known_unmarked(sx));
}

}  // namespace

DWORD pl_attrs_get_at(const PlAt& at, bool isDir) { return attrs_from(at, isDir, true); }

namespace {

const unsigned kInfoMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_NLINK;

// What sx (a statx of at with kInfoMask) and the entry's stored CE
// attributes say; *c gets which of them it carries.
void info_from(const PlAt& at, const struct statx& sx, DWORD* attrs, uint64_t* ctime, uint64_t* mtime, uint64_t* size,
               Carried* c) {
  bool dir = S_ISDIR(sx.stx_mode);
  if (attrs || ctime) *c = pl_known_unmarked(sx) ? Carried{false, false} : carried(at);
  if (attrs) *attrs = attrs_from(at, dir, c->attrs);
  if (ctime) *ctime = ctime_from(at, sx, c->ctime);
  if (mtime) *mtime = pl_timespec_to_ft(stx_time(sx.stx_mtime));
  if (size) *size = dir ? 0 : (uint64_t)sx.stx_size;
}

// One statx answers type, size and both times; the attribute names are
// listed only when attributes or the creation time are asked for.
bool stat_info(const PlAt& at, DWORD* attrs, uint64_t* ctime, uint64_t* mtime, uint64_t* size) {
  struct statx sx;
  if (statx_at(at, kInfoMask, &sx) != 0) return false;
  Carried c;
  info_from(at, sx, attrs, ctime, mtime, size, &c);
  return true;
}

void put_info(DWORD attrs, uint64_t c, uint64_t m, uint64_t size, WIN32_FILE_ATTRIBUTE_DATA* d) {
  d->dwFileAttributes = attrs;
  d->ftCreationTime = {(DWORD)c, (DWORD)(c >> 32)};
  d->ftLastAccessTime = {(DWORD)m, (DWORD)(m >> 32)};
  d->ftLastWriteTime = d->ftLastAccessTime;
  d->nFileSizeHigh = (DWORD)(size >> 32);
  d->nFileSizeLow = (DWORD)size;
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
  // An unmarked file reads as carrying no attributes: only clearing needs no mark.
  if (attrs & kKept) pl_mark_path(host);
  if (setxattr(host.c_str(), kAttrs, buf, strlen(buf), 0) == 0) return true;
  // Clearing needs no store; anything else does.
  if ((attrs & kKept) == 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) return true;
  return pl_fail(errno == ENOTSUP || errno == EOPNOTSUPP ? ERROR_NOT_SUPPORTED : pl_errno_to_error(errno), false);
}

uint64_t pl_ctime_get(const std::string& host) { return ctime_get(by_path(host)); }

void pl_ctime_set(const std::string& host, uint64_t ft) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llu", (unsigned long long)ft);
  pl_mark_path(host);
  setxattr(host.c_str(), kCtime, buf, strlen(buf), 0);
}

namespace {

// Creation times within this of the file system's birth time need not be
// stored: it is the resolution of creation times on the device's FAT
// volumes, and the terminal clock, counting in milliseconds, stays well
// within it of the host's.
const uint64_t kBirthSlack = 10 * 10000;

bool near(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= kBirthSlack; }

}  // namespace

void pl_ctime_set_new(int fd, const std::string& host, int fsBirth) {
  uint64_t now = pl_filetime_now();
  if (fsBirth > 0) {
    // Made a moment ago: its birth time is the host's time now.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (near(pl_timespec_to_ft(ts), now)) return;
  } else if (fsBirth < 0) {
    struct statx sx;
    PlAt at = fd >= 0 ? PlAt{fd, "", host} : by_path(host);
    if (statx_at(at, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
        near(pl_timespec_to_ft(stx_time(sx.stx_btime)), now))
      return;
  }
  if (fd >= 0)
    pl_ctime_set_fd(fd, now);
  else
    pl_ctime_set(host, now);
}

void pl_ctime_set_fd(int fd, uint64_t ft) {
  char buf[32];
  snprintf(buf, sizeof buf, "%llu", (unsigned long long)ft);
  pl_mark_fd(fd);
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
  put_info(attrs, c, m, size, d);
  return true;
}

bool pl_entry_info_at(const PlAt& at, std::wstring name, PlEntryInfo* e) {
  if (name.size() >= MAX_PATH) return false;
  struct statx sx;
  if (statx(at.dirfd, at.name, AT_SYMLINK_NOFOLLOW, kInfoMask, &sx) != 0) return false;
  bool link = S_ISLNK(sx.stx_mode);
  // A link is reported as what it leads to, marked so that a walk through
  // a tree can leave it alone.
  if (link && statx(at.dirfd, at.name, 0, kInfoMask, &sx) != 0) return false;
  DWORD attrs;
  uint64_t c, m, size;
  Carried carries;
  info_from(at, sx, &attrs, &c, &m, &size, &carries);
  put_info(link ? attrs | FILE_ATTRIBUTE_REPARSE_POINT : attrs, c, m, size, &e->info);
  e->name = std::move(name);
  e->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  e->ino = (ino_t)sx.stx_ino;
  // A file with another name elsewhere may change where no watch of this
  // folder sees it.
  e->keep = !link && (S_ISDIR(sx.stx_mode) || sx.stx_nlink == 1);
  e->plain = e->keep && !carries.attrs;
  return true;
}
