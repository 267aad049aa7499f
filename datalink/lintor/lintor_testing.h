// Test support for Lintor's end-to-end tests: a network namespace with the
// servers' address, one-connection TCP servers, random payloads.
#pragma once

#include <windows.h>
#include <pl_winsock.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lintortest {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
inline constexpr BYTE kServer[4] = {10, 9, 9, 9};

// A fixed seed gives the same bytes on each run, since the mt19937 sequence is set by the C++
// standard.
inline Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

inline std::string WorkDir() {
  std::string dir = std::string(getenv("TERMINAL_ROOT") ? getenv("TERMINAL_ROOT") : ".") + "/payvm";
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// A network namespace of this test with 10.9.9.9 on its loopback.
inline std::string EnterNamespace() {
  // The result names what is lacking; an empty string means success. Only the calling thread moves
  // to the new namespace and a socket stays in the one it was made in, so construct a Server after
  // this call, on this thread.
  if (geteuid() != 0) return "root";
  if (unshare(CLONE_NEWNET) != 0) return "network namespaces";
  if (std::system("ip link set lo up && ip addr add 10.9.9.9/32 dev lo") != 0) return "the ip tool";
  return "";
}

// One TCP server on 10.9.9.9:port for one connection: takes `expect` bytes
// (then closes first), or sends `send` and closes.
class Server {
 public:
  // A non-null send selects sending, and expect is then ignored. The thread keeps the pointer, so
  // the buffer must outlive this object. Bind and listen finish before the thread starts, so
  // clients can connect once the constructor returns with ok() true.
  Server(int port, size_t expect, const Bytes* send) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    memcpy(&a.sin_addr, kServer, 4);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&on), 4);
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0;
    thread_ = std::thread([this, expect, send] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      accepted = Clock::now();
      if (send) {
        size_t off = 0;
        while (off < send->size()) {
          int n = ::send(c, reinterpret_cast<const char*>(send->data() + off), static_cast<int>(send->size() - off), 0);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
      } else {
        char buf[4096];
        // A read can overshoot expect: with 5000 wanted, 4096 then up to 4096 more may be stored.
        while (received.size() < expect) {
          int n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          // Tested before the insert, while received still shows whether this is the first piece.
          if (received.empty()) firstByte = Clock::now();
          received.insert(received.end(), buf, buf + n);
          lastByte = Clock::now();
        }
      }
      closesocket(c);
      closed = Clock::now();
    });
  }
  // Shutting the listener down makes a pending accept fail, so join returns even if no client
  // came. An accepted connection is not interrupted; join waits for its transfer to end.
  ~Server() {
    shutdown(listener_, SD_BOTH);
    closesocket(listener_);
    thread_.join();
  }
  bool ok() const { return ok_; }
  Bytes received;
  // A time whose event never happened keeps the clock's epoch, such as firstByte when sending.
  Clock::time_point accepted, firstByte, lastByte, closed;

 private:
  SOCKET listener_;
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace lintortest

using namespace lintortest;  // NOLINT: test support
