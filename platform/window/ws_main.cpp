// The window server program of the emulated terminal: serves the device root
// given by TERMINAL_ROOT until it is told to stop (SIGTERM or SIGINT).
#include <signal.h>

#include <cstdio>
#include <thread>

#include "pl_winserver.h"
#include "ws_server.h"

static void on_signal(int) { ws::server_request_stop(); }

int main() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  if (!pl_winserver_run()) {
    std::fprintf(stderr, "terminal_winserver: cannot serve this device root (another server runs?)\n");
    return 1;
  }
  return 0;
}
