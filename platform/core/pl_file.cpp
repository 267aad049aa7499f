// File handles: CreateFile and the calls on an open file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pl_fs.h"

namespace {

// Implements the Windows-style open-file calls on top of POSIX descriptors. CreateFile resolves
// the path, opens the file, registers its access and sharing, and returns a handle to an object
// that holds all of this. The other calls look that object up from the handle and check the access
// recorded at opening where they need it, before they work on its descriptor. Reads and writes
// without an OVERLAPPED, SetFilePointer and SetEndOfFile all share the descriptor's own offset.
// Failures return through pl_fail or leave the last error to the helper that failed.
struct PlFile : PlObject {
  PlObjType type() const override { return PlObjType::File; }
  ~PlFile() override {
    if (fd >= 0) close(fd);
    if (lockFd >= 0) close(lockFd);
    pl_share_release(&share);
  }
  int fd = -1;
  // A second, read-only descriptor for the same file, handed to pl_share_acquire and kept open as
  // long as the object lives.
  int lockFd = -1;
  PlShareCount share;
  // Access as the caller asked for it. Later calls test this and not the descriptor's mode, which
  // can be wider.
  DWORD access = 0;
  std::string host;
  std::wstring ce;
};

bool can_read(DWORD a) { return (a & (GENERIC_READ | GENERIC_ALL)) != 0; }
bool can_write(DWORD a) { return (a & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

std::shared_ptr<PlFile> get_file(HANDLE h) { return pl_handle_get_as<PlFile>(h, PlObjType::File); }

void touch_write_time(int fd) {
  struct timespec ts[2];
  ts[0] = ts[1] = pl_ft_to_timespec(pl_filetime_now());
  futimens(fd, ts);
}

}  // namespace

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                  HANDLE templ) {
  if (!path) return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (pl_is_device_name(path)) return pl_device_open(path, access, share);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  if (disposition == TRUNCATE_EXISTING && !can_write(access))
    return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // Device names and bad arguments have returned by now, so they don't add to the "CreateFile"
  // count, which _wfopen shares.
  if (pl_fault_hit("CreateFile", path)) return INVALID_HANDLE_VALUE;
  PlPath p;
  if (!pl_resolve(path, &p)) return INVALID_HANDLE_VALUE;
  if (p.name.empty()) return pl_fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);  // the root folder itself
  if (!p.parentExists) return pl_fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  const struct stat& st = p.st;
  bool exists = p.exists;
  if (exists && S_ISDIR(st.st_mode)) return pl_fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (exists && disposition == CREATE_NEW) return pl_fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // A read-only file can still be opened for reading; only write access or a disposition that
  // empties it is refused.
  if (exists && (can_write(access) || truncate) && (pl_attrs_get(p.host, false) & FILE_ATTRIBUTE_READONLY))
    return pl_fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);

  int mode = can_read(access) && can_write(access) ? O_RDWR : can_write(access) ? O_WRONLY : O_RDONLY;
  // ftruncate needs a writable descriptor, so CREATE_ALWAYS with only GENERIC_READ on an existing
  // file opens it O_RDWR. WriteFile still refuses such a handle, because access is unchanged.
  if (truncate && mode == O_RDONLY) mode = O_RDWR;
  int oflags = mode | O_CLOEXEC;
  // O_EXCL makes sure a file treated as new was really created by this call, which the unlink
  // further down relies on.
  if (!exists) oflags |= O_CREAT | O_EXCL;
  int fd = open(p.host.c_str(), oflags, 0666);
  if (fd < 0) return pl_fail(errno == EEXIST ? ERROR_FILE_EXISTS : pl_errno_to_error(errno), INVALID_HANDLE_VALUE);
  auto f = std::make_shared<PlFile>();
  f->fd = fd;
  f->access = access;
  f->host = p.host;
  f->ce = pl_ce_path(p.host);
  f->lockFd = open(p.host.c_str(), O_RDONLY | O_CLOEXEC);
  // An existing file is identified by the stat from pl_resolve; a new one had none then, so it is
  // read from the open descriptor.
  struct stat id = p.st;
  if (f->lockFd >= 0 && !exists && fstat(fd, &id) != 0) id = {};
  if (f->lockFd < 0 || !pl_share_acquire(f->lockFd, id, access, share, &f->share)) {
    // The error is saved before unlink, which could overwrite errno. Returning drops f, whose
    // destructor closes the descriptors.
    DWORD err = f->lockFd < 0 ? pl_errno_to_error(errno) : GetLastError();
    if (!exists) unlink(p.host.c_str());
    return pl_fail(err, INVALID_HANDLE_VALUE);
  }
  if (!exists) {
    pl_ctime_set_new(fd, p.host, -1);
    // Attribute bits in flags count only for a file created here; an existing one keeps its own.
    DWORD attrs = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY);
    if (attrs) pl_attrs_set(p.host, attrs);
    touch_write_time(fd);
  }
  // Emptying waits until sharing is granted, so a refused open leaves the old contents intact.
  // That is why open gets no O_TRUNC.
  if (truncate) {
    if (ftruncate(fd, 0) != 0) return pl_fail(pl_errno_to_error(errno), INVALID_HANDLE_VALUE);
    touch_write_time(fd);
  }
  HANDLE h = pl_handle_alloc(f);
  bool existed = exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // Success also sets the last error: CREATE_ALWAYS or OPEN_ALWAYS on an existing file gives a
  // valid handle plus ERROR_ALREADY_EXISTS.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

namespace {

// ReadFile and WriteFile: the device branch, the checks, the fault hook and
// the loop that retries interrupted and partial transfers. A read ends
// early at the end of the file; a write stamps the last-write time.
BOOL transfer(HANDLE h, void* buf, DWORD size, LPDWORD done, LPOVERLAPPED ov, bool write) {
  // Cleared first, so that every early failure reports zero bytes.
  if (done) *done = 0;
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  bool device = o->type() == PlObjType::Device;
  std::shared_ptr<PlFile> f = device ? nullptr : get_file(h);
  if (!device && !f) return FALSE;
  if (!buf && size) return pl_fail(ERROR_INVALID_PARAMETER);
  if (device) return write ? pl_device_write(h, buf, size, done) : pl_device_read(h, buf, size, done);
  if (!(write ? can_write(f->access) : can_read(f->access))) return pl_fail(ERROR_ACCESS_DENIED);
  if (pl_fault_hit(write ? "WriteFile" : "ReadFile", f->ce.c_str())) return FALSE;
  size_t moved = 0;
  while (moved < size) {
    char* at = static_cast<char*>(buf) + moved;
    size_t left = size - moved;
    // The two halves form a 64-bit offset: OffsetHigh 1 and Offset 0x10 give 0x100000010, plus
    // what has already moved. pread and pwrite leave the descriptor's own offset alone.
    off_t off = ov ? (off_t)((((uint64_t)ov->OffsetHigh << 32) | ov->Offset) + moved) : 0;
    ssize_t n = write ? (ov ? pwrite(f->fd, at, left, off) : ::write(f->fd, at, left))
                      : (ov ? pread(f->fd, at, left, off) : ::read(f->fd, at, left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      DWORD err = pl_errno_to_error(errno);
      // Bytes moved before the error are still reported, though the call fails.
      if (done) *done = (DWORD)moved;
      return pl_fail(err);
    }
    if (n == 0 && !write) break;
    moved += (size_t)n;
  }
  if (done) *done = (DWORD)moved;
  if (write) touch_write_time(f->fd);
  return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE h, LPVOID buf, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  return transfer(h, buf, toRead, read, ov, false);
}

BOOL WriteFile(HANDLE h, LPCVOID buf, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  return transfer(h, const_cast<void*>(buf), toWrite, written, ov, true);
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = get_file(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  // The low half goes through uint32_t so that its sign bit can't spill into the high half: high 1
  // and low 0x80000000 give 0x180000000. Without a high half, distance is signed, so -16 moves
  // back 16 bytes.
  int64_t dist =
      distanceHigh ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance) : (int64_t)distance;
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
    return pl_fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  int64_t pos = base + dist;
  if (pos < 0) return pl_fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  if (lseek(f->fd, (off_t)pos, SEEK_SET) < 0) return pl_fail(pl_errno_to_error(errno), INVALID_SET_FILE_POINTER);
  if (distanceHigh) *distanceHigh = (LONG)(pos >> 32);
  // A valid position such as 0xFFFFFFFF has the same low half as INVALID_SET_FILE_POINTER, so
  // callers need the cleared last error to tell them apart.
  SetLastError(ERROR_SUCCESS);
  return (DWORD)pos;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  auto f = get_file(h);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return pl_fail(pl_errno_to_error(errno), INVALID_FILE_SIZE);
  // A size of 0x140000000 is returned as high 1 and low 0x40000000.
  if (sizeHigh) *sizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)st.st_size;
}

BOOL FlushFileBuffers(HANDLE h) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (pl_fault_hit("FlushFileBuffers", f->ce.c_str())) return FALSE;
  // A handle without write access has nothing to flush and succeeds.
  if (can_write(f->access) && fsync(f->fd) != 0) return pl_fail(pl_errno_to_error(errno));
  return TRUE;
}

BOOL SetEndOfFile(HANDLE h) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!can_write(f->access)) return pl_fail(ERROR_ACCESS_DENIED);
  if (pl_fault_hit("SetEndOfFile", f->ce.c_str())) return FALSE;
  // The current offset becomes the new end: the file is cut there, or grows with zeros if the
  // offset lies beyond its end.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) return pl_fail(pl_errno_to_error(errno));
  touch_write_time(f->fd);
  return TRUE;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  auto f = get_file(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return pl_fail(pl_errno_to_error(errno));
  auto put = [](LPFILETIME out, uint64_t v) {
    if (!out) return;
    out->dwLowDateTime = (DWORD)v;
    out->dwHighDateTime = (DWORD)(v >> 32);
  };
  // The creation time is looked up by host path, not taken from the descriptor's stat.
  put(creation, pl_ctime_get(f->host));
  put(access, pl_timespec_to_ft(st.st_mtim));
  put(write, pl_timespec_to_ft(st.st_mtim));
  return TRUE;
}

BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  auto f = get_file(h);
  if (!f) return FALSE;
  if (!can_write(f->access)) return pl_fail(ERROR_ACCESS_DENIED);
  auto val = [](const FILETIME* ft) { return ((uint64_t)ft->dwHighDateTime << 32) | ft->dwLowDateTime; };
  // Null pointers leave the matching time unchanged.
  if (creation) pl_ctime_set(f->host, val(creation));
  if (write) {
    struct timespec ts[2];
    ts[0] = ts[1] = pl_ft_to_timespec(val(write));
    futimens(f->fd, ts);
  }
  return TRUE;
}
