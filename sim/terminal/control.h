// The control tool's commands on a running terminal: status, input, GPIO,
// ignition, card, messages, screenshots, logs, and the run command.
#pragma once

#include <string>
#include <vector>

namespace term {

// Returns 0 done, 1 failed, 2 bad usage (control_error says why), 3 not running.
int control_command(const std::string& cmd, const std::vector<std::string>& args);
std::string control_error();

int control_status();

// The terminal is up (booted, not stopping).
bool control_terminal_up();
// Says "not running (terminal boot)" and returns 3.
int control_not_running();
int control_logs(const std::vector<std::string>& args);

// init if needed, boot if needed, wait for the home screen, screenshot, keep
// running (with the live view when there is a display) until interrupted.
// Ctrl-C is taken from its start: boot looks at control_interrupted() while
// it waits, stops the supervisor it started and returns kBootInterrupted.
int control_run(const std::vector<std::string>& args, int (*boot)(), int (*stop)(),
                int (*init)(const std::vector<std::string>&));
bool control_interrupted();
constexpr int kBootInterrupted = 130;

}  // namespace term
