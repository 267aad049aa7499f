// LCP and IPCP packets: the writers of Lintor's own packets and the readers
// of the peer's options, Naks and Rejects.
#include <cstring>

#include "lintor_net_io.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"

namespace {

// High byte first, the order PPP's length and protocol fields use: 0xC021 goes out as C0, then 21.
void Put16(WORD v) {
  ppp_send_char(static_cast<BYTE>(v >> 8));
  ppp_send_char(static_cast<BYTE>(v));
}

void PutBytes(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i) ppp_send_char(p[i]);
}

void Put32(DWORD v) {
  for (int s = 24; s >= 0; s -= 8) ppp_send_char(static_cast<BYTE>(v >> s));
}

// Starts a control packet: header row, identifier, length.
bool BeginPacket(BYTE row, BYTE id, WORD length) {
  // On false nothing more is written, and every sender returns at once without ending a frame.
  if (!ppp_begin_frame(row, length)) return false;
  ppp_send_char(id);
  Put16(length);
  return true;
}

DWORD Get32(const BYTE* v) { return static_cast<DWORD>(v[0]) << 24 | v[1] << 16 | v[2] << 8 | v[3]; }

bool IsIpcp() { return g_ppp.rx_protocol == PPP_IPCP; }

// Longest information field the peer takes (its MRU), for echoes of its data.
WORD PeerMru() {
  // lcp_parse_options stores the peer's MRU option in the interface as its MTU, so this follows
  // what was negotiated.
  PppNetif* netif = lintor_net_netif();
  return netif ? netif->Mtu() : 1500;
}

// The interface's addresses as IPCP sends them (0.0.0.0 without one).
void OwnAddr(BYTE addr[4]) {
  memset(addr, 0, 4);
  if (PppNetif* netif = lintor_net_netif()) netif->GetOwnAddr(addr);
}
void PeerAddr(BYTE addr[4]) {
  memset(addr, 0, 4);
  if (PppNetif* netif = lintor_net_netif()) netif->GetPeerAddr(addr);
}

// Appends one whole option to opt_buf, or leaves the buffer as it was and returns false when the
// option would pass PPP_OPT_MAX. The answer packets are built from this buffer, so opt_len must be
// reset before a new list is walked.
bool Collect(const BYTE* opt, BYTE len) {
  if (g_ppp.opt_len + len > PPP_OPT_MAX) return false;
  memcpy(g_ppp.opt_buf + g_ppp.opt_len, opt, len);
  g_ppp.opt_len = static_cast<WORD>(g_ppp.opt_len + len);
  return true;
}

}  // namespace

// Sends our request for the current phase. The timer is armed and the count lowered before the
// frame is begun, so a frame that cannot be begun still leaves the restart timer running. own_id
// is not changed here.
void ppp_send_config_request() {
  timer_start(&g_ppp.restart_timer, PPP_RESTART_MS);
  g_ppp.timer_armed = true;
  if (g_ppp.restart_count) --g_ppp.restart_count;
  if (g_ppp.lcp_phase) {
    // Four bytes of header plus six each for the ACCM and magic number options. With all four
    // options the length is 20, with none it is 4. The conditions here must match those that write
    // the options below, or the length field would disagree with the data.
    WORD len = 16;
    if (!g_ppp.want_accm) len -= 6;
    if (!g_ppp.want_magic) len -= 6;
    if (g_ppp.want_pfc) len += 2;
    if (g_ppp.want_acfc) len += 2;
    if (!BeginPacket(ROW_LCP_CONF_REQ, g_ppp.own_id, len)) return;
    if (g_ppp.want_accm) {
      ppp_send_char(2);
      ppp_send_char(6);
      Put32(g_ppp.req_accm);
    }
    if (g_ppp.want_magic) {
      ppp_send_char(5);
      ppp_send_char(6);
      PutBytes(g_ppp.magic, 4);
    }
    if (g_ppp.want_pfc) {
      ppp_send_char(7);
      ppp_send_char(2);
    }
    if (g_ppp.want_acfc) {
      ppp_send_char(8);
      ppp_send_char(2);
    }
    ppp_end_frame();
  } else if (g_ppp.ipcp_phase) {
    // Four bytes of header and the six-byte IP-Address option.
    if (!BeginPacket(ROW_IPCP_CONF_REQ, g_ppp.own_id, 10)) return;
    ppp_send_char(3);
    ppp_send_char(6);
    BYTE own[4];
    OwnAddr(own);
    PutBytes(own, 4);
    ppp_end_frame();
  }
}

// Returns the options that the request's reader left in opt_buf, under the request's identifier.
// It must run before the next frame is received, because ppp_recv_frame empties the buffer and
// replaces rx_id and rx_protocol.
void ppp_send_config_ack() {
  g_ppp.ack_sent = true;
  BYTE row = IsIpcp() ? ROW_IPCP_CONF_ACK : ROW_LCP_CONF_ACK;
  if (!BeginPacket(row, g_ppp.rx_id, static_cast<WORD>(g_ppp.opt_len + 4))) return;
  PutBytes(g_ppp.opt_buf, g_ppp.opt_len);
  ppp_end_frame();
}

void ppp_send_lcp_config_reject() {
  // IPCP rejects are sent by ipcp_handle_request itself, and an empty buffer means the request was
  // malformed or did not fit, which gets no answer.
  if (IsIpcp() || g_ppp.opt_len == 0) return;
  if (!BeginPacket(ROW_LCP_CONF_REJ, g_ppp.rx_id, static_cast<WORD>(g_ppp.opt_len + 4))) return;
  PutBytes(g_ppp.opt_buf, g_ppp.opt_len);
  ppp_end_frame();
}

static void SendIpcpReject() {
  if (!BeginPacket(ROW_IPCP_CONF_REJ, g_ppp.rx_id, static_cast<WORD>(g_ppp.opt_len + 4))) return;
  PutBytes(g_ppp.opt_buf, g_ppp.opt_len);
  ppp_end_frame();
}

// Answers with our idea of the peer's address in place of the first option and repeats whatever
// follows it. The request's own length is reused, so opts must begin with a six-byte option and
// len must be rx_length - 4.
void ipcp_send_nak(const BYTE* opts, WORD len) {
  if (!BeginPacket(ROW_IPCP_CONF_NAK, g_ppp.rx_id, g_ppp.rx_length)) return;
  ppp_send_char(3);
  ppp_send_char(6);
  BYTE peer[4];
  PeerAddr(peer);
  PutBytes(peer, 4);
  if (len > 6) PutBytes(opts + 6, len - 6);
  ppp_end_frame();
}

void ppp_send_protocol_reject() {
  // The rejected packet is what the frame holds after its protocol field,
  // cut to the peer's MRU.
  WORD room = static_cast<WORD>(PeerMru() - 6);
  DWORD n = ppp_frame_left();
  // The 6 covers the packet header and the rejected protocol number: with an MRU of 1500, at most
  // 1494 bytes are copied.
  if (n > room) n = room;
  BYTE id = g_ppp.reject_id++;
  if (!BeginPacket(ROW_LCP_PROT_REJ, id, static_cast<WORD>(n + 6))) return;
  Put16(g_ppp.rx_protocol);
  PutBytes(ppp_frame_ptr(), n);
  ppp_end_frame();
  // Copying through the frame pointer consumed nothing, so the rest of the frame is dropped here.
  ppp_skip_frame();
}

void ppp_send_term_request() {
  timer_start(&g_ppp.restart_timer, PPP_RESTART_MS);
  g_ppp.timer_armed = true;
  if (g_ppp.term_count) --g_ppp.term_count;
  // From here on ppp_recv_frame skips arriving IP frames instead of passing them up.
  g_ppp.ip_up = false;
  RETAILMSG(1, (L"ppp_send_term_request .IPCP:%d\r\n", g_ppp.ipcp_phase));
  if (!BeginPacket(g_ppp.ipcp_phase ? ROW_IPCP_TERM_REQ : ROW_LCP_TERM_REQ, g_ppp.own_id, 4)) return;
  ppp_end_frame();
}

void ppp_send_term_ack() {
  RETAILMSG(1, (L"ppp_send_term_ack .IPCP:%d\r\n", g_ppp.ipcp_phase));
  // Answered in the protocol of the Terminate-Request.
  if (!BeginPacket(IsIpcp() ? ROW_IPCP_TERM_ACK : ROW_LCP_TERM_ACK, g_ppp.rx_id, 4)) return;
  ppp_end_frame();
}

// Replaces the peer's magic number with ours and returns the remaining data. A request with 12
// bytes after the header gives n = 8 and a reply length of 16.
void ppp_send_echo_reply(const BYTE* data, WORD len) {
  if (len < 4) return;  // an Echo-Request carries the peer's magic number
  WORD room = static_cast<WORD>(PeerMru() - 8);
  WORD n = static_cast<WORD>(len - 4);
  if (n > room) n = room;
  if (!BeginPacket(ROW_LCP_ECHO_REPLY, g_ppp.rx_id, static_cast<WORD>(n + 8))) return;
  PutBytes(g_ppp.magic, 4);
  PutBytes(data + 4, n);
  ppp_end_frame();
}

// The packet must start at its code byte, because the rejected header is returned along with its
// data. The identifier comes from the counter that Protocol-Rejects also use.
void ppp_send_code_reject(WORD protocol, const BYTE* packet, WORD len) {
  WORD room = static_cast<WORD>(PeerMru() - 4);
  if (len > room) len = room;
  BYTE id = g_ppp.reject_id++;
  if (!BeginPacket(protocol == PPP_IPCP ? ROW_IPCP_CODE_REJ : ROW_LCP_CODE_REJ, id, static_cast<WORD>(len + 4))) return;
  PutBytes(packet, len);
  ppp_end_frame();
}

// Returns 1 with the whole list in opt_buf, ready for the Ack. Otherwise it returns 0, with only
// the refused options there, or none if the list is malformed or too long. For types 2, 3, 5 the
// walk collects 2, drops it on meeting 3, collects 3 and passes over 5, so the Reject names 3
// alone.
int lcp_parse_options(const BYTE* opts, WORD len) {
  g_ppp.opt_len = 0;
  if (!g_ppp.lcp_phase || len > PPP_RING_SIZE) return 0;
  bool unacceptable = false;
  DWORD accm = 0xFFFFFFFF;  // RFC 1662: all ones when the option is absent
  for (WORD i = 0; i < len;) {
    // A length below 2 would stall or misalign the walk, and one beyond the remaining bytes would
    // read past the list.
    if (len - i < 2 || opts[i + 1] < 2 || opts[i + 1] > len - i) {
      g_ppp.opt_len = 0;  // malformed: nothing is answered
      return 0;
    }
    BYTE type = opts[i], ol = opts[i + 1];
    bool acceptable = type == 1 || type == 2 || type == 5 || type == 7 || type == 8;
    if (acceptable && !unacceptable) {
      if (!Collect(opts + i, ol)) {
        g_ppp.opt_len = 0;
        return 0;
      }
      if (type == 1 && ol == 4) {
        if (PppNetif* netif = lintor_net_netif()) netif->SetMtu(static_cast<WORD>(opts[i + 2] << 8 | opts[i + 3]));
      }
      if (type == 2 && ol == 6) accm = Get32(opts + i + 2);
    } else if (!acceptable) {
      if (!unacceptable) {
        unacceptable = true;
        g_ppp.opt_len = 0;
      }
      if (!Collect(opts + i, ol)) {
        g_ppp.opt_len = 0;
        return 0;
      }
    }
    i = static_cast<WORD>(i + ol);
  }
  // A refused request must not change the map used for sending.
  if (unacceptable) return 0;
  // Acknowledged as it is: the peer's receive map applies to what Lintor sends.
  g_ppp.peer_accm = accm;
  return 1;
}

// Applies the peer's answer to the want flags and values, then sends a new request built from
// them. A list that cannot be used leads to a Terminate-Request and -1, which the receiver turns
// into TO_BAD.
int lcp_handle_nak_reject(const BYTE* opts, WORD len) {
  bool reject = g_ppp.rx_code == 4;
  // An answer without options (length 4) or longer than 255 bytes also ends in termination.
  bool ok = g_ppp.rx_length <= 0xFF && g_ppp.rx_length > 4;
  for (WORD i = 0; ok && i < len;) {
    if (len - i < 2) {
      ok = false;
      break;
    }
    BYTE type = opts[i], ol = opts[i + 1];
    // Only the options our own request can contain are accepted, each with exactly the size it was
    // sent with.
    bool known = ((type == 2 || type == 5) && ol == 6) || ((type == 7 || type == 8) && ol == 2);
    if (!known || ol > len - i) {
      ok = false;
      break;
    }
    const BYTE* v = opts + i + 2;
    switch (type) {
      case 2:
        if (reject) {
          // Without the option the default map of all ones applies, so the stored value goes back
          // to it.
          g_ppp.want_accm = false;
          g_ppp.req_accm = 0xFFFFFFFF;
        } else {
          g_ppp.req_accm = Get32(v);
        }
        break;
      case 5:
        if (reject)
          g_ppp.want_magic = false;
        else
          memcpy(g_ppp.magic, v, 4);
        break;
      // These two options carry no value, so a Nak leaves them requested and only a Reject removes
      // them.
      case 7:
        if (reject) g_ppp.want_pfc = false;
        break;
      case 8:
        if (reject) g_ppp.want_acfc = false;
        break;
    }
    i = static_cast<WORD>(i + ol);
  }
  if (!ok) {
    ppp_send_term_request();
    return -1;
  }
  ppp_send_config_request();
  return 1;
}

// Takes our address from the peer. SetOwnAddr stores it in the interface, where the next request's
// OwnAddr reads it back. Types 129 to 132 are passed over, and a list holding only those returns 1
// without a new request.
int ipcp_handle_nak(const BYTE* opts, WORD len) {
  if (g_ppp.rx_length > 0xFF || g_ppp.rx_length <= 4) return -1;
  bool took = false;
  for (WORD i = 0; i < len;) {
    if (len - i < 6 || opts[i + 1] != 6) return -1;
    BYTE type = opts[i];
    if (type == 3) {
      if (PppNetif* netif = lintor_net_netif()) netif->SetOwnAddr(opts + i + 2);
      took = true;
    } else if (type < 129 || type > 132) {
      return -1;
    }
    i = static_cast<WORD>(i + 6);
  }
  if (took) ppp_send_config_request();
  return 1;
}

// Sends its own Nak or Reject, so the event stays EV_NONE for those. Only an acceptable address
// raises RCR_GOOD.
void ipcp_handle_request(const BYTE* opts, WORD len) {
  g_ppp.event = EV_NONE;
  g_ppp.opt_len = 0;
  if (len == 6 && opts[0] == 3 && opts[1] == 6) {
    // The IP-Address alone: keep a real address, offer ours for 0.0.0.0.
    static const BYTE zero[4] = {0, 0, 0, 0};
    if (memcmp(opts + 2, zero, 4) != 0) {
      Collect(opts, 6);
      g_ppp.event = RCR_GOOD;
    } else {
      ipcp_send_nak(opts, len);
    }
    return;
  }
  // With the total bounded here and opt_buf empty, Collect cannot run out of room in the loop
  // below.
  if (len > PPP_OPT_MAX) return;
  // Anything else: reject every option but a well-formed IP-Address, which
  // is answered once the peer asks with it alone.
  for (WORD i = 0; i < len;) {
    if (len - i < 2 || opts[i + 1] < 2 || opts[i + 1] > len - i) {
      g_ppp.opt_len = 0;  // malformed list: no answer
      return;
    }
    BYTE ol = opts[i + 1];
    // For an IP-Address followed by a six-byte option 129, only 129 is collected and the Reject
    // has length 10.
    if (!(opts[i] == 3 && ol == 6)) Collect(opts + i, ol);
    i = static_cast<WORD>(i + ol);
  }
  if (g_ppp.opt_len) SendIpcpReject();
}
