// Starting the modem simulator and sending it control commands, for tests
// and the emulated terminal's control tool.
#pragma once

#include <sys/types.h>

#include <string>

// Sends one command line to the simulator's control socket and returns its
// one-line answer ("OK ...", "ERROR ..."), or "" when it cannot be reached.
std::string ModemSimCommand(const std::string& socketPath, const std::string& command);

// Removes the modem's link ("modem.tty"), its owner record and the control
// socket from a run folder: what a simulator that was killed leaves there.
// The link names a pty number the host hands to the next program that asks.
void ModemSimRemoveLink(const std::string& runDir);

class ModemSimProcess {
 public:
  ~ModemSimProcess() { Stop(); }
  // Starts <binDir>/modem_sim with its link "modem.tty" and control socket
  // "modem_sim.sock" in runDir, and waits (up to 10 s) until both are up.
  // With a store path, the simulator keeps its messages in that file.
  bool Start(const std::string& binDir, const std::string& runDir, unsigned resetMs, double timeScale,
             const std::string& store = "");
  // Ends the simulator (SIGTERM; SIGKILL after 5 s) and removes its link
  // and control socket.
  void Stop();
  // The simulator's pid (0 when none runs).
  pid_t pid() const { return pid_ > 0 ? pid_ : 0; }
  // True once a started simulator has ended by itself (it is reaped then,
  // and its link and control socket removed): *how says how ("exit code N"
  // or "signal N (SIGNAME)").
  bool Ended(std::string* how);
  std::string Command(const std::string& command) const { return ModemSimCommand(socket_, command); }
  const std::string& link() const { return link_; }

 private:
  void RemoveLeftovers();
  pid_t pid_ = -1;
  std::string link_;
  std::string socket_;
};
