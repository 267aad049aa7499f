// The seams of Lintor's PPP/IP/TCP code: the serial line the frames are
// written to and the relay that is told about the pay device's connections
// (both implemented by Lintor's program; tests put their own behind them),
// and the network interface as PPP sees it (implemented by the IPv4 layer),
// so that PPP depends on neither IP nor the program.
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

// The interface PPP runs on, as PPP needs it: whether frames may be sent,
// the two addresses IPCP negotiates and the peer's MRU. The IPv4 layer
// installs its interface when it opens it (if_open).
class PppNetif {
 public:
  virtual ~PppNetif() = default;
  // The interface is open and up: frames may be sent.
  virtual BOOL IsUp() = 0;
  // Lintor's own address: sent in its IPCP request, replaced by the peer's Nak.
  virtual void GetOwnAddr(BYTE addr[4]) = 0;
  virtual void SetOwnAddr(const BYTE addr[4]) = 0;
  // The address offered to the peer in a Configure-Nak.
  virtual void GetPeerAddr(BYTE addr[4]) = 0;
  // The peer's MRU: bounds what Lintor echoes or rejects back to it.
  virtual WORD Mtu() = 0;
  // The peer named its MRU.
  virtual void SetMtu(WORD mru) = 0;
};

void lintor_net_set_netif(PppNetif* netif);
// The installed interface, or nullptr (PPP then sends nothing).
PppNetif* lintor_net_netif();

// Installs the serial writer, the relay hooks and the receive event (set by
// ppp_rx_put when bytes arrive; PPP waits on it). Any may be null.
void lintor_net_setup(PppSerialWriter* serial, TcpRelayHooks* hooks, HANDLE rxEvent);
PppSerialWriter* lintor_net_serial();
TcpRelayHooks* lintor_net_hooks();
HANDLE lintor_net_rx_event();
