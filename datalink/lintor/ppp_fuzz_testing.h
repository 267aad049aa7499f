// The stack the PPP fuzz targets drive: Lintor's PPP, IPv4 and TCP on a line
// whose output is dropped, with a manual clock. Either negotiating from the
// start (LCP, then IPCP) or with IP already up, as after a negotiation.
#pragma once

#include <windows.h>
#include <pl_platform.h>

#include "ip.h"
#include "lintor_net_io.h"
#include "net_stack.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"
#include "tcp.h"

namespace pppfuzz {

class NullLine : public PppSerialWriter {
 public:
  BOOL Write(const BYTE*, DWORD) override { return TRUE; }
};

class NullHooks : public TcpRelayHooks {
 public:
  void NotifySyn(int) override {}
  void NotifyConnect(const BYTE[4], WORD) override {}
  void NotifyFin(WORD) override {}
};

// Resets every layer; ipUp skips negotiation.
inline void Start(bool ipUp) {
  static NullLine line;
  static NullHooks hooks;
  static const BYTE own[4] = {10, 0, 0, 1}, peer[4] = {192, 168, 1, 100};
  pl_clock_set_manual(true);
  lintor_net_setup(&line, &hooks, nullptr);
  ppp_rx_reset();
  tcpip_init();
  if_set_address(0, own, peer);
  if_up(0);
  ppp_reset();
  if (ipUp) {
    g_ppp.lcp_phase = false;
    g_ppp.ip_up = g_ppp.link_up = true;
    g_ppp.fsm_state = PPP_OPENED;
    ppp_set_tx_accm(g_ppp.req_accm);
  } else {
    g_ppp.again = true;
  }
}

// Runs what the received bytes allow: the negotiation steps, or IP and TCP
// with each connection's send step, as the server thread would.
inline void Run() {
  for (int step = 0; step < 64 && ppp_rx_has_data(); ++step) {
    if (g_ppp.lcp_phase || !g_ppp.ip_up) {
      if (g_ppp.again) ppp_negotiation_start(FALSE);
      ppp_fsm(0);
      pl_clock_advance(1000);
      continue;
    }
    int flags = ip_next_pkt();
    if (flags & IPF_TCP) {
      int slot = -1;
      int r = tcp_recv(&slot);
      if (slot >= 0 && slot < TCP_MAX_CONN && r >= 0) {
        static const BYTE reply[] = "HTTP/1.0 200 OK\r\n\r\n";
        if (g_tcp[slot].in_use && g_tcp[slot].send_len == 0) tcp_set_send_data(slot, reply, sizeof reply - 1);
        tcp_send(slot);
      }
    } else if (flags == 0 && !ppp_rx_has_data()) {
      break;
    }
  }
}

inline void Stop() {
  lintor_net_setup(nullptr, nullptr, nullptr);
  pl_clock_set_manual(false);
}

}  // namespace pppfuzz
