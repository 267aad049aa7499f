// The two seams between Lintor's PPP/IP/TCP code and the rest of the
// program: the serial line the frames are written to, and the relay that is
// told about the pay device's connections. Lintor's program implements both;
// tests and the test peer put their own behind them.
#pragma once

#include <windows.h>

// Where finished PPP frames go (COM0 in Lintor). One call per frame.
class PppSerialWriter {
 public:
  virtual ~PppSerialWriter() = default;
  // Writes count bytes; returns FALSE when the line refused them.
  virtual BOOL Write(const BYTE* data, DWORD count) = 0;
};

// Called by TCP on the server thread when the pay device opens or closes a
// connection, and by the interface close when a PPP run ends.
class TcpRelayHooks {
 public:
  virtual ~TcpRelayHooks() = default;
  // A SYN opened a new connection in slot 0..3.
  virtual void NotifySyn(int slot) = 0;
  // The destination the pay device asked for (address in network order).
  virtual void NotifyConnect(const BYTE addr[4], WORD port) = 0;
  // The pay device closed its side of a connection to local port `port`.
  virtual void NotifyFin(WORD port) = 0;
  // The interface was closed: the program goes back to command mode.
  virtual void InterfaceClosed() {}
};

// Installs the serial writer, the relay hooks and the receive event (set by
// ppp_rx_put when bytes arrive; PPP waits on it). Any may be null.
void lintor_net_setup(PppSerialWriter* serial, TcpRelayHooks* hooks, HANDLE rxEvent);
PppSerialWriter* lintor_net_serial();
TcpRelayHooks* lintor_net_hooks();
HANDLE lintor_net_rx_event();
