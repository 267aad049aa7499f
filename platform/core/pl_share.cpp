// Share modes between open handles of every program of the device. Each
// open file handle keeps a second, read-only descriptor of the file on which
// it holds open-file-description locks on bytes far past any real data: one
// byte per access it has (read, write, delete) and one per access it does
// not share. A new open conflicts when a byte for what it wants is held as
// "not shared", or when a byte for what it does not share is held as "in
// use". The locks vanish with the descriptor, also when a program dies.
//
// Beside the locks, the device-wide open table (<run>/share.table, mapped
// by every program) counts for each bucket of files (by device and inode)
// the handles that may hold share records on them: a count goes up before
// a handle takes its records and down once its descriptor is closed. A
// check on a file whose bucket counts none needs no lock round trip. A
// program that dies with handles open leaves its counts up, which only
// costs its buckets the round trip from then on. (A child of fork() that
// keeps a handle's descriptors past the parent's close is not counted:
// programs start others with fork and exec, which closes them.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "pl_fs.h"

namespace {

const size_t kBuckets = 4096;
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "the table's counts are shared between programs");

std::mutex g_table_lock;
std::atomic<uint32_t>* g_table = nullptr;
// Paths outlive static destruction: threads still running while a program
// exits (a process reaper, a program's I/O thread) open and close files.
std::string& g_table_path = *new std::string;
// The root generation g_table_path was last checked for.
bool g_table_known = false;
unsigned g_table_generation = 0;

// The table of the current device root, mapped on first use; null when it
// cannot be (every check then takes the round trip).
std::atomic<uint32_t>* table() {
  std::lock_guard<std::mutex> g(g_table_lock);
  unsigned generation = pl_root_generation();
  if (g_table_known && generation == g_table_generation) return g_table;
  g_table_known = true;
  g_table_generation = generation;
  const std::string& dir = pl_run_dir();
  std::string path = dir + "/share.table";
  if (path == g_table_path) return g_table;
  // A table of an earlier root stays mapped: handles opened there still count in it.
  g_table = nullptr;
  g_table_path = path;
  pl_make_dirs(dir);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const size_t size = kBuckets * sizeof(uint32_t);
  void* m = MAP_FAILED;
  if (pl_reserve_file(fd, size)) m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (m != MAP_FAILED) g_table = static_cast<std::atomic<uint32_t>*>(m);
  return g_table;
}

size_t bucket_of(const struct stat& st) {
  uint64_t h = (uint64_t)st.st_ino * 0x9E3779B97F4A7C15ull ^ (uint64_t)st.st_dev * 0xC2B2AE3D27D4EB4Full;
  return (size_t)(h >> 52) % kBuckets;
}

const off_t kBase = (off_t)1 << 62;
enum Slot { kUseRead, kUseWrite, kUseDelete, kDenyRead, kDenyWrite, kDenyDelete };

std::mutex g_lock;
int g_serial_fd = -1;
std::string& g_serial_path = *new std::string;  // outlives static destruction, as above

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

bool pl_share_acquire(int lockFd, const struct stat& st, DWORD access, DWORD share, PlShareCount* count) {
  Wants w = wants(access, share);
  // A handle opened for no access (attributes only) takes no part in sharing.
  if (!w.use[0] && !w.use[1] && !w.use[2]) return true;
  Serial s;
  // Counted before any record is taken, so that a check never misses one.
  if (std::atomic<uint32_t>* t = table()) {
    count->slot = &t[bucket_of(st)];
    count->slot->fetch_add(1);
  }
  if (conflicts(lockFd, w)) {
    pl_share_release(count);
    return pl_fail(ERROR_SHARING_VIOLATION, false);
  }
  for (int i = 0; i < 3; i++) {
    if (w.use[i]) take(lockFd, kUseRead + i);
    if (w.deny[i]) take(lockFd, kDenyRead + i);
  }
  return true;
}

void pl_share_release(PlShareCount* count) {
  if (count->slot) count->slot->fetch_sub(1);
  count->slot = nullptr;
}

namespace {

// Whether no handle anywhere may hold share records on the file.
bool none_open(const struct stat& st) {
  std::atomic<uint32_t>* t = table();
  return t && t[bucket_of(st)].load() == 0;
}

}  // namespace

// A check takes nothing, so it needs no serialising: an open that races
// with it succeeds either way, before or after.
bool pl_share_check_fd(int fd, const struct stat& st, DWORD access) {
  if (none_open(st)) return true;
  Wants w = wants(access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (conflicts(fd, w)) return pl_fail(ERROR_SHARING_VIOLATION, false);
  return true;
}

bool pl_share_check_path(const std::string& host, const struct stat& st, DWORD access) {
  if (none_open(st)) return true;
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  bool ok = pl_share_check_fd(fd, st, access);
  close(fd);
  return ok;
}
