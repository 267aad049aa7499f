// The ends of the terminal's programs and simulators, for `terminal status`:
// each end is one line "<what> pid <N> ended[: <how>]" in run/programs.ended
// and in the terminal's log. Programs are seen through the root's registry
// of running programs (run/procs), so the ends of programs the supervisor
// did not start (started by the Launcher, a test, a stand-in) are seen too.
// How a program ended comes from the note its parent's platform leaves when
// it reaps it (run/procs/<pid>.end); a program whose parent is no program
// of the terminal, or had ended before it, is shown as ended with no how.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace term {

class ProgramWatch {
 public:
  using Log = std::function<void(const std::string&)>;
  explicit ProgramWatch(Log log) : log_(std::move(log)) {}

  // Forgets every end noted so far (a stop's, an earlier run's) and what
  // was seen running.
  void Clear();
  // One look at the programs: writes the ends found since the last look.
  // Returns how many were written.
  int Poll();
  // An end the supervisor saw itself (a simulator it started).
  void Ended(const std::string& what, int pid, const std::string& how);

 private:
  struct Seen {
    std::string cePath;
    int looks = 0;  // looks since it was found gone, waiting for its note
  };
  Log log_;
  std::map<int, Seen> seen_;  // programs seen running, by pid
};

}  // namespace term
