/*
 * Lets separate programs share one block of memory and agree on who is using it. map_run_file
 * makes the folders, grows the file, maps it and runs the caller's set-up, holding the file lock
 * from the size check to the end of the set-up. That set-up can place a robust mutex in the block,
 * which then guards later changes without the file lock.
 */
#include "ipc_shared.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pl_object.h"
#include "pl_platform.h"

namespace ipc {

ProgramId self() {
  static thread_local ProgramId cached;
  pid_t p = getpid();
  if (cached.pid != p) cached = ProgramId{p, pl_process_start(p)};  // first use, or a child after fork
  return cached;
}

// The pid test comes first, so an empty record with pid 0 counts as dead without a lookup.
bool alive(const ProgramId& p) { return p.pid > 0 && pl_process_start(p.pid) == p.start; }

void init_robust(pthread_mutex_t* m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

void lock_robust(pthread_mutex_t* m) {
  // Without the consistent call, the next unlock would leave the mutex unusable for every program.
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

void make_dirs(const std::string& dir) {
  // For "a/b" this makes "a", then "a/b"; a folder that exists already just makes mkdir fail,
  // which is ignored.
  for (size_t i = 1; i <= dir.size(); i++)  // outermost first
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0777);
}

void* map_run_file(const std::string& name, size_t size, void (*init)(void*, bool, void*), void* ctx) {
  std::string dir = pl_run_dir();
  std::string path = dir + "/" + name;
  make_dirs(path.substr(0, path.rfind('/')));
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  flock(fd, LOCK_EX);
  struct stat st;
  // Measured before the file is grown, as afterwards it would no longer look short.
  bool fresh = fstat(fd, &st) == 0 && st.st_size < (off_t)size;
  if (!pl_reserve_file(fd, size)) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  init(p, fresh, ctx);
  flock(fd, LOCK_UN);
  close(fd);
  return p;
}

std::string hex_name(const wchar_t* name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const wchar_t* c = name; *c; c++) {
    // For example U+00E9 becomes the bytes C3 A9 and so adds "c3a9".
    uint32_t v = (uint32_t)*c;
    // UTF-8 bytes of the character.
    unsigned char b[4];
    int n;
    if (v < 0x80) {
      b[0] = (unsigned char)v;
      n = 1;
    } else if (v < 0x800) {
      b[0] = (unsigned char)(0xC0 | (v >> 6));
      b[1] = (unsigned char)(0x80 | (v & 0x3F));
      n = 2;
    } else if (v < 0x10000) {
      b[0] = (unsigned char)(0xE0 | (v >> 12));
      b[1] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
      b[2] = (unsigned char)(0x80 | (v & 0x3F));
      n = 3;
    } else {
      b[0] = (unsigned char)(0xF0 | (v >> 18));
      b[1] = (unsigned char)(0x80 | ((v >> 12) & 0x3F));
      b[2] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
      b[3] = (unsigned char)(0x80 | (v & 0x3F));
      n = 4;
    }
    for (int i = 0; i < n; i++) {
      out += kHex[b[i] >> 4];
      out += kHex[b[i] & 15];
    }
  }
  return out;
}

}  // namespace ipc
