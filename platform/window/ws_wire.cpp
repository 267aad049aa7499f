// Record framing and socket helpers of the window server's protocol.
#include "ws_wire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl_platform.h"

namespace ws {

// For "/a/b" this makes "/a", then "/a/b". Starting at 1 skips the empty prefix before a leading
// slash, and mkdir failing on a folder that exists is ignored.
std::string run_dir() {
  std::string dir = pl_run_dir();
  // Made on first use, with its parents.
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  return dir;
}

std::string server_socket_path() { return run_dir() + "/winserver"; }
std::string table_path() { return run_dir() + "/winserver.table"; }
std::string peer_socket_path(uint32_t pid) { return run_dir() + "/prog-" + std::to_string(pid); }

bool write_record(int fd, uint16_t type, uint32_t seq, const void* body, size_t bodySize, const void* extra,
                  size_t extraSize, uint16_t flags, int passFd) {
  Header h{static_cast<uint32_t>(sizeof(Header) + bodySize + extraSize), type, flags, seq};
  iovec iov[3] = {{&h, sizeof h}, {const_cast<void*>(body), bodySize}, {const_cast<void*>(extra), extraSize}};
  // With extra but no body, the empty middle piece stays in the list; the skip loop below drops
  // it.
  int n = extraSize ? 3 : (bodySize ? 2 : 1);
  size_t total = h.size;
  size_t done = 0;
  while (done < total) {
    msghdr m{};
    // Skip what was written already.
    iovec cur[3];
    int cn = 0;
    // A stream socket may take only part of a record, so each round rebuilds the list from done.
    // With a 12-byte header, an 8-byte body and done at 15, the header is dropped and the body
    // resumes at its byte 3 with 5 left.
    size_t skip = done;
    for (int i = 0; i < n; ++i) {
      if (skip >= iov[i].iov_len) {
        skip -= iov[i].iov_len;
        continue;
      }
      cur[cn].iov_base = static_cast<char*>(iov[i].iov_base) + skip;
      cur[cn].iov_len = iov[i].iov_len - skip;
      skip = 0;
      ++cn;
    }
    m.msg_iov = cur;
    m.msg_iovlen = cn;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // Only while nothing has been sent, so a short write doesn't pass the descriptor twice; a
    // retry after EINTR attaches it again.
    if (passFd >= 0 && done == 0) {
      std::memset(control, 0, sizeof control);
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      cmsghdr* cm = CMSG_FIRSTHDR(&m);
      cm->cmsg_level = SOL_SOCKET;
      cm->cmsg_type = SCM_RIGHTS;
      cm->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(cm), &passFd, sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool read_full(int fd, void* buf, size_t n) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    // End of stream counts as failure too, even partway through.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool read_record(int fd, Header* h, std::string* body) {
  if (!read_full(fd, h, sizeof *h)) return false;
  // Checked before the subtraction, which would wrap for a size below the header's, and before
  // memory is taken for the body.
  if (h->size < sizeof *h || h->size > kMaxRecord) return false;
  body->resize(h->size - sizeof *h);
  return body->empty() || read_full(fd, body->data(), body->size());
}

static bool fill_addr(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // An equal length is refused as well, since the terminating zero needs a place.
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int connect_unix(const std::string& path) {
  sockaddr_un a;
  if (!fill_addr(path, &a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int listen_unix(const std::string& path) {
  sockaddr_un a;
  if (!fill_addr(path, &a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails if the path exists, even when its listener is gone. This also takes the name from a
  // live listener, so callers must check for one first.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// cap counts the terminator and must be at least 1: with cap 4, "abcde" becomes "abc". A null src
// gives an empty string.
void copy_text(wchar_t* dst, int cap, const wchar_t* src) {
  int i = 0;
  if (src)
    for (; i < cap - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

}  // namespace ws
