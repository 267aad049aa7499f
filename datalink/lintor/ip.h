// Lintor's IPv4 layer: the one PPP interface, the IPv4 header reader and
// writer over the PPP frame layer, and the stack start. Only TCP is served;
// each TCP connection answers as the host it was opened to, while the
// interface keeps its own PPP address for everything else.
#pragma once

#include <windows.h>

#define IP_HLEN 20
#define IP_PROTO_ICMP 1
#define IP_PROTO_IGMP 2
#define IP_PROTO_TCP 6
#define IP_PROTO_UDP 17

// Result flags of a received packet (0: none or a bad header).
#define IPF_TCP 0x01
#define IPF_UDP 0x02
#define IPF_ICMP 0x04
#define IPF_OTHER 0x08
#define IPF_IGMP 0x40

#define IF_TYPE_PPP 2
#define IF_MTU_DEFAULT 1500

// Failures of the interface and the IPv4 layer (returned as int, negative).
enum NetErr : int {
  NET_ERR_NO_BUFFER = -78,  // no room for a packet (kept for the numbering; the PPP interface never runs out)
  NET_ERR_BAD_IF = -79,     // no such interface, or the one interface is already open
  NET_ERR_LINK_DOWN = -98,  // the PPP interface is not up: nothing can be sent
  NET_ERR_IP_DOWN = -113,   // PPP is up but IPCP has not opened (or a frame could not begin)
  NET_ERR_NO_ADDR = -123,   // the connection has no address of its own to send from
};

struct NetIf {
  BYTE peer_addr[4];  // offered to the pay device in IPCP (Configure-Nak)
  BYTE own_addr[4];   // Lintor's PPP address, sent in its IPCP request
  BYTE last_src[4];   // source of the IP packet being read (the pay device)
  BYTE last_dst[4];   // destination of that packet (the server it asked for)
  BYTE flags;         // bit 0: up
  BYTE type;          // 0 free, 2 PPP
  WORD mtu;           // the peer's MRU (1500 until it names one, never below 68)
  WORD remaining;     // bytes of the current packet not read yet
};
extern NetIf g_netif;

// Opens the one interface (PPP): an empty receive ring, the default MTU, and
// the interface installed for PPP. NET_ERR_BAD_IF when it is open already.
int if_open(BYTE type);
// Sets the own and/or peer address (nullptr leaves one as it is).
int if_set_address(int index, const BYTE* own, const BYTE* peer);
void if_up(int index);
// The end of a PPP run on the interface: the peer address is cleared.
void if_down(int index);
BOOL netif_ppp_up();
// Sets the MTU from the peer's MRU, never below the IPv4 minimum of 68.
void netif_set_mtu(WORD mru);

// Reads the IPv4 header of the current IP frame. Returns the result flags;
// 0 for a bad header (the frame is left for the caller to skip).
int ip_recv_header();
// Takes the next IP packet of the interface; TCP packets are left at their
// TCP header. Returns result flags, 0 when there is none.
int ip_get_pkt(int index);
int ip_next_pkt();

// What IP needs of a connection of the layer above (TCP's connections begin
// with it): its interface and its two ends.
struct IpPcb {
  BYTE peer_addr[4];   // the pay device's address
  BYTE local_addr[4];  // the address the connection was opened to
  signed char ifidx;   // interface (always 0, the PPP interface)
};

// Begins an IP frame from the connection's own address to its peer with a
// 20-byte header.
int ip_send_header(const IpPcb* conn, BYTE protocol, WORD payloadLength);
int ip_send(int index);
// The IP identification of the last packet sent (never reset).
WORD ip_last_id();
