// Test fixture: Lintor's stack on a scripted line, interface up.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>
#include <pl_platform.h>

#include "ip.h"
#include "net_stack.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"
#include "ppp_peer.h"
#include "tcp.h"

class NetFixture : public ::testing::Test {
 protected:
  static constexpr BYTE kOwn[4] = {10, 0, 0, 1};
  static constexpr BYTE kPeer[4] = {192, 168, 1, 100};

  void SetUp() override {
    pl_clock_set_manual(true);
    rxEvent_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    lintor_net_setup(&line_, &hooks_, rxEvent_);
    ASSERT_EQ(tcpip_init(), 1);
    if_set_address(0, kOwn, kPeer);
    if_up(0);
    ppp_reset();
  }
  void TearDown() override {
    lintor_net_setup(nullptr, nullptr, nullptr);
    CloseHandle(rxEvent_);
    pl_clock_set_manual(false);
  }
  void Put(const peer::Bytes& b) { ppp_rx_put(b.data(), DWORD(b.size())); }
  // Pretends negotiation is done: IP up with the header compressions asked,
  // toward a peer that asked for no control characters to be escaped.
  void IpUp() {
    g_ppp.lcp_phase = false;
    g_ppp.ip_up = g_ppp.link_up = true;
    g_ppp.fsm_state = PPP_OPENED;
    g_ppp.peer_accm = 0;
    ppp_set_tx_accm(g_ppp.peer_accm);
  }

  peer::Line line_;
  peer::Hooks hooks_;
  HANDLE rxEvent_ = nullptr;
};
