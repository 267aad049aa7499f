// Operations on files and folders by path.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "pl_fs.h"

namespace {

// Resolves path to an existing entry; sets the CE error when missing.
bool existing(LPCWSTR path, PlPath* p, struct stat* st) {
  if (!pl_resolve(path, p)) return false;
  if (p->name.empty()) return pl_fail(ERROR_ACCESS_DENIED);
  if (!p->exists) return pl_fail(p->parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  *st = p->st;
  return true;
}

bool read_only(const std::string& host, bool dir) { return (pl_attrs_get(host, dir) & FILE_ATTRIBUTE_READONLY) != 0; }

bool copy_by_reading(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, (size_t)(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
  }
}

// Errors of the in-kernel copies that mean "not between these two files".
bool unsupported(int err) { return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Repeats an in-kernel copy step until *done reaches size or the step has
// nothing more to give here. False on a real error.
template <typename Step>
bool kernel_copy(Step step, off_t size, off_t* done) {
  while (*done < size) {
    ssize_t n = step();
    if (n > 0)
      *done += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return n == 0 || unsupported(errno);  // no data from a file that reports a size, or not here
  }
  return true;
}

// Copies in (size bytes) to out: within the kernel when it can
// (copy_file_range, then sendfile), else through a buffer. Each way moves
// both files' offsets, so the next way goes on where one stopped.
bool copy_data(int in, int out, off_t size) {
  off_t done = 0;
  const size_t chunk = (size_t)1 << 30;
  if (!kernel_copy([&] { return copy_file_range(in, nullptr, out, nullptr, chunk, 0); }, size, &done)) return false;
  if (!kernel_copy([&] { return sendfile(out, in, nullptr, chunk); }, size, &done)) return false;
  return done >= size || copy_by_reading(in, out);
}

}  // namespace

BOOL DeleteFile(LPCWSTR path) {
  if (pl_fault_hit("DeleteFile", path)) return FALSE;
  PlPath p;
  struct stat st;
  if (!existing(path, &p, &st)) return FALSE;
  if (S_ISDIR(st.st_mode)) return pl_fail(ERROR_ACCESS_DENIED);
  if (read_only(p.host, false)) return pl_fail(ERROR_ACCESS_DENIED);
  if (!pl_share_check_path(p.host, st, kAccessDelete)) return FALSE;
  if (unlink(p.host.c_str()) != 0) return pl_fail(pl_errno_to_error(errno));
  return TRUE;
}

BOOL MoveFile(LPCWSTR from, LPCWSTR to) {
  if (pl_fault_hit("MoveFile", from)) return FALSE;
  PlPath src, dst;
  struct stat st, dt;
  if (!existing(from, &src, &st)) return FALSE;
  if (!pl_resolve(to, &dst)) return FALSE;
  if (dst.name.empty()) return pl_fail(ERROR_ACCESS_DENIED);
  if (!dst.parentExists) return pl_fail(ERROR_PATH_NOT_FOUND);
  std::string target = dst.host;
  if (dst.exists) {
    dt = dst.st;
    // The same entry under another spelling renames it; anything else is in the way.
    if (dt.st_ino != st.st_ino || dt.st_dev != st.st_dev) return pl_fail(ERROR_ALREADY_EXISTS);
    std::wstring t = to;
    size_t cut = t.find_last_of(L"\\/");
    target = dst.parent + "/" + pl_to_utf8(cut == std::wstring::npos ? t : t.substr(cut + 1));
  }
  if (S_ISDIR(st.st_mode) && (target + "/").compare(0, src.host.size() + 1, src.host + "/") == 0 && target != src.host)
    return pl_fail(ERROR_ACCESS_DENIED);  // into itself
  if (!S_ISDIR(st.st_mode) && !pl_share_check_path(src.host, st, kAccessDelete)) return FALSE;
  if (rename(src.host.c_str(), target.c_str()) != 0) return pl_fail(pl_errno_to_error(errno));
  return TRUE;
}

namespace {

// Opens the source of a copy for reading (one call when it is spelled
// exactly as it exists); st gets its stat, host its host path. False with
// the CE error set.
bool open_source(LPCWSTR from, int* in, struct stat* st, std::string* host) {
  int fd = pl_open_exact(from, O_RDONLY | O_CLOEXEC, host);
  if (fd < 0) {
    PlPath src;
    if (!existing(from, &src, st)) return false;
    if (S_ISDIR(st->st_mode)) return pl_fail(ERROR_ACCESS_DENIED);
    *host = src.host;
    fd = open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pl_fail(pl_errno_to_error(errno));
  }
  if (fstat(fd, st) != 0 || S_ISDIR(st->st_mode)) {
    DWORD err = S_ISDIR(st->st_mode) ? ERROR_ACCESS_DENIED : pl_errno_to_error(errno);
    close(fd);
    return pl_fail(err);
  }
  *in = fd;
  return true;
}

// The target of a copy, open for writing.
struct CopyTarget {
  int fd = -1;
  std::string host;
  bool existed = false;
  int fsBirth = -1;  // as pl_ctime_set_new takes it
};

// Opens the target of a copy from a source with stat st: a new file in one
// walk when no entry of its name exists in any case; otherwise an existing
// one is checked (read-only, the source itself, open handles) and
// truncated. False with the CE error set.
bool open_target(LPCWSTR to, BOOL failIfExists, const struct stat& st, CopyTarget* t) {
  bool fsBirth = false;
  t->fd = pl_create_exact(to, O_WRONLY | O_CLOEXEC, &t->host, &fsBirth);
  if (t->fd >= 0) {
    t->fsBirth = fsBirth ? 1 : 0;
    return true;
  }
  PlPath dst;
  if (!pl_resolve(to, &dst)) return false;
  if (dst.name.empty()) return pl_fail(ERROR_ACCESS_DENIED);
  if (!dst.parentExists) return pl_fail(ERROR_PATH_NOT_FOUND);
  t->host = dst.host;
  t->existed = dst.exists;
  if (t->existed) {
    const struct stat& dt = dst.st;
    if (failIfExists) return pl_fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dt.st_mode) || read_only(dst.host, false)) return pl_fail(ERROR_ACCESS_DENIED);
    if (dt.st_ino == st.st_ino && dt.st_dev == st.st_dev) return pl_fail(ERROR_SHARING_VIOLATION);
    if (!pl_share_check_path(dst.host, dt, GENERIC_WRITE)) return false;
  }
  t->fd = open(dst.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0), 0666);
  if (t->fd < 0) return pl_fail(errno == EEXIST ? ERROR_FILE_EXISTS : pl_errno_to_error(errno));
  return true;
}

}  // namespace

BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (pl_fault_hit("CopyFile", from)) return FALSE;
  PlDircacheOnce once;
  int in;
  struct stat st;
  std::string source;
  if (!open_source(from, &in, &st, &source)) return FALSE;
  CopyTarget out;
  if (!pl_share_check_fd(in, st, GENERIC_READ) || !open_target(to, failIfExists, st, &out)) {
    close(in);
    return FALSE;
  }
  bool ok = copy_data(in, out.fd, st.st_size);
  DWORD err = ok ? 0 : pl_errno_to_error(errno);
  // The copy keeps the source's last-write time and attributes; it is created now.
  struct timespec ts[2] = {st.st_mtim, st.st_mtim};
  futimens(out.fd, ts);
  if (ok && !out.existed) pl_ctime_set_new(out.fd, out.host, out.fsBirth);
  // A source that a find saw without CE attributes, unchanged since, has none.
  size_t slash = source.rfind('/');
  DWORD attrs = slash != std::string::npos && pl_dircache_plain(source.substr(0, slash), source.substr(slash + 1), st)
                    ? FILE_ATTRIBUTE_NORMAL
                    : pl_attrs_get_at(PlAt{in, "", out.host}, false);
  close(in);
  if (close(out.fd) != 0 && ok) {
    ok = false;
    err = pl_errno_to_error(errno);
  }
  if (!ok) {
    unlink(out.host.c_str());
    return pl_fail(err == ERROR_GEN_FAILURE ? ERROR_WRITE_FAULT : err);
  }
  // A new file has no attributes yet: only those to keep need storing.
  if (out.existed || attrs != FILE_ATTRIBUTE_NORMAL) pl_attrs_set(out.host, attrs);
  return TRUE;
}

BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES sa) {
  if (pl_fault_hit("CreateDirectory", path)) return FALSE;
  std::string host;
  bool fsBirth = false;
  if (pl_mkdir_exact(path, &host, &fsBirth)) {
    pl_ctime_set_new(-1, host, fsBirth ? 1 : 0);
    return TRUE;
  }
  PlPath p;
  if (!pl_resolve(path, &p)) return FALSE;
  if (p.name.empty() || p.exists) return pl_fail(ERROR_ALREADY_EXISTS);
  if (!p.parentExists) return pl_fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(p.host.c_str(), 0777) != 0) return pl_fail(pl_errno_to_error(errno));
  pl_ctime_set_new(-1, p.host, -1);
  return TRUE;
}

BOOL RemoveDirectory(LPCWSTR path) {
  if (pl_fault_hit("RemoveDirectory", path)) return FALSE;
  PlPath p;
  struct stat st;
  if (!existing(path, &p, &st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return pl_fail(ERROR_DIRECTORY);
  if (read_only(p.host, true)) return pl_fail(ERROR_ACCESS_DENIED);
  if (rmdir(p.host.c_str()) != 0) return pl_fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : pl_errno_to_error(errno));
  return TRUE;
}

DWORD GetFileAttributes(LPCWSTR path) {
  PlPath p;
  if (!pl_resolve(path, &p)) return INVALID_FILE_ATTRIBUTES;
  DWORD attrs;
  if (!pl_stat_info(p.host, &attrs, nullptr, nullptr, nullptr)) {
    return pl_fail(p.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  }
  return attrs;
}

BOOL SetFileAttributes(LPCWSTR path, DWORD attrs) {
  PlPath p;
  struct stat st;
  if (!existing(path, &p, &st)) return FALSE;
  return pl_attrs_set(p.host, attrs == FILE_ATTRIBUTE_NORMAL ? 0 : attrs);
}

BOOL GetFileAttributesEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) return pl_fail(ERROR_INVALID_PARAMETER);
  PlPath p;
  struct stat st;
  if (!existing(path, &p, &st)) return FALSE;
  pl_file_info(p.host, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info));
  return TRUE;
}

BOOL GetDiskFreeSpaceEx(LPCWSTR path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total, PULARGE_INTEGER totalFree) {
  PlPath p;
  if (!pl_resolve(path ? path : L"\\", &p)) return FALSE;
  if (!p.name.empty() && !p.exists) return pl_fail(ERROR_PATH_NOT_FOUND);
  struct statvfs vs;
  if (statvfs(p.host.c_str(), &vs) != 0) return pl_fail(pl_errno_to_error(errno));
  if (freeToCaller) freeToCaller->QuadPart = (ULONGLONG)vs.f_bavail * vs.f_frsize;
  if (total) total->QuadPart = (ULONGLONG)vs.f_blocks * vs.f_frsize;
  if (totalFree) totalFree->QuadPart = (ULONGLONG)vs.f_bfree * vs.f_frsize;
  return TRUE;
}

// ---- C runtime wide file calls ------------------------------------------------
FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  std::string m;  // "r", "w+b" ...: the mode letters up to any ", ccs=" part
  for (const wchar_t* c = mode; *c && *c != L','; c++)
    if (*c == L'r' || *c == L'w' || *c == L'a' || *c == L'+' || *c == L'b') m += (char)*c;
  if (pl_fault_hit("CreateFile", path)) {
    errno = EIO;
    return nullptr;
  }
  PlPath p;
  if (!pl_resolve(path, &p) || p.name.empty()) {
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return nullptr;
  }
  const struct stat& st = p.st;
  bool exists = p.exists;
  bool writes = m.find_first_of("wa+") != std::string::npos;
  if (exists && writes && read_only(p.host, S_ISDIR(st.st_mode))) {
    errno = EACCES;
    return nullptr;
  }
  // The stream shares everything, but must respect what open handles deny.
  DWORD access = (m[0] == 'r' || m.find('+') != std::string::npos ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0);
  if (exists && !pl_share_check_path(p.host, st, access)) {
    errno = EACCES;
    return nullptr;
  }
  FILE* f = pl_open_stream(p.host, m);
  if (f && !exists) pl_ctime_set_new(fileno(f), p.host, -1);
  return f;
}

int _wremove(const wchar_t* path) {
  if (DeleteFile(path)) return 0;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return -1;
}

int _wrename(const wchar_t* from, const wchar_t* to) {
  if (MoveFile(from, to)) return 0;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return -1;
}

int _wmkdir(const wchar_t* path) {
  if (CreateDirectory(path, nullptr)) return 0;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
  return -1;
}
