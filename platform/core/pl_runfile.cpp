// Shared run files: their blocks are reserved before they are mapped.
#include <fcntl.h>

#include <cerrno>

#include "pl_fs.h"

bool pl_reserve_file(int fd, size_t bytes) {
  // Already reserved ranges cost nothing: every opener may call it.
  int err = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  if (err == EINTR) err = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  if (err == 0) return true;
  return pl_fail(err == ENOSPC || err == ENOMEM ? ERROR_DISK_FULL : pl_errno_to_error(err));
}
