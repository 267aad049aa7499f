// Lintor's small TCP: four connection slots ended by Lintor itself as
// whatever server the pay device asked for (passive open only; each
// connection answers from the address it was opened to), one segment
// in flight per connection with a 2000 ms retransmit deadline, and the
// hooks that tell the relay about new connections and their ends.
#pragma once

#include <windows.h>

#include "ip.h"
#include "net_timer.h"

#define TCP_MAX_CONN 4
#define TCP_RECV_BUF 1024         // the shared receive buffer
#define TCP_OWN_MSS TCP_RECV_BUF  // advertised as MSS and as window
#define TCP_RTO_MS 2000
#define TCP_BUDGET 12        // segments a connection may send without progress before it is aborted
#define TCP_DEFAULT_WND 536  // the pay device's window until its first segment names one

// Flags.
#define TCP_FIN 0x01
#define TCP_SYN 0x02
#define TCP_RST 0x04
#define TCP_PSH 0x08
#define TCP_ACK 0x10

// Results of the TCP calls (returned as int; tcp_recv returns the number of
// data bytes delivered instead when there are any).
enum TcpResult : int {
  TCP_OK = 0,             // handled; no data delivered
  TCP_RELEASED = -1,      // the connection is gone: reset by the pay device, or given up (budget spent, FIN not sent)
  TCP_TOO_LARGE = -2,     // the segment would not fit the interface's MTU; nothing sent
  TCP_BAD_HEADER = -3,    // malformed TCP header, or no slot free for a new connection; segment dropped
  TCP_BAD_CHECKSUM = -4,  // TCP checksum wrong; segment dropped
  TCP_BAD_FCS = -5,       // the PPP frame carrying it failed its FCS; segment dropped
  TCP_NO_CONNECT = -6,    // the connection is closed (or not yet established for sending)
  TCP_NO_FIT = -68,       // more data than the 1024-byte receive buffer; segment dropped
  TCP_NOTHING = -119,     // handled; nothing for the relay (control segment, duplicate, out of order)
  TCP_SLOT_FREE = -122,   // the slot holds no connection
  TCP_BAD_SLOT = -123,    // slot number out of range (for tcp_send also: not in use)
  TCP_TABLE_FULL = -128,  // all four slots are in use
};

// Port class of a slot made only to answer a stray segment with a reset;
// it is released as soon as the reset is sent.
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

// One connection: its IP ends (IpPcb: peer_addr, local_addr, ifidx) and its
// TCP state.
struct TcpConn : IpPcb {
  WORD local_port;        // the server port the pay device dialled; 0: slot free
  WORD peer_port;         // the pay device's port
  const BYTE* send_data;  // first unacknowledged byte from the relay
  WORD send_len;          // bytes from send_data on not yet acknowledged
  BYTE* rcv_start;        // where received data go: the shared receive buffer...
  BYTE* rcv_last;         // ...and its last byte
  WORD rcv_len;           // data bytes of the last segment received
  BYTE protocol;          // IP protocol (6)
  BYTE index;             // this slot's number
  BYTE port_class;        // by server port (tcp_port_class): bit 0 delays the ACK of
                          // data while a reply is waiting to carry it;
                          // TCP_CLASS_RESET_ONLY marks a slot made to send a reset
  BYTE in_use;            // the slot holds a connection
  BYTE state;             // TcpState
  BYTE budget;            // segments left to send without progress (TCP_BUDGET
                          // again on each acknowledgement); 0 aborts the connection
  BYTE flags_in;          // flags of the last segment received
  BYTE hdr_len;           // TCP header length of the last segment received
  BYTE dup_acks;          // repeated ACKs of snd_una; the fourth retransmits at once
  WORD unacked;           // bytes in flight from snd_una (one segment at most)
  WORD snd_wnd;           // the pay device's last advertised window
  WORD own_mss;           // advertised as MSS and as the window
  WORD snd_mss;           // largest segment toward the pay device (its MSS option)
  DWORD rcv_nxt;          // next sequence number expected from the pay device
  DWORD seg_seq;          // sequence number of the last segment received
  DWORD seg_ack;          // acknowledgement number of the last segment received
  DWORD snd_una;          // first unacknowledged sequence number sent
  NetTimer rto;           // retransmit deadline (TCP_RTO_MS)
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
