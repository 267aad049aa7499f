// A pty pair for serial tests: the test holds the master end and gives the
// other end's path to the code under test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct TestPty {
  int master = -1;
  int hold = -1;  // the terminal end, held open in raw mode
  std::string path;
  TestPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
    hold = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(hold, &tio);
    cfmakeraw(&tio);
    tcsetattr(hold, TCSANOW, &tio);
  }
  ~TestPty() {
    CloseMaster();
    if (hold >= 0) ::close(hold);
  }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  bool Send(const std::string& s) { return ::write(master, s.data(), s.size()) == (ssize_t)s.size(); }
  // Reads until n bytes have come or 5 s pass without any.
  std::string Receive(size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buf[256];
      ssize_t got = ::read(master, buf, sizeof buf);
      if (got <= 0) break;
      out.append(buf, got);
    }
    return out;
  }
};
