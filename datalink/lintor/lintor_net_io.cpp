/*
 * Holds the process-wide pointers that join the PPP code to its surroundings; nothing is owned or
 * locked here, so setup belongs before the threads start and clearing after they end.
 */
#include "lintor_net_io.h"

namespace {
PppSerialWriter* g_serial = nullptr;
TcpRelayHooks* g_hooks = nullptr;
HANDLE g_rxEvent = nullptr;
PppNetif* g_netifSeam = nullptr;
}  // namespace

void lintor_net_set_netif(PppNetif* netif) { g_netifSeam = netif; }
PppNetif* lintor_net_netif() { return g_netifSeam; }

void lintor_net_setup(PppSerialWriter* serial, TcpRelayHooks* hooks, HANDLE rxEvent) {
  g_serial = serial;
  g_hooks = hooks;
  g_rxEvent = rxEvent;
}
PppSerialWriter* lintor_net_serial() { return g_serial; }
TcpRelayHooks* lintor_net_hooks() { return g_hooks; }
HANDLE lintor_net_rx_event() { return g_rxEvent; }
