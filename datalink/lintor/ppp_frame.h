// PPP byte and frame layer on the serial line: the receive ring that the
// window thread fills, the frame collector that unescapes a whole frame and
// checks its FCS before anything acts on it, and the transmit buffer that
// one frame at a time is built in and written to the line.
#pragma once

#include <windows.h>

#define PPP_RING_SIZE 4096  // receive ring; holds at most size - 1 bytes
#define PPP_TX_SIZE 4096    // transmit buffer
#define PPP_FRAME_MAX 4096  // longest frame accepted (unescaped, FCS included)
#define PPP_NO_BYTE (-118)  // raw read from an empty ring

#define PPP_FLAG 0x7E
#define PPP_ESCAPE 0x7D
#define PPP_TRANS 0x20

// Protocols.
#define PPP_IP 0x0021
#define PPP_IPCP 0x8021
#define PPP_CCP 0x80FD
#define PPP_LCP 0xC021

// Header rows of the frames Lintor sends (address, control, protocol, code).
enum PppRow : BYTE {
  ROW_LCP_CONF_REQ = 0,
  ROW_LCP_CONF_ACK = 1,
  ROW_LCP_CONF_REJ = 2,
  ROW_LCP_TERM_REQ = 3,
  ROW_LCP_TERM_ACK = 4,
  ROW_LCP_PROT_REJ = 5,
  ROW_IPCP_CONF_REQ = 8,
  ROW_IPCP_CONF_ACK = 9,
  ROW_IPCP_CONF_NAK = 10,
  ROW_IPCP_CONF_REJ = 11,
  ROW_IPCP_TERM_REQ = 12,
  ROW_IPCP_TERM_ACK = 13,
  ROW_IP = 14,
  ROW_LCP_ECHO_REPLY = 15,
  ROW_LCP_CODE_REJ = 16,
  ROW_IPCP_CODE_REJ = 17,
  ROW_COUNT = 18
};
extern const BYTE ppp_header_rows[ROW_COUNT][8];

// What the frame layer asks of the negotiation above it, which installs
// these when it resets (ppp_reset). Without them IP frames carry the full
// header and bytes between frames are dropped.
struct PppFrameCallbacks {
  // The header compressions in force for IP frames (both FALSE while IP is down).
  void (*ip_header)(BOOL* acfc, BOOL* pfc);
  // Each byte found between frames (not a frame start): Lintor watches for
  // "AT" there while LCP is being negotiated.
  void (*hunt_byte)(BYTE b);
};
void ppp_frame_set_callbacks(const PppFrameCallbacks* callbacks);

// ---- receive ring (window thread puts, server thread takes) ----------------
// Lays out an empty ring and frame receiver; called by the interface open.
void ppp_rx_reset();
// Appends bytes under the ring lock; bytes beyond a full ring are dropped
// (the frame they belonged to then fails its FCS). Sets the receive event;
// in frames-only mode only when the bytes may end a frame (they hold a flag)
// or the ring is half full.
void ppp_rx_put(const BYTE* bytes, DWORD count);
// Frames-only mode (on while IP is up): the reader is woken per frame, not
// per piece of one. Off after ppp_rx_reset.
void ppp_rx_wake_on_frames(BOOL on);
DWORD ppp_rx_count();
BOOL ppp_rx_has_data();
// Bytes dropped because the ring was full, since the last reset.
DWORD ppp_rx_dropped();
// The next raw byte without taking it, or PPP_NO_BYTE.
int peek_recv();
// Takes the next raw byte, or PPP_NO_BYTE.
int ppp_read_raw();

// ---- frame collector ----------------------------------------------------------
// Takes raw bytes from the ring until a frame with a good FCS is complete
// (TRUE: it becomes the current frame) or the ring is empty (FALSE; a partly
// received frame is kept). Frames with a bad FCS, aborted or overlong frames
// are dropped and the collector resynchronises on the next flag. *consumed
// tells whether any byte was taken. Bytes outside frames go to the hunt
// handler below.
BOOL ppp_collect_frame(BOOL* consumed);
// Frames dropped for a bad FCS or a bad shape, since the last reset.
DWORD ppp_rx_bad_frames();

// ---- current frame readers (server thread) ----------------------------------
// Next byte of the current frame (escapes already undone); 0 past its end.
BYTE ppp_get_char();
// Bytes of the current frame not read yet (the FCS excluded).
DWORD ppp_frame_left();
// Copies up to count bytes of the current frame; returns how many.
DWORD ppp_get_bytes(BYTE* out, DWORD count);
// The unread rest of the current frame (ppp_frame_left bytes).
const BYTE* ppp_frame_ptr();
// Drops the rest of the current frame.
void ppp_skip_frame();
// The current frame passed its FCS check (every frame is checked on receipt).
BOOL ppp_check_fcs();

// ---- transmit ---------------------------------------------------------------------
// Begins a frame with a header row; FALSE for length 0 or when the PPP
// interface is not up.
BOOL ppp_begin_frame(BYTE row, WORD length);
// Appends one raw byte ("[E] send_byte overflow!" and dropped when full).
void send_byte(BYTE b);
// Appends one byte, escaped as the transmit map says, adding it to the FCS.
void ppp_send_char(BYTE b, BOOL addFcs = TRUE);
// Appends the FCS and the closing flag and writes the frame to the line.
void ppp_end_frame();
// Writes the bytes not yet written to the serial line.
void ppp_flush_tx();
// The transmit map (bit n: escape character n); all ones until IP is up.
void ppp_set_tx_accm(DWORD accm);
DWORD ppp_tx_accm();
