// Frame receiver: recognises the PPP header of a frame whose FCS was found
// good, and turns LCP and IPCP packets into events for the automaton.
#include <cstring>

#include "ppp_frame.h"
#include "ppp_fsm.h"

namespace {

bool IsProtocolStart(BYTE b) { return b == 0xC0 || b == 0x80 || b == 0x00 || b == 0x21; }

void LcpRestart() {
  g_ppp.lcp_phase = true;
  g_ppp.ipcp_phase = g_ppp.lcp_opened_wait = false;
  g_ppp.ack_sent = g_ppp.ack_received = false;
  g_ppp.own_id = 1;
}

// Reads the protocol field; FALSE when the frame does not start like a PPP frame.
bool ReadProtocol(WORD* protocol) {
  if (ppp_frame_left() < 1) return false;
  BYTE b = ppp_get_char();
  if (b == 0xFF) {
    if (ppp_frame_left() < 2 || ppp_get_char() != 0x03) return false;
    b = ppp_get_char();
  } else if (!IsProtocolStart(b)) {
    return false;
  }
  if (b & 1) {
    *protocol = b;  // compressed protocol field
    return true;
  }
  if (ppp_frame_left() < 1) return false;
  *protocol = static_cast<WORD>(b << 8 | ppp_get_char());
  return true;
}

void HandleCode(const BYTE* packet, const BYTE* opts, WORD optLen) {
  bool lcp = g_ppp.rx_protocol == PPP_LCP;
  switch (g_ppp.rx_code) {
    case 1:  // Configure-Request
      if (lcp && g_ppp.ipcp_phase) LcpRestart();
      g_ppp.event = RCR_BAD;
      if (lcp) {
        if (g_ppp.lcp_phase && lcp_parse_options(opts, optLen) == 1) g_ppp.event = RCR_GOOD;
      } else {
        ipcp_handle_request(opts, optLen);
      }
      break;
    case 2:  // Configure-Ack (not compared with the request)
      g_ppp.event = RCA;
      g_ppp.ack_received = true;
      break;
    case 3:  // Configure-Nak
    case 4:  // Configure-Reject
      g_ppp.event = g_ppp.rx_code == 3 ? RCN : RCJ;
      if (lcp && g_ppp.lcp_phase) {
        if (lcp_handle_nak_reject(opts, optLen) < 0) g_ppp.event = TO_BAD;
      } else if (!lcp && g_ppp.rx_code == 3 && g_ppp.ipcp_phase) {
        if (ipcp_handle_nak(opts, optLen) < 0) g_ppp.event = TO_BAD;
      }
      break;
    case 5:
      g_ppp.event = RTR;
      break;
    case 6:
      g_ppp.event = RTA;
      break;
    case 7:  // Code-Reject, Protocol-Reject: nothing Lintor sends depends on them
    case 8:
      if (!lcp && g_ppp.rx_code == 8) ppp_send_code_reject(g_ppp.rx_protocol, packet, g_ppp.rx_length);
      break;
    case 9:  // Echo-Request: answered once LCP has opened
      if (lcp) {
        if (!g_ppp.lcp_phase) ppp_send_echo_reply(opts, optLen);
      } else {
        ppp_send_code_reject(g_ppp.rx_protocol, packet, g_ppp.rx_length);
      }
      break;
    case 10:  // Echo-Reply, Discard-Request
    case 11:
      if (!lcp) ppp_send_code_reject(g_ppp.rx_protocol, packet, g_ppp.rx_length);
      break;
    default:
      ppp_send_code_reject(g_ppp.rx_protocol, packet, g_ppp.rx_length);
      break;
  }
}

}  // namespace

void ppp_recv_frame() {
  g_ppp.event = EV_NONE;
  g_ppp.opt_len = 0;
  WORD protocol = 0;
  if (!ReadProtocol(&protocol)) {
    ppp_skip_frame();
    return;
  }
  g_ppp.rx_protocol = protocol;
  switch (protocol) {
    case PPP_IP:
      if (g_ppp.ip_up) {
        g_ppp.event = RX_IP;  // the IP layer reads the rest
        return;
      }
      ppp_skip_frame();
      return;
    case PPP_LCP:
      break;
    case PPP_IPCP:
      if (g_ppp.ip_up) {
        RETAILMSG(1, (L"[W] Need to discard\r\n"));
        g_ppp.ip_up = false;
        g_ppp.fsm_state = PPP_WAITING;
        g_ppp.lcp_opened_wait = false;
        g_ppp.timer_armed = false;
        g_ppp.ipcp_phase = true;
      } else if (g_ppp.lcp_opened_wait) {
        g_ppp.lcp_opened_wait = false;
        g_ppp.timer_armed = false;
        g_ppp.ipcp_phase = true;
      }
      if (!g_ppp.ipcp_phase) {
        ppp_skip_frame();
        return;
      }
      break;
    case PPP_CCP:
      if (!g_ppp.lcp_phase)
        g_ppp.event = RXJ_BAD;  // the rejecter reads the rest
      else
        ppp_skip_frame();
      return;
    default: {
      BYTE hi = protocol >> 8;
      if (hi == 0x00 || hi == 0x80 || hi == 0xC0)
        g_ppp.event = RXJ_BAD;
      else
        ppp_skip_frame();
      return;
    }
  }
  // Control packet: code, identifier, length, then the data. A packet whose
  // length runs past the frame is dropped; padding after it is ignored.
  const BYTE* packet = ppp_frame_ptr();
  if (ppp_frame_left() < 4) {
    ppp_skip_frame();
    return;
  }
  g_ppp.rx_code = ppp_get_char();
  g_ppp.rx_id = ppp_get_char();
  g_ppp.rx_length = static_cast<WORD>(ppp_get_char() << 8);
  g_ppp.rx_length |= ppp_get_char();
  if (g_ppp.rx_length < 4 || g_ppp.rx_length - 4u > ppp_frame_left()) {
    ppp_skip_frame();
    return;
  }
  HandleCode(packet, ppp_frame_ptr(), static_cast<WORD>(g_ppp.rx_length - 4));
  ppp_skip_frame();
}
