/*
 * Starts the stack from cleared TCP and interface state, and ends it from TCP connections down
 * through PPP to the interface.
 */
#include "net_stack.h"

#include <cstdlib>
#include <cstring>

#include "ip.h"
#include "lintor_net_io.h"
#include "ppp_fsm.h"
#include "tcp.h"

int tcpip_init() {
  tcp_init();
  memset(&g_netif, 0, sizeof g_netif);
  int idx = if_open(IF_TYPE_PPP);
  if (idx < 0) return idx;
  // The low bit keeps the seed nonzero at tick 0.
  srand(GetTickCount() | 1);
  return 1;
}

void if_close(int index) {
  if (index != 0) return;
  for (int i = 0; i < TCP_MAX_CONN; ++i) {
    if (g_tcp[i].in_use) tcp_release(i);
  }
  ppp_close();
  if (TcpRelayHooks* h = lintor_net_hooks()) h->InterfaceClosed();
  if_down(0);
}
