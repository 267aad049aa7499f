// The control tool's requests to the running supervisor ("restart NAME"):
// one line on a Unix socket of the run folder (run/terminal.sock), which the
// supervisor makes when it starts, answered with one line. A request writes
// nothing in the device root, so it is served on a root whose file system
// is full.
#pragma once

#include <string>

namespace term {

class RequestListener {
 public:
  ~RequestListener();
  // Listens on run/terminal.sock (replacing one left by an earlier run).
  bool Open();
  // A request that waits (without blocking): its line in *line and the
  // connection to answer on; -1 when none waits.
  int Take(std::string* line);
  // Answers a request taken (one line) and closes its connection.
  static void Answer(int connection, const std::string& answer);

 private:
  int fd_ = -1;
  std::string path_;
};

// Sends one request line to the supervisor and waits (up to timeoutMs of
// host time) for its answer; "" with *why set when there is none.
std::string supervisor_request(const std::string& line, int timeoutMs, std::string* why);

}  // namespace term
