// Text-mode streams for _wfopen: as with the platform's C runtime, a stream
// opened without 'b' reads "\r\n" as "\n" and writes "\n" as "\r\n".
// Positions (ftell, fseek) are byte offsets in the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "pl_fs.h"

namespace {

struct TextStream {
  int fd;
  bool pendingCR = false;  // a '\r' read at the end of the last chunk
};

ssize_t text_read(void* cookie, char* buf, size_t size) {
  auto* t = static_cast<TextStream*>(cookie);
  std::vector<char> raw(size);
  size_t out = 0;
  while (out == 0) {
    ssize_t n = read(t->fd, raw.data(), size);
    if (n < 0) return -1;
    if (n == 0) {
      if (t->pendingCR) {
        t->pendingCR = false;
        buf[out++] = '\r';
      }
      return (ssize_t)out;
    }
    for (ssize_t i = 0; i < n; i++) {
      char c = raw[(size_t)i];
      if (t->pendingCR) {
        t->pendingCR = false;
        if (c != '\n') buf[out++] = '\r';  // a lone '\r' stays
      }
      if (c == '\r')
        t->pendingCR = true;
      else
        buf[out++] = c;
    }
  }
  return (ssize_t)out;
}

ssize_t text_write(void* cookie, const char* buf, size_t size) {
  auto* t = static_cast<TextStream*>(cookie);
  std::string out;
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; i++) {
    if (buf[i] == '\n') out += '\r';
    out += buf[i];
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(t->fd, out.data() + done, out.size() - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  return (ssize_t)size;
}

int text_seek(void* cookie, off64_t* pos, int whence) {
  auto* t = static_cast<TextStream*>(cookie);
  t->pendingCR = false;
  off64_t r = lseek64(t->fd, *pos, whence);
  if (r < 0) return -1;
  *pos = r;
  return 0;
}

int text_close(void* cookie) {
  auto* t = static_cast<TextStream*>(cookie);
  int rc = close(t->fd);
  delete t;
  return rc;
}

}  // namespace

// Opens host path with a C mode ("r", "w+", "ab" ...); text mode unless 'b'.
FILE* pl_open_stream(const std::string& host, const std::string& mode) {
  bool plus = mode.find('+') != std::string::npos;
  int flags = O_CLOEXEC;
  switch (mode.empty() ? 0 : mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  if (mode.find('b') != std::string::npos) return fopen(host.c_str(), mode.c_str());
  int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  cookie_io_functions_t io = {text_read, text_write, text_seek, text_close};
  FILE* f = fopencookie(new TextStream{fd}, mode.c_str(), io);
  if (!f) close(fd);
  return f;
}
