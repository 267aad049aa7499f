// The control tool's requests to the running supervisor ("restart NAME"):
// one line on a Unix socket of the run folder (run/terminal.sock), which the
// supervisor makes when it starts, answered with one line. A request writes
// nothing in the device root, so it is served on a root whose file system
// is full.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace term {

// The supervisor's side. Nothing here ever waits: connections are taken as
// they come and read as their bytes arrive, a turn of the supervisor's loop
// at a time, so a slow or silent client never holds up the loop (power
// requests, watching the programs). A client that has not sent its whole
// line within kRequestLineMs is dropped.
class RequestListener {
 public:
  static constexpr int kRequestLineMs = 2000;
  static constexpr size_t kMaxClients = 16;  // more waiting: the oldest is dropped

  ~RequestListener();
  // Listens on run/terminal.sock (replacing one left by an earlier run).
  bool Open();
  // A request whose line has come (without waiting): its line in *line and
  // the connection to answer on; -1 when none has.
  int Take(std::string* line);
  // Answers a request taken (one line, without waiting: a client that does
  // not read loses it) and closes its connection.
  static void Answer(int connection, const std::string& answer);

 private:
  struct Pending {
    int fd;
    std::string in;
    std::chrono::steady_clock::time_point deadline;
  };
  int fd_ = -1;
  std::string path_;
  std::vector<Pending> pending_;
};

// Sends one request line to the supervisor and waits (up to timeoutMs of
// host time) for its answer; "" with *why set when there is none.
std::string supervisor_request(const std::string& line, int timeoutMs, std::string* why);

}  // namespace term
