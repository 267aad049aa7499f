// The run folder (<root>/run) between runs of the terminal. A run's state
// (the kernel objects in kernel.shm, the program records in procs/, the
// window server's table, the shared records of MiddleWare and dial-up, the
// modem's link ...) names the processes of the run that made it. A new
// supervisor starts from none of it: what an earlier run left, or what a
// copy of a running root (cp -a) brought along of the original's programs,
// is removed before anything of the new run starts, so the new run never
// takes another run's processes for its own (a mutex held by the original's
// Launcher, a program record of the original's Agent).
//
// Kept from run to run: the logs (log/, standins/), the device's pins and
// levels (terminal.state), the clock's boot record and offset (boot, clock),
// the memory division (memdiv), the storage dismounts (dismounted) and the
// boot's own output (terminal.out, opened by `terminal boot` before the
// supervisor starts).
#pragma once

#include <string>

namespace term {

// Removes everything of the run folder but what is kept (see above). Call
// it only while holding the root's supervisor lock with no program of the
// root left running (leftovers_end). Returns the number of entries removed.
int run_state_clear();

// The bytes a run of the terminal needs free on the root's file system for
// the run files it makes and reserves (kernel.shm, the window server's
// table, the shared records ...), with room for its first log lines.
constexpr unsigned long long kRunFilesBytes = 4ull << 20;

// "" when the root's file system has room for a run; else a message saying
// it is full: the file system, how much is free and what a boot needs.
std::string run_space_problem();

// The message for a run file that could not be written: which file, how
// many bytes, and why (a full file system said as such).
std::string run_write_problem(const std::string& path, size_t bytes, int err);

}  // namespace term
