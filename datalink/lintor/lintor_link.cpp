/*
 * Runs one PPP link: it starts the IP stack, opens PPP, then loops until the link falls, a stop is
 * asked for or the line stays idle. Each pass reads one packet first; a TCP segment goes to the
 * relay and its slot is served, while a pass without one handles resets, the server's close,
 * expired timers and waiting server data, in that order. The relay supplies and takes the data,
 * and the connection table g_tcp holds the state of each slot.
 */
#include "lintor_link.h"

#include "ip.h"
#include "net_stack.h"
#include "net_timer.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"
#include "tcp.h"

namespace {
void Logf(const wchar_t* fmt, int a, int b = 0) {
  wchar_t line[96];
  wsprintf(line, fmt, a, b);
  OutputDebugString(line);
}
}  // namespace

bool LintorLink::LinkUp() const { return !stop_ && netif_ppp_up() && g_ppp.ip_up; }

void LintorLink::Session(const LintorLinkConfig& config) {
  if (!tcpip_init()) return;
  if_set_address(0, config.own, config.peer);
  if_up(0);
  if (!ppp_open(FALSE)) {
    OutputDebugString(L"= PPP ERROR =\r\n");
    return;
  }
  OutputDebugString(L"= PPP OPENED =\r\n");
  RelayLoop();
  ppp_close();
  if_close(0);
  OutputDebugString(L"= PPP CLOSED =\r\n");
}

void LintorLink::AbortAll() {
  for (int i = 0; i < TCP_MAX_CONN; i++)
    if (g_tcp[i].in_use) tcp_release_abort(i);
}

void LintorLink::Serve(int slot) {
  TcpConn& c = g_tcp[slot];
  // New data is fetched only when nothing is in flight, since the slot keeps one send buffer until
  // it is acknowledged.
  if (c.in_use && c.send_len == 0) {
    const BYTE* data = nullptr;
    int n = relay_->Read(slot, &data);
    if (n > 0) {
      Logf(L"  READ: len %d\r\n", n);
      tcp_set_send_data(slot, data, static_cast<WORD>(n));
    }
  }
  int r = tcp_send(slot);
  // With IP down the slot is left alone, because the caller's LinkUp check then ends the loop and
  // aborts every slot. TCP_NO_CONNECT is no reason to abort unless the state is closed.
  if (r != NET_ERR_IP_DOWN && ((r < 0 && r != TCP_NO_CONNECT) || c.state == TCP_CLOSED)) tcp_release_abort(slot);
}

void LintorLink::RelayLoop() {
  int limit = RELAY_IDLE_FIRST;
  int idle = 0;
  for (;;) {
    int flags = ip_next_pkt();
    if (!LinkUp()) break;
    if (flags & IPF_TCP) {
      limit = idledOut_ ? RELAY_IDLE_AFTER_IDLE : RELAY_IDLE_AFTER;
      int slot = -1;
      int r = tcp_recv(&slot);
      if (slot >= 0 && r > 0) {
        Logf(L"  SEND: len %d, recvd %d\r\n", g_tcp[slot].rcv_len, r);
        if (relay_->Send(slot, g_tcp_rxbuf, r) < 0) {
          // Acknowledged data that cannot reach the server: the pay device
          // must learn that the connection is gone.
          tcp_release_abort(slot);
          idle = 0;
          continue;
        }
      } else {
        Logf(L"  tcp_recv recvd %d\r\n", r);
      }
      relay_->FinishFin();
      if (slot < 0) {
        idle = 0;
        continue;
      }
      if ((r >= 0 || r == TCP_NOTHING || r == TCP_NO_CONNECT) && g_tcp[slot].state == TCP_CLOSED) {
        tcp_release_abort(slot);
        slot = -1;
      }
      if (!LinkUp()) break;
      if (slot < 0 || r < 0) {
        idle = 0;
        continue;
      }
      Serve(slot);
      idle = 0;
      if (!LinkUp()) break;
      continue;
    }
    int reset;
    if (relay_->TakeReset(&reset) && reset >= 0 && reset < TCP_MAX_CONN && g_tcp[reset].in_use) {
      tcp_release_abort(reset);
    }
    // The server closed and all it sent was delivered: close toward the pay device.
    int last = relay_->LastSynSlot();
    if (last >= 0 && last < TCP_MAX_CONN) {
      TcpConn& c = g_tcp[last];
      int closing;
      // The server's close is taken last in this test, so it stays pending in the relay while data
      // is unsent or unacknowledged.
      if (c.in_use && c.state == TCP_ESTABLISHED && c.send_len == 0 && c.unacked == 0 &&
          relay_->TakeServerClose(&closing) && closing == last) {
        tcp_close(last);
      }
    }
    int due = -1;
    for (int i = 0; i < TCP_MAX_CONN && due < 0; i++) {
      const TcpConn& c = g_tcp[i];
      // The comparison relies on the order of the states: those after TCP_ESTABLISHED need
      // resending even without data.
      if (c.in_use && timer_expired(&c.rto) && (c.send_len > 0 || c.state > TCP_ESTABLISHED)) due = i;
    }
    if (due >= 0) {
      Serve(due);
      idle = 0;
      if (!LinkUp()) break;
      continue;
    }
    // Server data wait only while a connection can take them.
    auto canTake = [&] {
      return last >= 0 && last < TCP_MAX_CONN && g_tcp[last].in_use && g_tcp[last].send_len == 0 && relay_->HasData();
    };
    if (!canTake() && !ppp_rx_has_data()) {
      // Only a wait that nothing ended counts as idle: the serial line
      // brings a frame in many small pieces, each of which sets the event.
      if (WaitForSingleObject(rxEvent_, RELAY_WAIT_MS) == WAIT_TIMEOUT) idle++;
    }
    if (canTake()) {
      Serve(last);
      idle = 0;
      if (!LinkUp()) break;
      continue;
    }
    // With a limit of 140, the 141st timed-out wait of 100 ms ends the link, after about 14 s of
    // silence. This way out releases the slots without an abort and leaves idledOut_ set, which
    // gives the next link the longer limit of 340.
    if (idle > limit) {
      idledOut_ = TRUE;
      for (int i = 0; i < TCP_MAX_CONN; i++)
        if (g_tcp[i].in_use) tcp_release(i);
      return;
    }
  }
  AbortAll();
  idledOut_ = FALSE;
}
