// File handles: CreateFile and the calls on an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pl_fs.h"

namespace {

struct PlFile : PlObject {
  PlObjType type() const override { return PlObjType::File; }
  ~PlFile() override {
    if (fd >= 0) close(fd);
    if (lockFd >= 0) close(lockFd);
    pl_share_release(&share);
  }
  int fd = -1;
  int lockFd = -1;
  PlShareCount share;
  DWORD access = 0;
  std::string host;
  std::wstring ce;
};

bool can_read(DWORD a) { return (a & (GENERIC_READ | GENERIC_ALL)) != 0; }
bool can_write(DWORD a) { return (a & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

HANDLE fail(DWORD err) {
  SetLastError(err);
  return INVALID_HANDLE_VALUE;
}

std::shared_ptr<PlFile> get_file(HANDLE h) { return pl_handle_get_as<PlFile>(h, PlObjType::File); }

void touch_write_time(int fd) {
  struct timespec ts[2];
  ts[0] = ts[1] = pl_ft_to_timespec(pl_filetime_now());
  futimens(fd, ts);
}

}  // namespace

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                  HANDLE templ) {
  if (!path) return fail(ERROR_INVALID_PARAMETER);
  if (pl_is_device_name(path)) return pl_device_open(path, access, share);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  if (disposition == TRUNCATE_EXISTING && !can_write(access)) return fail(ERROR_INVALID_PARAMETER);
  if (pl_fault_hit("CreateFile", path)) return INVALID_HANDLE_VALUE;
  PlPath p;
  if (!pl_resolve(path, &p)) return INVALID_HANDLE_VALUE;
  if (p.name.empty()) return fail(ERROR_ACCESS_DENIED);  // the root folder itself
  if (!p.parentExists) return fail(ERROR_PATH_NOT_FOUND);
  const struct stat& st = p.st;
  bool exists = p.exists;
  if (exists && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (exists && disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return fail(ERROR_FILE_NOT_FOUND);
  bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (exists && (can_write(access) || truncate) && (pl_attrs_get(p.host, false) & FILE_ATTRIBUTE_READONLY))
    return fail(ERROR_ACCESS_DENIED);

  int mode = can_read(access) && can_write(access) ? O_RDWR : can_write(access) ? O_WRONLY : O_RDONLY;
  if (truncate && mode == O_RDONLY) mode = O_RDWR;
  int oflags = mode | O_CLOEXEC;
  if (!exists) oflags |= O_CREAT | O_EXCL;
  int fd = open(p.host.c_str(), oflags, 0666);
  if (fd < 0) return fail(errno == EEXIST ? ERROR_FILE_EXISTS : pl_errno_to_error(errno));
  auto f = std::make_shared<PlFile>();
  f->fd = fd;
  f->access = access;
  f->host = p.host;
  f->ce = pl_ce_path(p.host);
  f->lockFd = open(p.host.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat id = p.st;
  if (f->lockFd >= 0 && !exists && fstat(fd, &id) != 0) id = {};
  if (f->lockFd < 0 || !pl_share_acquire(f->lockFd, id, access, share, &f->share)) {
    DWORD err = f->lockFd < 0 ? pl_errno_to_error(errno) : GetLastError();
    if (!exists) unlink(p.host.c_str());
    return fail(err);
  }
  if (!exists) {
    pl_ctime_set_new(fd, p.host, -1);
    DWORD attrs = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY);
    if (attrs) pl_attrs_set(p.host, attrs);
    touch_write_time(fd);
  }
  if (truncate) {
    if (ftruncate(fd, 0) != 0) return fail(pl_errno_to_error(errno));
    touch_write_time(fd);
  }
  HANDLE h = pl_handle_alloc(f);
  bool existed = exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  if (read) *read = 0;
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  if (o->type() == PlObjType::Device) {
    if (!buf && toRead) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return pl_device_read(h, buf, toRead, read);
  }
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!buf && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!can_read(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (pl_fault_hit("ReadFile", f->ce.c_str())) return FALSE;
  size_t done = 0;
  while (done < toRead) {
    ssize_t n = ov ? pread(f->fd, (char*)buf + done, toRead - done,
                           (off_t)((((uint64_t)ov->OffsetHigh << 32) | ov->Offset) + done))
                   : ::read(f->fd, (char*)buf + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(pl_errno_to_error(errno));
      if (read) *read = (DWORD)done;
      return FALSE;
    }
    if (n == 0) break;
    done += (size_t)n;
  }
  if (read) *read = (DWORD)done;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  if (written) *written = 0;
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  if (o->type() == PlObjType::Device) {
    if (!buf && toWrite) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return pl_device_write(h, buf, toWrite, written);
  }
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!buf && toWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!can_write(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (pl_fault_hit("WriteFile", f->ce.c_str())) return FALSE;
  size_t done = 0;
  while (done < toWrite) {
    ssize_t n = ov ? pwrite(f->fd, (const char*)buf + done, toWrite - done,
                            (off_t)((((uint64_t)ov->OffsetHigh << 32) | ov->Offset) + done))
                   : ::write(f->fd, (const char*)buf + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(pl_errno_to_error(errno));
      if (written) *written = (DWORD)done;
      return FALSE;
    }
    done += (size_t)n;
  }
  if (written) *written = (DWORD)done;
  touch_write_time(f->fd);
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = get_file(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  int64_t dist = distanceHigh ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance)
                              : (int64_t)distance;
  int64_t base;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    fstat(f->fd, &st);
    base = st.st_size;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t pos = base + dist;
  if (pos < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, (off_t)pos, SEEK_SET) < 0) {
    SetLastError(pl_errno_to_error(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = (LONG)(pos >> 32);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)pos;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  auto f = get_file(h);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetLastError(pl_errno_to_error(errno));
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)st.st_size;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (pl_fault_hit("FlushFileBuffers", f->ce.c_str())) return FALSE;
  if (can_write(f->access) && fsync(f->fd) != 0) {
    SetLastError(pl_errno_to_error(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!can_write(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (pl_fault_hit("SetEndOfFile", f->ce.c_str())) return FALSE;
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    SetLastError(pl_errno_to_error(errno));
    return FALSE;
  }
  touch_write_time(f->fd);
  return TRUE;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  auto f = get_file(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetLastError(pl_errno_to_error(errno));
    return FALSE;
  }
  auto put = [](LPFILETIME out, uint64_t v) {
    if (!out) return;
    out->dwLowDateTime = (DWORD)v;
    out->dwHighDateTime = (DWORD)(v >> 32);
  };
  put(creation, pl_ctime_get(f->host));
  put(access, pl_timespec_to_ft(st.st_mtim));
  put(write, pl_timespec_to_ft(st.st_mtim));
  return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!can_write(f->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto val = [](const FILETIME* ft) { return ((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime; };
  if (creation) pl_ctime_set(f->host, val(creation));
  if (write) {
    struct timespec ts[2];
    ts[0] = ts[1] = pl_ft_to_timespec(val(write));
    futimens(f->fd, ts);
  }
  return TRUE;
}
