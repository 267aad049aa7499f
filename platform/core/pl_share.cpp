// Share modes between open handles of every program of the device. Each
// open file handle keeps a second, read-only descriptor of the file on which
// it holds open-file-description locks on bytes far past any real data: one
// byte per access it has (read, write, delete) and one per access it does
// not share. A new open conflicts when a byte for what it wants is held as
// "not shared", or when a byte for what it does not share is held as "in
// use". The locks vanish with the descriptor, also when a program dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "pl_fs.h"

namespace {

const off_t kBase = (off_t)1 << 62;
enum Slot { kUseRead, kUseWrite, kUseDelete, kDenyRead, kDenyWrite, kDenyDelete };

std::mutex g_lock;
int g_serial_fd = -1;
std::string g_serial_path;

// Serialises check-and-take between the device's programs.
struct Serial {
  std::unique_lock<std::mutex> local{g_lock};
  Serial() {
    std::string dir = pl_run_dir();
    std::string path = dir + "/share.lock";
    if (path != g_serial_path) {
      if (g_serial_fd >= 0) close(g_serial_fd);
      pl_make_dirs(dir);
      g_serial_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      g_serial_path = path;
    }
    if (g_serial_fd >= 0) flock(g_serial_fd, LOCK_EX);
  }
  ~Serial() {
    if (g_serial_fd >= 0) flock(g_serial_fd, LOCK_UN);
  }
};

// Tests for (cmd F_OFD_GETLK) or takes (F_OFD_SETLK) a lock on a slot byte.
bool lock_slot(int fd, int slot, int cmd, short type, struct flock* fl) {
  *fl = {};
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_start = kBase + slot;
  fl->l_len = 1;
  return fcntl(fd, cmd, fl) == 0;
}

bool held(int fd, int slot) {
  struct flock fl;
  return lock_slot(fd, slot, F_OFD_GETLK, F_WRLCK, &fl) && fl.l_type != F_UNLCK;
}

bool take(int fd, int slot) {
  struct flock fl;
  return lock_slot(fd, slot, F_OFD_SETLK, F_RDLCK, &fl);
}

struct Wants {
  bool use[3];
  bool deny[3];
};

Wants wants(DWORD access, DWORD share) {
  Wants w;
  w.use[0] = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  w.use[1] = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  w.use[2] = (access & kAccessDelete) != 0;
  w.deny[0] = !(share & FILE_SHARE_READ);
  w.deny[1] = !(share & FILE_SHARE_WRITE);
  w.deny[2] = !(share & FILE_SHARE_DELETE);
  return w;
}

bool conflicts(int fd, const Wants& w) {
  for (int i = 0; i < 3; i++) {
    if (w.use[i] && held(fd, kDenyRead + i)) return true;
    if (w.deny[i] && held(fd, kUseRead + i)) return true;
  }
  return false;
}

}  // namespace

bool pl_share_acquire(int lockFd, DWORD access, DWORD share) {
  Wants w = wants(access, share);
  // A handle opened for no access (attributes only) takes no part in sharing.
  if (!w.use[0] && !w.use[1] && !w.use[2]) return true;
  Serial s;
  if (conflicts(lockFd, w)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  for (int i = 0; i < 3; i++) {
    if (w.use[i]) take(lockFd, kUseRead + i);
    if (w.deny[i]) take(lockFd, kDenyRead + i);
  }
  return true;
}

// A check takes nothing, so it needs no serialising: an open that races
// with it succeeds either way, before or after.
bool pl_share_check_fd(int fd, DWORD access) {
  Wants w = wants(access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (conflicts(fd, w)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

bool pl_share_check_path(const std::string& host, DWORD access) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  bool ok = pl_share_check_fd(fd, access);
  close(fd);
  return ok;
}
