/*
 * Runs the passive side of TCP over the PPP link for a small fixed table of connections. An
 * incoming segment goes from header parsing and slot lookup, through the shared receive buffer and
 * the checksum and FCS tests, to a switch on the connection's state; replies leave through one
 * routine that builds the headers and streams them out byte by byte. tcp_recv relies on the
 * addresses and remaining length that the IP layer has just left in g_netif, so an IP header must
 * have been read before it. Retransmission has no thread of its own: timers are looked at when
 * tcp_send is called, so the caller has to keep calling it.
 */
#include "tcp.h"

#include <cstring>

#include "inet_chksum.h"
#include "ip.h"
#include "lintor_net_io.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"

TcpConn g_tcp[TCP_MAX_CONN];
// One buffer serves all the slots, so the bytes of a segment must be used before the next tcp_recv
// overwrites them.
BYTE g_tcp_rxbuf[TCP_RECV_BUF];

namespace {

// hdr keeps the raw header because the checksum is computed over it later. 60 bytes is the largest
// TCP header: a 4-bit length of 15 words of 4 bytes.
struct Segment {
  WORD sport, dport;
  DWORD seq, ack;
  BYTE hlen, flags;
  WORD wnd, mss;
  WORD datalen;
  BYTE hdr[60];
};

// TCP fields are big-endian; going byte by byte makes these helpers independent of host byte order
// and alignment.
DWORD Get32(const BYTE* p) { return static_cast<DWORD>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }
void Put32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}
void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

void ClearSlot(int i) { memset(&g_tcp[i], 0, sizeof g_tcp[i]); }

// PSH is masked out before comparing, so FIN + PSH + ACK (0x19) counts as FIN + ACK (0x11).
bool FlagsAre(BYTE flags, BYTE want) { return (flags & ~TCP_PSH) == want; }

void InitConn(int i) {
  TcpConn* c = &g_tcp[i];
  ClearSlot(i);
  c->index = static_cast<BYTE>(i);
  c->in_use = 1;
  c->protocol = IP_PROTO_TCP;
  c->budget = TCP_BUDGET;
  c->snd_wnd = TCP_DEFAULT_WND;
  // Until a SYN names an MSS, the limit is the MTU less 20 bytes of IP and 20 bytes of TCP header;
  // an MTU of 1500 gives 1460.
  c->snd_mss = static_cast<WORD>(g_netif.mtu - 40);
  c->own_mss = TCP_OWN_MSS;
  // The starting sequence number. SendSyn sends the SYN with it and then steps past it.
  c->snd_una = ppp_random32();
  c->rcv_start = g_tcp_rxbuf;
  c->rcv_last = g_tcp_rxbuf + TCP_RECV_BUF - 1;
}

// Takes the lowest free slot. The result is negative when the table is full, so callers test the
// sign before indexing.
int OpenSlot(WORD localPort) {
  for (int i = 0; i < TCP_MAX_CONN; ++i) {
    if (!g_tcp[i].in_use) {
      InitConn(i);
      g_tcp[i].port_class = tcp_port_class(localPort);
      return i;
    }
  }
  return TCP_TABLE_FULL;
}

// Writes one segment: IP header, TCP header (with the MSS option on SYN),
// data; ends the PPP frame. Every segment sent lowers the budget.
int SendSegment(TcpConn* c, BYTE flags, DWORD seq, const BYTE* data, WORD len) {
  BYTE h[24] = {};
  // A SYN carries 4 more bytes for the MSS option: kind 2, length 4 and the 16-bit value.
  BYTE hl = (flags & TCP_SYN) ? 24 : 20;
  WORD tcplen = static_cast<WORD>(hl + len);
  Put16(h, c->local_port);
  Put16(h + 2, c->peer_port);
  Put32(h + 4, seq);
  Put32(h + 8, c->rcv_nxt);
  // The header length goes in the upper four bits, counted in 32-bit words: 24 bytes give 6,
  // stored as 0x60.
  h[12] = static_cast<BYTE>((hl / 4) << 4);
  h[13] = flags;
  Put16(h + 14, c->own_mss);
  if (flags & TCP_SYN) {
    h[20] = 2;
    h[21] = 4;
    Put16(h + 22, c->own_mss);
  }
  // The checksum field in h is still zero here, as the sum requires; the folded result is written
  // into it afterwards.
  DWORD sum = inet_pseudo_sum(c->local_addr, c->peer_addr, IP_PROTO_TCP, tcplen);
  sum = inet_checksum(sum, h, hl);
  if (len) sum = inet_checksum(sum, data, len);
  Put16(h + 16, inet_fold(sum));
  // A failure here returns before any TCP byte is sent, and the budget stays as it was.
  int r = ip_send_header(c, IP_PROTO_TCP, tcplen);
  if (r < 0) return r;
  for (BYTE i = 0; i < hl; ++i) ppp_send_char(h[i]);
  for (WORD i = 0; i < len; ++i) ppp_send_char(data[i]);
  ppp_end_frame();
  if (c->budget) --c->budget;
  return 1;
}

int SendAck(TcpConn* c) {
  RETAILMSG(1, (L"  tcp_send_ack flag 0x10\r\n"));
  int r = SendSegment(c, TCP_ACK, c->snd_una, nullptr, 0);
  // Refills what SendSegment has just taken, so plain acknowledgements do not use up the budget.
  c->budget = TCP_BUDGET;
  return r;
}

int SendSyn(TcpConn* c, BYTE flags) {
  RETAILMSG(1, (L"  tcp_send_syn x%x\r\n", flags));
  // A full budget marks the first SYN, since sending it lowers the budget. With a starting number
  // of 500, the first SYN goes out as 500 and snd_una becomes 501; a repeat sends snd_una - 1,
  // which is 500 again.
  bool first = c->budget == TCP_BUDGET;
  if (first && flags == (TCP_SYN | TCP_ACK)) c->rcv_nxt += 1;
  int r = SendSegment(c, flags, first ? c->snd_una : c->snd_una - 1, nullptr, 0);
  if (r > 0) {
    timer_start(&c->rto, TCP_RTO_MS);
    if (first) c->snd_una += 1;
  }
  return r;
}

// Serves FIN and RST alike and drops whatever was queued. snd_una is not moved past the FIN, so a
// repeated FIN carries the same sequence number.
int SendFin(TcpConn* c, BYTE flags) {
  RETAILMSG(1, (L"  tcp_send_fin x%x\r\n", flags));
  c->send_data = nullptr;
  c->send_len = 0;
  c->unacked = 0;
  return SendSegment(c, flags, c->snd_una, nullptr, 0);
}

// A reset answers a bare SYN with RST + ACK, anything else with RST.
void SendReset(TcpConn* c, BYTE flagsIn) {
  // The reset takes its sequence number from the peer's own acknowledgement number, which is the
  // value the peer expects next.
  c->snd_una = c->seg_ack;
  SendFin(c, flagsIn == TCP_SYN ? TCP_RST | TCP_ACK : TCP_RST);
}

void AckReceived(TcpConn* c) {
  if (c->unacked == 0) return;
  // Only an acknowledgement of the whole segment in flight counts as progress. With snd_una 1000
  // and 100 bytes unacked, 1100 advances, 1000 counts as a duplicate, and 1050 changes nothing.
  if (c->seg_ack == c->snd_una + c->unacked) {
    c->send_data += c->unacked;
    c->send_len = static_cast<WORD>(c->send_len - c->unacked);
    if (c->send_len == 0) c->send_data = nullptr;
    c->budget = TCP_BUDGET;
    c->snd_una = c->seg_ack;
    c->unacked = 0;
    c->dup_acks = 0;
  } else if (c->seg_ack == c->snd_una) {
    if (++c->dup_acks >= 4) {
      // Nothing is sent from here; the expired timer makes the next tcp_send repeat the segment.
      timer_force_expire(&c->rto);
      c->dup_acks = 0;
    }
  }
}

// Releases a slot that was made only to answer with a reset.
void ReleaseResetOnly(int* slot) {
  if (*slot >= 0 && g_tcp[*slot].port_class == TCP_CLASS_RESET_ONLY) {
    ClearSlot(*slot);
    *slot = -1;
  }
}

// Reads the TCP header and finds or opens the slot. FALSE: drop the segment.
bool RecvHeader(Segment* s, int* slot) {
  *slot = -1;
  WORD rem = g_netif.remaining;
  if (rem < 20 || ppp_frame_left() < rem) return false;
  BYTE* h = s->hdr;
  ppp_get_bytes(h, 20);
  s->sport = Get16(h);
  s->dport = Get16(h + 2);
  s->seq = Get32(h + 4);
  s->ack = Get32(h + 8);
  // At most 15 * 4 = 60, so the options read below fit in hdr.
  s->hlen = static_cast<BYTE>((h[12] >> 4) * 4);
  s->flags = h[13] & 0x1F;
  s->wnd = Get16(h + 14);
  BYTE f = s->flags;
  // Refuses segments with no flags, with all five flags, or with SYN and FIN together. The test of
  // hlen against rem keeps the datalen subtraction from wrapping.
  if (f == 0 || f == 0x1F || (f & (TCP_SYN | TCP_FIN)) == (TCP_SYN | TCP_FIN) || s->hlen < 20 || s->hlen > rem)
    return false;
  RETAILMSG(1, (L"  tcp_recv_header (%d,x%x,%d,%d)\r\n", rem, f, s->dport, s->sport));
  s->datalen = static_cast<WORD>(rem - s->hlen);
  ppp_get_bytes(h + 20, s->hlen - 20u);
  s->mss = 0;
  if (f & TCP_SYN) {
    for (int i = 20; i < s->hlen;) {
      BYTE kind = h[i];
      if (kind == 0) break;
      if (kind == 1) {
        ++i;
        continue;
      }
      // Stops at an option that runs past the header or claims fewer than 2 bytes; a length of 0
      // would keep the loop on the same option forever.
      if (i + 1 >= s->hlen || h[i + 1] < 2 || i + h[i + 1] > s->hlen) break;
      if (kind == 2 && h[i + 1] == 4) s->mss = Get16(h + i + 2);
      i += h[i + 1];
    }
  }
  int idx = -1;
  for (int i = 0; i < TCP_MAX_CONN; ++i) {
    const TcpConn& c = g_tcp[i];
    // Both ports and both addresses must match, so the same device port may talk to two servers at
    // once without mixing their segments.
    if (c.in_use && c.local_port == s->dport && c.peer_port == s->sport &&
        memcmp(c.peer_addr, g_netif.last_src, 4) == 0 && memcmp(c.local_addr, g_netif.last_dst, 4) == 0 &&
        c.protocol == IP_PROTO_TCP && c.ifidx == 0) {
      idx = i;
      break;
    }
  }
  if (idx >= 0) {
    // Any FIN ends the relayed connection (the relay delivers the segment's
    // own data before it closes).
    if (f & TCP_FIN) tcp_notify_fin(s->dport);
  } else {
    // A reset is not answered with a reset, so for an unknown connection it needs no slot.
    if (f & TCP_RST) return false;
    idx = OpenSlot(s->dport);
    if (idx < 0) return false;  // a fifth connection is not answered
    TcpConn* c = &g_tcp[idx];
    c->local_port = s->dport;
    c->peer_port = s->sport;
    memcpy(c->peer_addr, g_netif.last_src, 4);
    memcpy(c->local_addr, g_netif.last_dst, 4);
    if (f & TCP_SYN) {
      tcp_notify_syn(idx);
      tcp_notify_connect(g_netif.last_dst, s->dport);
      c->state = TCP_LISTEN;
    } else if (FlagsAre(f, TCP_FIN | TCP_ACK)) {
      c->state = TCP_ESTABLISHED;
      c->rcv_nxt = s->seq;
    } else {
      // TCP_CLOSED makes tcp_recv send the reset, and the port class makes it free the slot right
      // after.
      c->state = TCP_CLOSED;
      c->rcv_nxt = s->seq + s->datalen + (s->datalen ? 0 : 1);
      c->port_class = TCP_CLASS_RESET_ONLY;
    }
  }
  TcpConn* c = &g_tcp[idx];
  c->flags_in = f;
  c->snd_wnd = s->wnd;
  c->hdr_len = s->hlen;
  if (s->mss) c->snd_mss = s->mss;
  c->seg_seq = s->seq;
  c->seg_ack = s->ack;
  *slot = idx;
  return true;
}

// Segment processing once the connection is synchronised.
int Synchronised(TcpConn* c, int* slot, const Segment& s) {
  BYTE f = s.flags;
  // There is no reassembly: a segment must start exactly at rcv_nxt. Data that were already
  // delivered land here too, and the repeated ACK tells the peer to move on.
  if (c->seg_seq != c->rcv_nxt) {
    c->rcv_len = 0;  // out of order: dropped, the ACK says what is expected
    AckReceived(c);
    if (!(f & TCP_RST)) SendAck(c);
    return TCP_NOTHING;
  }
  if (f & TCP_RST) {
    ClearSlot(*slot);
    *slot = -1;
    return TCP_RELEASED;
  }
  if (f & TCP_SYN) {
    SendReset(c, f);
    return TCP_NOTHING;
  }
  if (!(f & TCP_ACK)) return TCP_NOTHING;
  // The ACK that completes the handshake restores what the SYN + ACK and its repeats have spent.
  if (c->state != TCP_ESTABLISHED) c->budget = TCP_BUDGET;
  if (c->state < TCP_FIN_WAIT_1) c->state = TCP_ESTABLISHED;
  AckReceived(c);
  int result = TCP_OK;
  if (s.datalen == 0) {
    c->rcv_nxt = c->seg_seq;
  } else {
    c->rcv_nxt = c->seg_seq + s.datalen;
    // On port 80 with a reply queued, the ACK is left to the data segment the next tcp_send
    // builds, because every segment carries rcv_nxt.
    bool piggyback = (c->port_class & 0x01) && c->send_len > 0;
    if (!(f & TCP_FIN) && !piggyback) SendAck(c);
    result = s.datalen;
  }
  if (!(f & TCP_FIN)) return result;
  // FIN, with or without data: the data stay delivered.
  c->rcv_nxt += 1;
  // The peer's acknowledgement may already cover our FIN; taking it over gives the last ACK the
  // right sequence number.
  if (c->state == TCP_FIN_WAIT_1) c->snd_una = c->seg_ack;
  SendAck(c);
  if (c->state == TCP_FIN_WAIT_1) {
    c->state = TCP_CLOSED;
    RETAILMSG(1, (L"[E] tcp_recv @TCP_NO_CONNECT\r\n"));
    return result > 0 ? result : TCP_NO_CONNECT;
  }
  // The timer runs from this FIN, so tcp_send can repeat it while the slot waits in TCP_LAST_ACK.
  timer_start(&c->rto, TCP_RTO_MS);
  if (SendFin(c, TCP_FIN | TCP_ACK) < 0) {
    ClearSlot(*slot);
    *slot = -1;
    return TCP_RELEASED;
  }
  c->state = TCP_LAST_ACK;
  return result > 0 ? result : TCP_NOTHING;
}

}  // namespace

void tcp_init() {
  for (int i = 0; i < TCP_MAX_CONN; ++i) ClearSlot(i);
}

// Only port 80 gets bit 0 (0x81), which enables the delayed ACK. No value here contains 0x40, so a
// port cannot be mistaken for TCP_CLASS_RESET_ONLY.
BYTE tcp_port_class(WORD port) {
  switch (port) {
    case 20:
    case 21:
      return 0x82;
    case 25:
      return 0x04;
    case 69:
      return 0x08;
    case 80:
      return 0x81;
    default:
      return 0;
  }
}

int tcp_recv(int* slot) {
  Segment s;
  int idx;
  if (!RecvHeader(&s, &idx)) {
    ppp_skip_frame();
    *slot = -1;
    return TCP_BAD_HEADER;
  }
  *slot = idx;
  TcpConn* c = &g_tcp[idx];
  // Stays 0 until the checksum and the FCS have both passed, so a dropped segment reports no data.
  c->rcv_len = 0;
  if (s.datalen > TCP_RECV_BUF) {
    ppp_skip_frame();
    ReleaseResetOnly(slot);
    return TCP_NO_FIT;
  }
  ppp_get_bytes(g_tcp_rxbuf, s.datalen);
  DWORD sum = inet_pseudo_sum(g_netif.last_src, g_netif.last_dst, IP_PROTO_TCP, static_cast<WORD>(s.hlen + s.datalen));
  sum = inet_checksum(sum, s.hdr, s.hlen);
  sum = inet_checksum(sum, g_tcp_rxbuf, s.datalen);
  ppp_skip_frame();
  // Summing a segment together with its own checksum folds to 0 when nothing was altered.
  if (inet_fold(sum) != 0) {
    ReleaseResetOnly(slot);
    return TCP_BAD_CHECKSUM;
  }
  if (!ppp_check_fcs()) {
    ReleaseResetOnly(slot);
    return TCP_BAD_FCS;
  }
  c->rcv_len = s.datalen;
  BYTE f = s.flags;
  switch (c->state) {
    case TCP_CLOSED:
      if (!(f & TCP_RST)) SendReset(c, f);
      ReleaseResetOnly(slot);
      RETAILMSG(1, (L"[E] tcp_recv #TCP_NO_CONNECT\r\n"));
      return TCP_NO_CONNECT;
    case TCP_LISTEN:
      if (f & TCP_RST) {
        ClearSlot(idx);
        *slot = -1;
        return TCP_RELEASED;
      }
      if (!(f & (TCP_FIN | TCP_ACK))) {
        // SendSyn adds one for the peer's SYN: a SYN numbered 1000 is acknowledged with 1001.
        c->rcv_nxt = c->seg_seq;
        SendSyn(c, TCP_SYN | TCP_ACK);
        c->state = TCP_SYN_RECEIVED;
        return TCP_NOTHING;
      }
      c->snd_una = c->seg_ack;
      SendFin(c, TCP_RST);
      return TCP_OK;
    case TCP_SYN_RECEIVED:
      if ((f & TCP_ACK) && !(f & (TCP_SYN | TCP_RST))) return Synchronised(c, slot, s);
      if (f & TCP_RST) {
        ClearSlot(idx);
        *slot = -1;
        return TCP_RELEASED;
      }
      if ((f & TCP_SYN) && c->seg_seq == c->rcv_nxt - 1)
        SendSyn(c, TCP_SYN | TCP_ACK);  // the same SYN again
      else
        SendReset(c, f);
      return TCP_NOTHING;
    case TCP_ESTABLISHED:
      return Synchronised(c, slot, s);
    case TCP_FIN_WAIT_1:
      if (!(f & TCP_FIN)) {
        c->state = TCP_FIN_WAIT_2;
        return TCP_NOTHING;
      }
      return Synchronised(c, slot, s);
    case TCP_FIN_WAIT_2:
      if (f & TCP_FIN) {
        c->snd_una = c->seg_ack;
        // Counts the data and the FIN itself: sequence number 1001 with no data gives 1002.
        c->rcv_nxt = c->seg_seq + s.datalen + 1;
      }
      SendAck(c);
      c->state = TCP_CLOSED;
      RETAILMSG(1, (L"[E] tcp_recv $TCP_NO_CONNECT\r\n"));
      return TCP_NO_CONNECT;
    case TCP_LAST_ACK:
      c->state = TCP_CLOSED;
      return TCP_NO_CONNECT;
    default:
      if (c->state > TCP_TIME_WAIT) {
        tcp_abort(idx);
        return TCP_RELEASED;
      }
      return TCP_NOTHING;
  }
}

int tcp_send(int slot) {
  if (slot < 0 || slot >= TCP_MAX_CONN || !g_tcp[slot].in_use) return TCP_BAD_SLOT;
  TcpConn* c = &g_tcp[slot];
  if (c->ifidx != 0) return NET_ERR_BAD_IF;
  // Giving up happens here: after twelve segments without progress the next call aborts instead of
  // sending.
  if (c->budget == 0 || c->state > TCP_TIME_WAIT) {
    tcp_abort(slot);
    return TCP_RELEASED;
  }
  if (c->state == TCP_LISTEN || c->state == TCP_CLOSED) {
    RETAILMSG(1, (L"[E] tcp_send TCP_NO_CONNECT\r\n"));
    return TCP_NO_CONNECT;
  }
  WORD len;
  if (c->unacked) {
    if (!timer_expired(&c->rto)) return 0;
    timer_start(&c->rto, TCP_RTO_MS);
    len = c->unacked;  // again from SND.UNA
  } else {
    if (c->state > TCP_ESTABLISHED) {
      if (timer_expired(&c->rto)) {
        timer_start(&c->rto, TCP_RTO_MS);
        SendFin(c, TCP_FIN | TCP_ACK);
      }
      return 0;
    }
    len = c->send_data ? c->send_len : 0;
    // The smallest limit wins: 3000 queued bytes with a window of 4096, a peer MSS of 1460 and an
    // own MSS of 1024 give 1024.
    if (len > c->snd_wnd) len = c->snd_wnd;
    if (len > c->snd_mss) len = c->snd_mss;
    if (len > c->own_mss) len = c->own_mss;
    if (len == 0) return 0;
    if (len + 20 > g_netif.mtu - 20) return TCP_TOO_LARGE;
  }
  RETAILMSG(1, (L"  tcp_send len %d\r\n", len));
  int r = SendSegment(c, TCP_PSH | TCP_ACK, c->snd_una, c->send_data, len);
  if (r < 0) {
    // Nothing counts as in flight after a failed send, so the next call tries at once instead of
    // waiting for the timer.
    c->unacked = 0;
    return r;
  }
  timer_start(&c->rto, TCP_RTO_MS);
  c->unacked = len;
  return len;
}

// Keeps the pointer, not a copy. Call it with nothing in flight, because a retransmission reads
// its unacked bytes from send_data.
void tcp_set_send_data(int slot, const BYTE* data, WORD len) {
  if (slot < 0 || slot >= TCP_MAX_CONN) return;
  g_tcp[slot].send_data = len ? data : nullptr;
  g_tcp[slot].send_len = len;
}

// Sends nothing and leaves in_use set; the slot becomes free when a release clears it. The index
// is not checked here, nor in tcp_close and tcp_shutdown.
void tcp_abort(int slot) {
  RETAILMSG(1, (L"  tcp_abort\r\n"));
  TcpConn* c = &g_tcp[slot];
  c->state = TCP_CLOSED;
  c->send_data = nullptr;
  c->send_len = 0;
  c->unacked = 0;
  c->rcv_len = 0;
}

void tcp_close(int slot) {
  TcpConn* c = &g_tcp[slot];
  c->send_data = nullptr;
  c->send_len = 0;
  if (c->state == TCP_LISTEN) {
    tcp_abort(slot);
  } else if (c->state == TCP_SYN_RECEIVED || c->state == TCP_ESTABLISHED) {
    timer_start(&c->rto, TCP_RTO_MS);
    c->state = TCP_FIN_WAIT_1;
    SendFin(c, TCP_FIN | TCP_ACK);
  }
}

// Blocks while it runs the receive and send loop itself, until the slot leaves the open states,
// the link drops or 8 seconds pass. Segments for other slots are processed here as well.
void tcp_shutdown(int slot) {
  RETAILMSG(1, (L"  tcp_shutdown\r\n"));
  tcp_close(slot);
  NetTimer limit;
  timer_start(&limit, 8000);
  while (g_tcp[slot].state >= TCP_LISTEN && g_tcp[slot].state <= TCP_TIME_WAIT) {
    if (!netif_ppp_up() || !g_ppp.ip_up || timer_expired(&limit)) {
      tcp_abort(slot);
      break;
    }
    if (ip_next_pkt() & IPF_TCP) {
      int s = -1;
      int r = tcp_recv(&s);
      RETAILMSG(1, (L"  tcp_recv_send (%d)\r\n", r));
      if (r == TCP_NOTHING) continue;
      if (s >= 0) tcp_send(s);
    } else {
      tcp_send(slot);
      if (!ppp_rx_has_data()) {
        HANDLE ev = lintor_net_rx_event();
        // Waits at most 10 ms, so the FIN timer and the overall limit are still checked when the
        // line is silent.
        if (ev) WaitForSingleObject(ev, 10);
      }
    }
  }
}

int tcp_release(int slot) {
  if (slot < 0 || slot >= TCP_MAX_CONN) return TCP_BAD_SLOT;
  if (!g_tcp[slot].in_use) return TCP_SLOT_FREE;
  tcp_shutdown(slot);
  ClearSlot(slot);
  return 0;
}

// Frees the slot at once and without telling the peer, unlike tcp_release, which may block for the
// closing exchange.
int tcp_release_abort(int slot) {
  if (slot < 0 || slot >= TCP_MAX_CONN) return TCP_BAD_SLOT;
  if (!g_tcp[slot].in_use) return TCP_SLOT_FREE;
  tcp_abort(slot);
  ClearSlot(slot);
  return 0;
}

void tcp_notify_syn(int slot) {
  // Without registered hooks the event is dropped; the same holds for the two calls below.
  if (TcpRelayHooks* h = lintor_net_hooks()) h->NotifySyn(slot);
}
void tcp_notify_connect(const BYTE addr[4], WORD port) {
  if (TcpRelayHooks* h = lintor_net_hooks()) h->NotifyConnect(addr, port);
}
void tcp_notify_fin(WORD port) {
  if (TcpRelayHooks* h = lintor_net_hooks()) h->NotifyFin(port);
}
