// The supervisor of a running emulated terminal: one process per device root
// that boots the terminal (window server, the platform shell's stand-in, the
// Launcher and the Agent when they are built, the modem simulator), keeps it
// running, acts on the programs' power requests (power-off ends the
// terminal, a reboot boots it again; the host is never touched) and stops it
// all, in order, when told (SIGTERM) or when the window server ends.
//
// Files in <root>/run: terminal.pid (the supervisor's pid), terminal.status
// ("booting", "up", "stopping", "stopped", or "failed: <why>"),
// terminal.ended (why the last run ended), programs.ended (programs it
// started that ended, with their exit code or signal), log/terminal.log
// (what it did). The supervisor is found through a lock outside the root
// (supervisor_lock.h); when its root is removed it stops everything.
#pragma once

#include <string>

namespace term {

// Runs the supervisor in this process until the terminal stops. Returns the
// process exit code (0 after a normal stop). When the environment variable
// kBootReportEnv names an open file descriptor, the boot's status lines go
// there too ("booting", then "up" or "failed: <why>", after which it is
// closed): `terminal boot` waits on that pipe, which needs no room on the
// root's file system.
int supervisor_main();
constexpr const char* kBootReportEnv = "TERMINAL_BOOT_REPORT_FD";

// The running supervisor's pid, or 0 when none runs for this root.
int supervisor_pid();
std::string supervisor_status();
// Why the last run of the terminal ended: "stopped", "powered down",
// "powered down (ignition off)" or "failed: <why>" ("" while it runs).
std::string supervisor_end_reason();

}  // namespace term
