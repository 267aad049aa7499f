// Lintor's small TCP: four connection slots ended by Lintor itself as
// whatever server the pay device asked for (passive open only; each
// connection answers from the address it was opened to), one segment
// in flight per connection with a 2000 ms retransmit deadline, and the
// hooks that tell the relay about new connections and their ends.
#pragma once

#include <windows.h>

#include "net_timer.h"

#define TCP_MAX_CONN 4
#define TCP_RECV_BUF 1024   // the shared receive buffer
#define TCP_OWN_MSS TCP_RECV_BUF  // advertised as MSS and as window
#define TCP_RTO_MS 2000
#define TCP_BUDGET 12
#define TCP_DEFAULT_WND 536

// Flags.
#define TCP_FIN 0x01
#define TCP_SYN 0x02
#define TCP_RST 0x04
#define TCP_PSH 0x08
#define TCP_ACK 0x10

// Results.
#define TCP_OK 0
#define TCP_RELEASED (-1)
#define TCP_TOO_LARGE (-2)
#define TCP_BAD_HEADER (-3)
#define TCP_BAD_CHECKSUM (-4)
#define TCP_BAD_FCS (-5)
#define TCP_NO_CONNECT (-6)
#define TCP_NO_FIT (-68)
#define TCP_NOTHING (-119)
#define TCP_SLOT_FREE (-122)
#define TCP_BAD_SLOT (-123)
#define TCP_TABLE_FULL (-128)

#define TCP_CLASS_RESET_ONLY 0x40

enum TcpState : BYTE {
  TCP_CLOSED = 0,
  TCP_LISTEN = 1,
  TCP_SYN_SENT = 2,
  TCP_SYN_RECEIVED = 3,
  TCP_ESTABLISHED = 4,
  TCP_FIN_WAIT_1 = 5,
  TCP_FIN_WAIT_2 = 6,
  TCP_CLOSE_WAIT = 7,
  TCP_CLOSING = 8,
  TCP_LAST_ACK = 9,
  TCP_TIME_WAIT = 10,
};

struct TcpConn {
  WORD local_port;  // 0: slot free
  WORD peer_port;
  BYTE peer_addr[4];
  BYTE local_addr[4];  // the address the connection was opened to
  signed char ifidx;
  const BYTE* send_data;  // first unacknowledged byte from the relay
  WORD send_len;
  BYTE* rcv_start;
  BYTE* rcv_last;
  WORD rcv_len;
  BYTE protocol;
  BYTE index;
  BYTE port_class;
  BYTE in_use;
  BYTE state;
  BYTE budget;
  BYTE flags_out;
  BYTE flags_in;
  BYTE hdr_len;
  BYTE dup_acks;
  WORD unacked;
  WORD snd_wnd;
  WORD own_mss;
  WORD snd_mss;
  DWORD rcv_nxt;
  DWORD seg_seq;
  DWORD seg_ack;
  DWORD snd_una;
  NetTimer rto;
};
extern TcpConn g_tcp[TCP_MAX_CONN];
// The data of the last segment received (rcv_len bytes).
extern BYTE g_tcp_rxbuf[TCP_RECV_BUF];

void tcp_init();
BYTE tcp_port_class(WORD port);
// Reads one segment whose IP header was just read. *slot: the connection it
// concerned, -1 for none. Returns data bytes delivered (> 0) or a result.
int tcp_recv(int* slot);
// Sends what the slot has to send (data, retransmission, FIN).
int tcp_send(int slot);
// Gives the slot bytes to send; they must stay valid until acknowledged.
void tcp_set_send_data(int slot, const BYTE* data, WORD len);
int tcp_release(int slot);
int tcp_release_abort(int slot);
void tcp_close(int slot);
void tcp_shutdown(int slot);
void tcp_abort(int slot);

// Hooks into the relay (forwarded to TcpRelayHooks).
void tcp_notify_syn(int slot);
void tcp_notify_connect(const BYTE addr[4], WORD port);
void tcp_notify_fin(WORD port);
