// Reading a folder's entries straight from the kernel, for the core's
// listings.
#pragma once

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

// Calls each(name, type) for every entry of the open folder fd but "."
// and "..", reading the folder straight: a DIR stream would first ask the
// descriptor about itself three times and take a 32 KB buffer from the heap.
template <typename Each>
void each_entry(int fd, Each each) {
  struct Entry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (long off = 0; off < n;) {
      const auto* e = reinterpret_cast<const Entry*>(buf + off);
      off += e->reclen;
      if (strcmp(e->name, ".") != 0 && strcmp(e->name, "..") != 0) each(e->name, e->type);
    }
  }
}
