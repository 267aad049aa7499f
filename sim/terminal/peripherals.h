// The control tool's commands for the simulated peripherals around the
// terminal's programs: the modem's network, the GPS receiver, the TV tuner
// and the data network.
#pragma once

#include <string>
#include <vector>

namespace term {

// True for "modem", "gps", "tuner" and "datacall".
bool peripheral_command_known(const std::string& cmd);
// Runs one. Returns 0 done, 1 failed, 2 bad usage (*why names the bad
// word), 3 not running (the modem simulator lives only while the terminal runs).
int peripheral_command(const std::string& cmd, const std::vector<std::string>& args, std::string* why);

}  // namespace term
