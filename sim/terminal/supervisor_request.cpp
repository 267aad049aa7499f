/*
 * Carries one request line and one answer line over a Unix stream socket. supervisor_request
 * connects, sends its line and blocks for the reply. On the other side, Open must succeed first;
 * each Take then accepts new connections into pending_, collects their bytes and hands out at most
 * one finished request. The descriptor it returns has left pending_, so the caller must pass it to
 * Answer, which closes it.
 */
#include "supervisor_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pl_platform.h"

namespace term {
namespace {

std::string socket_path() { return pl_run_dir() + "/terminal.sock"; }

bool make_address(const std::string& path, sockaddr_un* addr) {
  *addr = {};
  addr->sun_family = AF_UNIX;
  // The terminating null must fit too: with the 108-byte sun_path of Linux, a path may have at
  // most 107 bytes.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads up to the first '\n' (at most 4 KB) within timeoutMs.
bool read_line(int fd, int timeoutMs, std::string* line) {
  line->clear();
  char c;
  while (line->size() < 4096) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

bool write_all(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; a plain write would raise
    // SIGPIPE and could end the process.
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RequestListener::~RequestListener() {
  for (const Pending& p : pending_) close(p.fd);
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

bool RequestListener::Open() {
  path_ = socket_path();
  sockaddr_un addr;
  if (!make_address(path_, &addr)) return false;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  // bind fails when the name exists, even if no process listens on it any more.
  unlink(path_.c_str());
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

int RequestListener::Take(std::string* line) {
  if (fd_ < 0) return -1;
  auto now = std::chrono::steady_clock::now();
  for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
    if (pending_.size() >= kMaxClients) {
      close(pending_.front().fd);
      pending_.erase(pending_.begin());
    }
    // The deadline is set once, at acceptance, so sending a few bytes now and then does not extend
    // it.
    pending_.push_back({c, "", now + std::chrono::milliseconds(kRequestLineMs)});
  }
  int found = -1;
  for (auto it = pending_.begin(); it != pending_.end();) {
    char buf[512];
    // After one request is found, the other connections are not read this turn; their bytes wait
    // in the kernel for the next Take. n is then -1, and more becomes true through found, so they
    // are not mistaken for failed ones, though the deadline still applies.
    ssize_t n = found < 0 ? recv(it->fd, buf, sizeof buf, MSG_DONTWAIT) : -1;
    bool more = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || found >= 0);
    if (n > 0) it->in.append(buf, static_cast<size_t>(n));
    size_t nl = it->in.find('\n');
    // Tested before the drop conditions, so a line completed by this very read is served even if
    // the deadline has just passed. Bytes after the newline are discarded.
    if (nl != std::string::npos && found < 0) {
      *line = it->in.substr(0, nl);
      found = it->fd;
      it = pending_.erase(it);
      continue;
    }
    // Closed, failed, too long or too late: dropped without an answer.
    if ((n <= 0 && !more) || it->in.size() > 4096 || now > it->deadline) {
      close(it->fd);
      it = pending_.erase(it);
      continue;
    }
    ++it;
  }
  return found;
}

void RequestListener::Answer(int connection, const std::string& answer) {
  std::string text = answer + "\n";
  (void)!send(connection, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  close(connection);
}

std::string supervisor_request(const std::string& line, int timeoutMs, std::string* why) {
  sockaddr_un addr;
  if (!make_address(socket_path(), &addr)) {
    *why = "the path " + socket_path() + " is too long for a socket";
    return "";
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("no socket: ") + std::strerror(errno);
    return "";
  }
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *why = "the supervisor cannot be reached on " + socket_path() + ": " + std::strerror(errno);
  } else if (!write_all(fd, line + "\n") || !read_line(fd, timeoutMs, &answer) || answer.empty()) {
    // A timeout can leave the start of an answer here; clearing it keeps "" as the sign of
    // failure.
    answer.clear();
    *why = "the supervisor did not answer";
  }
  close(fd);
  return answer;
}

}  // namespace term
