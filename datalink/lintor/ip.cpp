/*
 * Reads and writes IPv4 headers over the PPP frame layer for a single interface, whose state is
 * kept in g_netif. On receive, ip_next_pkt goes through ip_get_pkt to ip_recv_header, which
 * consumes the header; a TCP packet stays in the frame with its unread length in
 * g_netif.remaining, while other packets are skipped. On send, ip_send_header checks the link
 * through ip_send, begins the frame and writes the header, and the caller must then supply the
 * announced payload.
 */
#include "ip.h"

#include <cstring>

#include "inet_chksum.h"
#include "lintor_net_io.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"

NetIf g_netif;

namespace {
WORD g_ipId = 0;  // identification counter, kept across runs
const BYTE kZeroAddr[4] = {0, 0, 0, 0};

// The PPP interface as PPP sees it.
class PppInterface : public PppNetif {
 public:
  BOOL IsUp() override { return netif_ppp_up(); }
  void GetOwnAddr(BYTE addr[4]) override { memcpy(addr, g_netif.own_addr, 4); }
  void SetOwnAddr(const BYTE addr[4]) override { memcpy(g_netif.own_addr, addr, 4); }
  void GetPeerAddr(BYTE addr[4]) override { memcpy(addr, g_netif.peer_addr, 4); }
  WORD Mtu() override { return g_netif.mtu; }
  void SetMtu(WORD mru) override { netif_set_mtu(mru); }
};
PppInterface g_pppInterface;
}  // namespace

int if_open(BYTE type) {
  if (g_netif.type != 0) return NET_ERR_BAD_IF;
  g_netif.type = type;
  g_netif.mtu = IF_MTU_DEFAULT;
  ppp_rx_reset();
  lintor_net_set_netif(&g_pppInterface);
  return 0;
}

int if_set_address(int index, const BYTE* own, const BYTE* peer) {
  if (index != 0) return NET_ERR_BAD_IF;
  if (own) memcpy(g_netif.own_addr, own, 4);
  if (peer) memcpy(g_netif.peer_addr, peer, 4);
  return 1;
}

void if_up(int index) {
  if (index == 0) g_netif.flags |= 1;
}

void if_down(int index) {
  if (index == 0) memset(g_netif.peer_addr, 0, 4);
}

BOOL netif_ppp_up() { return (g_netif.flags & 1) ? TRUE : FALSE; }

void netif_set_mtu(WORD mru) { g_netif.mtu = mru < PPP_MIN_MRU ? PPP_MIN_MRU : mru; }

WORD ip_last_id() { return g_ipId; }

int ip_recv_header() {
  BYTE h[60];
  if (ppp_frame_left() < IP_HLEN) return 0;
  ppp_get_bytes(h, IP_HLEN);
  if ((h[0] >> 4) != 4 || (h[0] & 0x0F) <= 4) return 0;
  // The low half counts 4-byte words and is 5 to 15 here, so hlen is 20 to 60 and fits h.
  DWORD hlen = (h[0] & 0x0F) * 4u;
  WORD total = static_cast<WORD>(h[2] << 8 | h[3]);
  // The header must fit in the total length, and the packet in the frame.
  if (total < hlen || total > ppp_frame_left() + IP_HLEN) return 0;
  BYTE flags = h[6] >> 5;
  // Refuses an expired time to live, the reserved flag, and "don't fragment" combined with "more
  // fragments".
  if (h[8] == 0 || (flags & 0x4) || ((flags & 0x2) && (flags & 0x1))) return 0;
  int result;
  switch (h[9]) {
    case IP_PROTO_TCP:
      result = IPF_TCP;
      break;
    case IP_PROTO_UDP:
      result = IPF_UDP;
      break;
    case IP_PROTO_ICMP:
      result = IPF_ICMP;
      break;
    case IP_PROTO_IGMP:
      result = IPF_IGMP;
      break;
    default:
      result = IPF_OTHER;
      break;
  }
  // Stored before the source and checksum tests, so both addresses are meaningful only when the
  // result is nonzero.
  memcpy(g_netif.last_src, h + 12, 4);
  memcpy(g_netif.last_dst, h + 16, 4);
  if (h[12] >= 224 && h[12] <= 239) return 0;
  ppp_get_bytes(h + IP_HLEN, hlen - IP_HLEN);
  if (inet_fold(inet_checksum(0, h, hlen)) != 0) return 0;
  // Taken from the total length, not the frame, so padding behind the packet is not counted.
  g_netif.remaining = static_cast<WORD>(total - hlen);
  return result;
}

int ip_get_pkt(int index) {
  g_netif.remaining = 0;
  if (index != 0 || !ppp_rx_has_data()) return 0;
  if (!netif_ppp_up() || ppp_fsm(0) != 1 || g_ppp.event != RX_IP) {
    RETAILMSG(0, (L"ip_get_pkt: NO PKT in PPP\r\n"));
    return 0;
  }
  int r = ip_recv_header();
  // IPF_OTHER is still returned after its frame is skipped, whereas UDP is reported as no packet.
  // ICMP and IGMP stay in the frame for the caller to skip.
  if (r == 0 || r == IPF_OTHER) {
    ppp_skip_frame();
    return r;
  }
  if (r == IPF_UDP) {
    ppp_skip_frame();
    return 0;
  }
  return r;
}

int ip_next_pkt() {
  int r = ip_get_pkt(0);
  if (r & (IPF_ICMP | IPF_IGMP)) ppp_skip_frame();
  return r;
}

int ip_send(int index) {
  if (!netif_ppp_up()) return NET_ERR_LINK_DOWN;
  if (!g_ppp.ip_up) return NET_ERR_IP_DOWN;
  return 1;
}

int ip_send_header(const IpPcb* conn, BYTE protocol, WORD payloadLength) {
  if (conn->ifidx != 0) return NET_ERR_BAD_IF;
  if (memcmp(conn->local_addr, kZeroAddr, 4) == 0) return NET_ERR_NO_ADDR;
  int r = ip_send(0);
  if (r < 0) return r;
  // The payload may be at most 65515 bytes, or the total would not fit in 16 bits.
  WORD total = static_cast<WORD>(payloadLength + IP_HLEN);
  ++g_ipId;
  BYTE h[IP_HLEN] = {0x45,
                     0,
                     static_cast<BYTE>(total >> 8),
                     static_cast<BYTE>(total),
                     static_cast<BYTE>(g_ipId >> 8),
                     static_cast<BYTE>(g_ipId),
                     0,
                     0,
                     64,
                     protocol,
                     0,
                     0};
  memcpy(h + 12, conn->local_addr, 4);
  memcpy(h + 16, conn->peer_addr, 4);
  // Computed while bytes 10 and 11 are still zero, then stored there.
  WORD ck = inet_fold(inet_checksum(0, h, IP_HLEN));
  h[10] = static_cast<BYTE>(ck >> 8);
  h[11] = static_cast<BYTE>(ck);
  if (!ppp_begin_frame(ROW_IP, total)) return NET_ERR_IP_DOWN;
  for (BYTE b : h) ppp_send_char(b);
  return 1;
}
