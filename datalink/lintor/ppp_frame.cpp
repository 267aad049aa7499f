#include "ppp_frame.h"

#include <atomic>
#include <cstring>

#include "lintor_net_io.h"
#include "ppp_fcs.h"

const BYTE ppp_header_rows[ROW_COUNT][8] = {
    {0xFF, 0x03, 0xC0, 0x21, 0x01}, {0xFF, 0x03, 0xC0, 0x21, 0x02}, {0xFF, 0x03, 0xC0, 0x21, 0x04},
    {0xFF, 0x03, 0xC0, 0x21, 0x05}, {0xFF, 0x03, 0xC0, 0x21, 0x06}, {0xFF, 0x03, 0xC0, 0x21, 0x08},
    {0xFF, 0x03, 0x80, 0xFD, 0x01}, {0xFF, 0x03, 0x80, 0xFD, 0x02}, {0xFF, 0x03, 0x80, 0x21, 0x01},
    {0xFF, 0x03, 0x80, 0x21, 0x02}, {0xFF, 0x03, 0x80, 0x21, 0x03}, {0xFF, 0x03, 0x80, 0x21, 0x04},
    {0xFF, 0x03, 0x80, 0x21, 0x05}, {0xFF, 0x03, 0x80, 0x21, 0x06}, {0xFF, 0x03, 0x00, 0x21},
    {0xFF, 0x03, 0xC0, 0x21, 0x0A}, {0xFF, 0x03, 0xC0, 0x21, 0x07}, {0xFF, 0x03, 0x80, 0x21, 0x07},
};

namespace {

struct RxRing {
  CRITICAL_SECTION lock;
  bool lockReady = false;
  BYTE data[PPP_RING_SIZE];
  WORD write = 0;  // owned by the putting thread
  WORD read = 0;   // owned by the server thread
  WORD count = 0;  // changed under the lock only
  DWORD dropped = 0;
};

struct RxFrame {
  BYTE data[PPP_FRAME_MAX];
  DWORD len = 0;         // collected so far (unescaped)
  bool inFrame = false;  // between an opening flag (or frame start) and its end
  bool escape = false;
  bool overlong = false;
  DWORD end = 0;  // payload end of the current frame (FCS excluded)
  DWORD pos = 0;  // read position in the current frame
  bool good = false;
  DWORD bad = 0;
};

struct TxBuffer {
  BYTE data[PPP_TX_SIZE];
  DWORD write = 0;
  DWORD flushed = 0;
  WORD fcs = PPP_INITFCS;
  DWORD accm = 0xFFFFFFFF;
};

RxRing g_ring;
RxFrame g_rx;
TxBuffer g_tx;
const PppFrameCallbacks* g_callbacks = nullptr;
std::atomic<bool> g_wakeOnFrames{false};

void EnsureLock() {
  // The ring lock lives as long as the process; it is made on first use.
  static bool once = [] {
    InitializeCriticalSection(&g_ring.lock);
    g_ring.lockReady = true;
    return true;
  }();
  (void)once;
}

bool IsFrameStart(BYTE b) { return b == 0xFF || b == 0xC0 || b == 0x80 || b == 0x00 || b == 0x21; }

}  // namespace

void ppp_frame_set_callbacks(const PppFrameCallbacks* callbacks) { g_callbacks = callbacks; }

// ---- receive ring -----------------------------------------------------------------

void ppp_rx_reset() {
  EnsureLock();
  EnterCriticalSection(&g_ring.lock);
  g_ring.write = g_ring.read = g_ring.count = 0;
  g_ring.dropped = 0;
  LeaveCriticalSection(&g_ring.lock);
  g_rx.len = g_rx.end = g_rx.pos = 0;
  g_rx.inFrame = g_rx.escape = g_rx.overlong = g_rx.good = false;
  g_rx.bad = 0;
  g_wakeOnFrames = false;
}

void ppp_rx_wake_on_frames(BOOL on) { g_wakeOnFrames = on != FALSE; }

void ppp_rx_put(const BYTE* bytes, DWORD count) {
  EnsureLock();
  EnterCriticalSection(&g_ring.lock);
  for (DWORD i = 0; i < count; ++i) {
    if (g_ring.count >= PPP_RING_SIZE - 1) {
      g_ring.dropped += count - i;
      break;
    }
    g_ring.data[g_ring.write] = bytes[i];
    g_ring.write = static_cast<WORD>((g_ring.write + 1) % PPP_RING_SIZE);
    ++g_ring.count;
  }
  bool halfFull = g_ring.count >= PPP_RING_SIZE / 2;
  LeaveCriticalSection(&g_ring.lock);
  if (g_wakeOnFrames && !halfFull && (count == 0 || !memchr(bytes, PPP_FLAG, count))) return;
  if (HANDLE ev = lintor_net_rx_event()) SetEvent(ev);
}

// Reads a field of the ring that the putting thread changes.
template <typename T>
static DWORD ReadLocked(const T& field) {
  EnsureLock();
  EnterCriticalSection(&g_ring.lock);
  DWORD n = field;
  LeaveCriticalSection(&g_ring.lock);
  return n;
}

DWORD ppp_rx_count() { return ReadLocked(g_ring.count); }

BOOL ppp_rx_has_data() { return ppp_rx_count() != 0; }

DWORD ppp_rx_dropped() { return ReadLocked(g_ring.dropped); }

int peek_recv() {
  if (!ppp_rx_has_data()) return PPP_NO_BYTE;
  return g_ring.data[g_ring.read];
}

int ppp_read_raw() {
  int b = peek_recv();
  if (b == PPP_NO_BYTE) return b;
  EnterCriticalSection(&g_ring.lock);
  --g_ring.count;
  LeaveCriticalSection(&g_ring.lock);
  g_ring.read = static_cast<WORD>((g_ring.read + 1) % PPP_RING_SIZE);
  return b;
}

// ---- frame collector -----------------------------------------------------------------

DWORD ppp_rx_bad_frames() { return g_rx.bad; }

namespace {

void DropFrame() {
  ++g_rx.bad;
  g_rx.len = 0;
  g_rx.escape = g_rx.overlong = false;
}

// A flag closes the frame being collected. TRUE when it was a good frame.
bool CloseFrame() {
  bool aborted = g_rx.escape;  // 7D 7E aborts a frame
  DWORD len = g_rx.len;
  if (len == 0 && !aborted) return false;  // back-to-back flags
  if (aborted || g_rx.overlong || len < 4 || ppp_fcs16(PPP_INITFCS, g_rx.data, len) != PPP_GOODFCS) {
    DropFrame();
    return false;
  }
  g_rx.end = len - 2;
  g_rx.pos = 0;
  g_rx.good = true;
  g_rx.len = 0;
  g_rx.escape = false;
  return true;
}

}  // namespace

namespace {

// Takes one raw byte into the frame being collected; TRUE when it closed a
// good frame.
bool CollectByte(BYTE b) {
  if (b == PPP_FLAG) {
    bool wasIn = g_rx.inFrame;
    g_rx.inFrame = true;  // a flag always opens the next frame
    if (wasIn && CloseFrame()) return true;
    g_rx.len = 0;
    g_rx.escape = g_rx.overlong = false;
    return false;
  }
  if (g_rx.len == 0 && !g_rx.escape) {
    // First byte after a flag, or a byte between frames.
    if (b != PPP_ESCAPE && !IsFrameStart(b)) {
      g_rx.inFrame = false;
      if (g_callbacks && g_callbacks->hunt_byte) g_callbacks->hunt_byte(b);
      return false;
    }
    g_rx.inFrame = true;
  }
  if (b == PPP_ESCAPE) {
    g_rx.escape = true;
    return false;
  }
  if (g_rx.escape) {
    b ^= PPP_TRANS;
    g_rx.escape = false;
  }
  if (g_rx.len >= PPP_FRAME_MAX) {
    g_rx.overlong = true;  // dropped at its closing flag
    return false;
  }
  g_rx.data[g_rx.len++] = b;
  return false;
}

}  // namespace

BOOL ppp_collect_frame(BOOL* consumed) {
  // The bytes present are taken in one pass; the count is given back to the
  // putting thread once, under the lock.
  DWORD avail = ppp_rx_count();
  DWORD taken = 0;
  bool done = false;
  WORD rd = g_ring.read;
  while (taken < avail && !done) {
    done = CollectByte(g_ring.data[rd]);
    rd = static_cast<WORD>((rd + 1) % PPP_RING_SIZE);
    ++taken;
  }
  if (taken) {
    g_ring.read = rd;
    EnterCriticalSection(&g_ring.lock);
    g_ring.count = static_cast<WORD>(g_ring.count - taken);
    LeaveCriticalSection(&g_ring.lock);
  }
  if (consumed) *consumed = taken ? TRUE : FALSE;
  return done ? TRUE : FALSE;
}

BYTE ppp_get_char() {
  if (g_rx.pos >= g_rx.end) return 0;
  return g_rx.data[g_rx.pos++];
}

DWORD ppp_frame_left() { return g_rx.end - g_rx.pos; }

DWORD ppp_get_bytes(BYTE* out, DWORD count) {
  DWORD n = ppp_frame_left();
  if (n > count) n = count;
  memcpy(out, g_rx.data + g_rx.pos, n);
  g_rx.pos += n;
  return n;
}

const BYTE* ppp_frame_ptr() { return g_rx.data + g_rx.pos; }

void ppp_skip_frame() { g_rx.pos = g_rx.end; }

BOOL ppp_check_fcs() { return g_rx.good ? TRUE : FALSE; }

// ---- transmit --------------------------------------------------------------------------

void ppp_set_tx_accm(DWORD accm) { g_tx.accm = accm; }
DWORD ppp_tx_accm() { return g_tx.accm; }

void send_byte(BYTE b) {
  if (g_tx.write >= PPP_TX_SIZE) {
    RETAILMSG(1, (L"[E] send_byte overflow!\r\n"));
    return;
  }
  g_tx.data[g_tx.write++] = b;
}

void ppp_send_char(BYTE b, BOOL addFcs) {
  if (addFcs) g_tx.fcs = ppp_fcs_byte(g_tx.fcs, b);
  if ((b < 32 && (g_tx.accm & (1u << b))) || b == PPP_FLAG || b == PPP_ESCAPE) {
    send_byte(PPP_ESCAPE);
    send_byte(b ^ PPP_TRANS);
  } else {
    send_byte(b);
  }
}

static void ppp_send_header(BYTE row, WORD length) {
  if (length < 4) return;
  send_byte(PPP_FLAG);
  g_tx.fcs = PPP_INITFCS;
  const BYTE* h = ppp_header_rows[row];
  int n = row == ROW_IP ? 4 : 5;
  int first = 0;
  // IP frames are compressed as Lintor asked the peer to; LCP and IPCP frames
  // always carry the full header.
  BOOL acfc = FALSE, pfc = FALSE;
  if (row == ROW_IP && g_callbacks && g_callbacks->ip_header) g_callbacks->ip_header(&acfc, &pfc);
  if (acfc && pfc) {
    first = 3;
  } else if (acfc) {
    first = 2;
  } else if (pfc) {
    ppp_send_char(h[0]);
    ppp_send_char(h[1]);
    first = 3;
  }
  for (int i = first; i < n; ++i) ppp_send_char(h[i]);
}

BOOL ppp_begin_frame(BYTE row, WORD length) {
  PppNetif* netif = lintor_net_netif();
  if (length == 0 || !netif || !netif->IsUp()) return FALSE;
  g_tx.write = g_tx.flushed = 0;
  ppp_send_header(row, length);
  return TRUE;
}

void ppp_end_frame() {
  WORD fcs = static_cast<WORD>(~g_tx.fcs);
  ppp_send_char(static_cast<BYTE>(fcs & 0xFF), FALSE);
  ppp_send_char(static_cast<BYTE>(fcs >> 8), FALSE);
  send_byte(PPP_FLAG);
  ppp_flush_tx();
}

void ppp_flush_tx() {
  if (g_tx.write > g_tx.flushed) {
    if (PppSerialWriter* w = lintor_net_serial()) w->Write(g_tx.data + g_tx.flushed, g_tx.write - g_tx.flushed);
  }
  g_tx.flushed = g_tx.write;
}
