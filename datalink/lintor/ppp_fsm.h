// PPP negotiation: the passive LCP and IPCP automaton (RFC 1661 names and
// state numbers, with two flags for the Acks sent and received and a
// WAITING state for the time before Lintor has sent any request), its
// packet writers and the frame receiver that turns frames into events.
#pragma once

#include <windows.h>

#include "net_timer.h"

enum PppFsmState : BYTE {
  PPP_INITIAL = 0,
  PPP_STOPPING = 5,
  PPP_REQ_SENT = 6,
  PPP_ACK_SENT = 8,
  PPP_OPENED = 9,
  PPP_WAITING = 10,
};

enum PppEvent : BYTE {
  EV_NONE = 0,
  TO_GOOD = 1,
  TO_BAD = 2,
  RCR_GOOD = 3,
  RCR_BAD = 4,
  RCA = 5,
  RCN = 6,
  RTR = 7,
  RTA = 8,
  RUC = 9,
  RXJ_BAD = 11,
  RX_IP = 13,
  RCJ = 14,
};

#define PPP_OPT_MAX 60       // options collected for an Ack echo or a Reject
#define PPP_RESTART_MS 3000  // restart timer
#define PPP_IPCP_WAIT_MS 2000
#define PPP_IDLE_WAIT_MS 3000
#define PPP_MAX_CONFIGURE 6
#define PPP_MAX_TERMINATE 2
#define PPP_MIN_MRU 68

struct PppState {
  BYTE fsm_state;        // PppFsmState
  BYTE event;            // PppEvent the frame receiver or the timer produced
  bool lcp_phase;        // LCP is being negotiated (on after a reset)
  bool lcp_opened_wait;  // LCP has opened; waiting up to 2000 ms for the peer's IPCP
  bool ipcp_phase;       // IPCP is being negotiated
  bool ip_up;            // IPCP has opened: IP frames flow
  bool link_up;          // IP has been up at least once since the reset
  bool ack_sent;         // Lintor acknowledged the peer's request
  bool ack_received;     // the peer acknowledged Lintor's request
  bool timer_armed;      // restart_timer runs
  NetTimer restart_timer;
  BYTE restart_count;                               // Configure-Requests left (PPP_MAX_CONFIGURE at each start)
  BYTE term_count;                                  // Terminate-Requests left (PPP_MAX_TERMINATE at each start)
  BYTE idle_waits;                                  // 3000 ms waits in a row without a byte; the third ends ppp_open
  bool again;                                       // ppp_open must start negotiation again (the phase changed)
  bool want_accm, want_magic, want_pfc, want_acfc;  // options Lintor asks for (off once rejected)
  DWORD req_accm;                                   // the map Lintor asks the peer to escape toward it
  DWORD peer_accm;                                  // the map the peer asked for in the request Lintor acknowledged
                                                    // (all ones when it asked none); the transmit map once IP is up
  BYTE magic[4];                                    // Lintor's magic number, big-endian
  BYTE own_id;                                      // identifier of Lintor's requests
  BYTE reject_id;                                   // identifier of the next Protocol- or Code-Reject
  // The packet being received.
  WORD rx_protocol;
  BYTE rx_code, rx_id;
  WORD rx_length;
  BYTE opt_buf[PPP_OPT_MAX];  // options collected for an Ack echo or a Reject
  WORD opt_len;
  BYTE at_seen;                               // 'A', then 'T', seen between frames while LCP is negotiated:
                                              // the pay device is back in command mode ("AT" ends PPP)
  BYTE last_logged_state, last_logged_event;  // the pair last written to the log
};
extern PppState g_ppp;

// Resets the automaton and picks a new magic number.
void ppp_reset();
// Runs a link: negotiates until IP is up (TRUE) or the link ends (FALSE).
// Lintor calls it passive: it waits for the peer's Configure-Request.
BOOL ppp_open(BOOL active);
// Sends an LCP Terminate-Request when the link is up (no wait), then resets.
void ppp_close();
// Runs the automaton. wait: block up to 3000 ms for bytes (ppp_open).
// Returns 1 when an IP frame is ready or IPCP opened for the first time,
// 0 for nothing / idle / exit / phase change, -1 when the link ended.
int ppp_fsm(int wait);
// One negotiation start (ppp_open runs it while a phase change asks).
void ppp_negotiation_start(BOOL active);

// Watches the bytes between frames for "AT" while LCP is negotiated.
void ppp_hunt_byte(BYTE b);

// Frame receiver: handles the current frame (ppp_collect_frame) and leaves
// the event for the automaton in g_ppp.event. An IP frame is left positioned
// at its IP header.
void ppp_recv_frame();

// Packet writers.
void ppp_send_config_request();
void ppp_send_config_ack();
void ppp_send_lcp_config_reject();
void ipcp_send_nak(const BYTE* opts, WORD len);
void ppp_send_protocol_reject();
void ppp_send_term_request();
void ppp_send_term_ack();

// Packet readers (called by the frame receiver with the options in hand).
int lcp_parse_options(const BYTE* opts, WORD len);
int lcp_handle_nak_reject(const BYTE* opts, WORD len);
int ipcp_handle_nak(const BYTE* opts, WORD len);
void ipcp_handle_request(const BYTE* opts, WORD len);
// Answers an Echo-Request of an opened link; Code-Rejects unknown codes.
void ppp_send_echo_reply(const BYTE* data, WORD len);
void ppp_send_code_reject(WORD protocol, const BYTE* packet, WORD len);

// A 32-bit random value built without overflow (magic numbers, ISNs).
DWORD ppp_random32();
