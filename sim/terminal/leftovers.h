// Processes a terminal left running when its supervisor ended without
// stopping it (killed): the window server, the modem simulator and the
// programs of its root. A process is taken as one of the root's only when
// its environment names this root (TERMINAL_ROOT) and it is either a
// program recorded in the root's run/procs (same host start time) or the
// window server or modem simulator program; the caller and its ancestors
// never are.
#pragma once

#include <string>
#include <vector>

namespace term {

struct Leftover {
  int pid;
  std::string what;  // the CE path of a program, "window server" or "modem simulator"
};

// The leftovers of the current device root (pl_root_dir), lowest pid first.
std::vector<Leftover> leftovers_find();

// Ends the leftovers (SIGKILL) and waits (up to 10 s) until each is gone,
// then removes the modem's link and control socket, which a killed
// simulator leaves. Returns those it ended. Call it only while holding the
// root's supervisor lock, so no running terminal of the root is taken for one.
std::vector<Leftover> leftovers_end();

// Prints the leftovers, when there are any, for `terminal status`.
void leftovers_print();

}  // namespace term
