// The emulated terminal's modem behind "COM7:" is the modem simulator; its
// control socket (<run>/modem_sim.sock) takes one command a line and answers
// each with one line. The GPIO device's modem reset and the dial-up
// networking's data call reach the modem through it.
#pragma once

#include <string>

namespace ipc {

// Connects to the control socket: a descriptor (close-on-exec), or -1 when
// no simulator listens there.
int modem_connect();
// Sends one command line on fd and returns the answer line without its end,
// or "" when the connection failed or closed first.
std::string modem_exchange(int fd, const std::string& command);
// One command on a connection of its own; "" when the simulator is away.
std::string modem_command(const std::string& command);

}  // namespace ipc
