/*
 * Negotiates a PPP link through LCP and IPCP until IP can flow, with its whole state in the global
 * g_ppp. ppp_open resets that state, then runs rounds of ppp_negotiation_start and ppp_fsm for as
 * long as a phase change sets again. ppp_fsm turns received frames and timer expiries into events,
 * and Dispatch acts on them by fsm_state. Once both sides have acknowledged, OpeningStep reads the
 * phase flags to go from LCP to a wait, to IPCP and to IP.
 */
#include "ppp_fsm.h"

#include <cstdlib>
#include <cstring>

#include "lintor_net_io.h"
#include "ppp_frame.h"

PppState g_ppp;

namespace {

constexpr int kContinue = 2;  // the opening step did not end ppp_fsm

void ArmTimer(DWORD ms) {
  timer_start(&g_ppp.restart_timer, ms);
  g_ppp.timer_armed = true;
}

// Terminate step: Terminate-Requests until the counter runs out.
int TerminateStep() {
  // The counter is only tested here. At zero the reset also clears again and link_up, so ppp_open
  // stops and returns FALSE.
  if (g_ppp.term_count == 0) {
    ppp_reset();
    return -1;
  }
  g_ppp.fsm_state = PPP_STOPPING;
  ppp_send_term_request();
  return kContinue;
}

int OpeningStep() {
  g_ppp.timer_armed = false;
  if (g_ppp.lcp_phase) {
    // LCP has just opened: wait up to 2000 ms for the peer's IPCP request.
    g_ppp.lcp_phase = g_ppp.ack_sent = g_ppp.ack_received = false;
    g_ppp.lcp_opened_wait = true;
    ArmTimer(PPP_IPCP_WAIT_MS);
    g_ppp.again = true;
    return 0;
  }
  if (g_ppp.lcp_opened_wait) {
    g_ppp.lcp_opened_wait = false;
    g_ppp.ipcp_phase = true;
    g_ppp.again = true;
    return 0;
  }
  if (g_ppp.ipcp_phase) {
    bool wasUp = g_ppp.link_up;
    g_ppp.link_up = true;
    ++g_ppp.own_id;
    // From here on only the control characters the peer asked for are
    // escaped: its receiver may drop any of them that arrive bare.
    ppp_set_tx_accm(g_ppp.peer_accm);
    ppp_rx_wake_on_frames(TRUE);
    g_ppp.ipcp_phase = false;
    g_ppp.ip_up = true;
    g_ppp.ack_sent = g_ppp.ack_received = false;
    return wasUp ? 0 : 1;
  }
  if (g_ppp.ip_up) {
    switch (g_ppp.event) {
      case RTR:
        g_ppp.ip_up = false;
        g_ppp.lcp_phase = true;
        ppp_send_term_ack();
        ppp_reset();
        return -1;
      case RXJ_BAD:
        RETAILMSG(1, (L"s:OPENED,e:RXJ_BAD\r\n"));
        if (g_ppp.rx_protocol == PPP_CCP) {
          // ip_up is off only during the call: meanwhile IpHeader reports no header compression.
          // It has to be on again afterwards, or the next frame would no longer be handled as one
          // of an open link.
          g_ppp.ip_up = false;
          ppp_send_protocol_reject();
          g_ppp.ip_up = true;
        }
        return 0;
      case RX_IP:
        return 1;
      default:
        return -1;
    }
  }
  return kContinue;
}

// The peer's Terminate-Request (answered) or Terminate-Ack ends the link.
int EndOnTerminate(BYTE ev) {
  if (ev == RTR) ppp_send_term_ack();
  ppp_reset();
  return -1;
}

void ToOpened() { g_ppp.fsm_state = PPP_OPENED; }

// Dispatches the current event; returns kContinue to go on with the loop.
int Dispatch() {
  BYTE ev = g_ppp.event;
  switch (g_ppp.fsm_state) {
    case PPP_WAITING:
      switch (ev) {
        case RCR_GOOD:
          ppp_send_config_ack();
          ppp_send_config_request();
          // The Ack is already out, yet the state is REQ_SENT and not ACK_SENT; when the peer's
          // Ack comes, the RCA case looks at ack_sent and not at the state.
          g_ppp.fsm_state = PPP_REQ_SENT;
          break;
        case RCR_BAD:
          ppp_send_lcp_config_reject();
          break;
        case RTR:
          return EndOnTerminate(ev);
        case RXJ_BAD:
          RETAILMSG(1, (L"s:WAITING,e:RXJ_BAD\r\n"));
          ppp_send_protocol_reject();
          break;
      }
      return kContinue;
    case PPP_REQ_SENT:
    case PPP_ACK_SENT: {
      bool ackSent = g_ppp.fsm_state == PPP_ACK_SENT;
      switch (ev) {
        case TO_GOOD:
          ppp_send_config_request();
          break;
        case TO_BAD:
          return TerminateStep();
        case RCR_GOOD:
          ppp_send_config_ack();
          if (g_ppp.ack_received) {
            ToOpened();
            return OpeningStep();
          }
          g_ppp.fsm_state = PPP_ACK_SENT;
          break;
        case RCR_BAD:
          ppp_send_lcp_config_reject();
          g_ppp.fsm_state = PPP_REQ_SENT;
          break;
        case RCA:
          // Without an Ack of our own the link stays closed; the RCR_GOOD case opens it later if
          // ack_received is set by then.
          if (g_ppp.ack_sent) {
            ToOpened();
            return OpeningStep();
          }
          break;
        case RTR:
        case RTA:
          return EndOnTerminate(ev);
        case RXJ_BAD:
          RETAILMSG(1, (ackSent ? L"s:ACK_SENT,e:RXJ_BAD\r\n" : L"s:REQ_SENT,e:RXJ_BAD\r\n"));
          ppp_send_protocol_reject();
          g_ppp.fsm_state = PPP_REQ_SENT;
          break;
      }
      return kContinue;
    }
    case PPP_STOPPING:
      if (ev == RTR || ev == RTA) return EndOnTerminate(ev);
      // Even a TO_GOOD, from Configure-Requests left over when stopping began, counts as a cue for
      // the next Terminate-Request.
      return TerminateStep();
    case PPP_OPENED:
      return OpeningStep();
  }
  return kContinue;
}

void LogPair() {
  if (g_ppp.fsm_state != g_ppp.last_logged_state || g_ppp.event != g_ppp.last_logged_event) {
    g_ppp.last_logged_state = g_ppp.fsm_state;
    g_ppp.last_logged_event = g_ppp.event;
    RETAILMSG(1, (L"  PPP(s:%d,e:%d)\r\n", g_ppp.fsm_state, g_ppp.event));
  }
}

}  // namespace

DWORD ppp_random32() {
  // rand() gives at least 15 bits; three draws cover 32 bits without any
  // signed shift overflowing.
  DWORD a = static_cast<DWORD>(rand()) & 0x7FFF;
  DWORD b = static_cast<DWORD>(rand()) & 0x7FFF;
  DWORD c = static_cast<DWORD>(rand()) & 0x3;
  // 15 + 15 + 2 bits: a fills bits 31 to 17, b bits 16 to 2 and c bits 1 and 0. With a, b and c
  // all 1 the result is 131072 + 4 + 1 = 131077.
  return a << 17 | b << 2 | c;
}

namespace {
// IP frames are compressed as Lintor asked the peer to, while IP is up.
void IpHeader(BOOL* acfc, BOOL* pfc) {
  *acfc = g_ppp.ip_up && g_ppp.want_acfc;
  *pfc = g_ppp.ip_up && g_ppp.want_pfc;
}
const PppFrameCallbacks kFrameCallbacks = {IpHeader, ppp_hunt_byte};
}  // namespace

void ppp_reset() {
  ppp_frame_set_callbacks(&kFrameCallbacks);
  ppp_rx_wake_on_frames(FALSE);
  memset(&g_ppp, 0, sizeof g_ppp);
  g_ppp.lcp_phase = true;
  g_ppp.fsm_state = PPP_INITIAL;
  g_ppp.want_accm = g_ppp.want_magic = g_ppp.want_pfc = g_ppp.want_acfc = true;
  g_ppp.req_accm = 0;
  g_ppp.peer_accm = 0xFFFFFFFF;
  ppp_set_tx_accm(0xFFFFFFFF);
  g_ppp.own_id = 0;
  g_ppp.reject_id = 1;
  DWORD m = ppp_random32();
  g_ppp.magic[0] = static_cast<BYTE>(m >> 24);
  g_ppp.magic[1] = static_cast<BYTE>(m >> 16);
  g_ppp.magic[2] = static_cast<BYTE>(m >> 8);
  g_ppp.magic[3] = static_cast<BYTE>(m);
  // No state or event has the value 0xFF, so LogPair writes the first pair after a reset whatever
  // it is.
  g_ppp.last_logged_state = g_ppp.last_logged_event = 0xFF;
}

void ppp_negotiation_start(BOOL active) {
  g_ppp.again = false;
  g_ppp.restart_count = PPP_MAX_CONFIGURE;
  g_ppp.term_count = PPP_MAX_TERMINATE;
  // While lcp_opened_wait is on even an active open waits, so that the peer gets its 2000 ms to
  // send the first IPCP request.
  if (!g_ppp.lcp_opened_wait && active) {
    g_ppp.fsm_state = PPP_REQ_SENT;
    ppp_send_config_request();
  } else {
    g_ppp.fsm_state = PPP_WAITING;
  }
}

BOOL ppp_open(BOOL active) {
  PppNetif* netif = lintor_net_netif();
  if (!netif || !netif->IsUp()) return FALSE;
  ppp_reset();
  if (active) {
    static const BYTE kNone[4] = {0, 0, 0, 0};
    netif->SetOwnAddr(kNone);
  }
  g_ppp.again = true;
  // If the IPCP wait runs out there are three rounds: LCP opens, the wait expires, IPCP opens. The
  // last leaves again off, which ends the loop.
  while (g_ppp.again) {
    ppp_negotiation_start(active);
    ppp_fsm(1);
  }
  return g_ppp.link_up ? TRUE : FALSE;
}

void ppp_close() {
  RETAILMSG(1, (L"ppp_close .up:%d .IP:%d\r\n", g_ppp.link_up, g_ppp.ip_up));
  if (g_ppp.link_up) {
    g_ppp.lcp_phase = true;
    g_ppp.ipcp_phase = false;
    g_ppp.ip_up = false;
    ppp_send_term_request();
  }
  ppp_reset();
}

void ppp_hunt_byte(BYTE b) {
  if (!g_ppp.lcp_phase) return;
  if (b == 'A')
    g_ppp.at_seen = 'A';
  else if (b == 'T' && g_ppp.at_seen == 'A')
    g_ppp.at_seen = 'T';
}

int ppp_fsm(int wait) {
  for (;;) {
    g_ppp.event = EV_NONE;
    BOOL consumed = FALSE;
    if (ppp_collect_frame(&consumed)) {
      g_ppp.idle_waits = 0;
      ppp_recv_frame();
    } else {
      if (consumed) g_ppp.idle_waits = 0;
      if (g_ppp.fsm_state == PPP_WAITING && g_ppp.at_seen == 'T') {
        RETAILMSG(1, (L"== PPP EXIT ==\r\n"));
        return 0;
      }
      if (g_ppp.ip_up) return 0;
      if (wait && !consumed) {
        HANDLE ev = lintor_net_rx_event();
        DWORD r = ev ? WaitForSingleObject(ev, PPP_IDLE_WAIT_MS) : WAIT_TIMEOUT;
        if (r != WAIT_OBJECT_0) {
          // Waits without a byte raise idle_waits to 1, 2 and 3; the third, after 3 x 3000 ms,
          // returns.
          if (++g_ppp.idle_waits > 2) return 0;
        }
      }
      if (!g_ppp.timer_armed || !timer_expired(&g_ppp.restart_timer)) {
        if (!wait) return 0;
        continue;
      }
      // This expiry is the end of the IPCP wait and not a lost answer, so it must not reach
      // Dispatch, where WAITING ignores timeouts.
      if (g_ppp.lcp_opened_wait) {
        int r = OpeningStep();
        if (r != kContinue) return r;
        continue;
      }
      ArmTimer(PPP_RESTART_MS);
      g_ppp.event = g_ppp.restart_count ? TO_GOOD : TO_BAD;
    }
    LogPair();
    if (g_ppp.event == EV_NONE) {
      if (g_ppp.fsm_state == PPP_WAITING && g_ppp.at_seen == 'T') {
        RETAILMSG(1, (L"== PPP EXIT ==\r\n"));
        return 0;
      }
      continue;
    }
    int r = Dispatch();
    // An IP frame stays in place for the caller to read. After a ppp_reset inside Dispatch the
    // event is EV_NONE, so that frame is skipped.
    if (g_ppp.event != RX_IP) ppp_skip_frame();
    if (r != kContinue) return r;
  }
}
