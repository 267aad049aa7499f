// The window server itself (used by pl_winserver_* and the server program).
#pragma once

namespace ws {
// Binds the socket and the window table of the current device root. False
// when a server already answers there or the socket cannot be made.
bool server_open();
// Serves until server_request_stop; then closes every connection.
void server_loop();
void server_request_stop();
}  // namespace ws
