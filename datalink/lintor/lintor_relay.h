// The relay between Lintor's TCP connections and its one socket: the
// destination captured from the first SYN, the data held until the socket is
// connected, the socket steps run on the window thread (create, connect with
// retries, close, clear, the data-call state) and the hooks TCP calls on the
// server thread. One lock covers the captured destination, the held data,
// the slot of the last SYN and the socket calls.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "lintor_modem.h"
#include "lintor_net_io.h"
#include "tcp.h"

// Window messages of the socket steps.
#define WM_LINTOR_SERIAL 1025
#define WM_LINTOR_SOCK_CREATE 1026
#define WM_LINTOR_SOCK_CLOSE 1027
#define WM_LINTOR_SOCK_CONNECT 1028
#define WM_LINTOR_SOCK_CLEAR 1029
#define WM_LINTOR_CONNECTED 1030

#define RELAY_BLOCK 1024              // bytes read from the socket per segment
#define RELAY_HELD_LIMIT (64 * 1024)  // data held for a socket not yet connected
#define RELAY_CONNECT_RETRIES 3

// The socket operations the relay uses (GimbletRelaySocket in the program).
class RelaySocket {
 public:
  virtual ~RelaySocket() = default;
  virtual BOOL Create() = 0;
  virtual BOOL Connect(const BYTE addr[4], int port) = 0;
  virtual int Send(const BYTE* data, int length) = 0;
  virtual int Read(BYTE* buffer, int length) = 0;
  virtual void Disconnect() = 0;
  virtual void ClearReceiveQueue() = 0;
  virtual int LastError() = 0;
  virtual DWORD QueuedBytes() = 0;
  virtual BOOL Connected() = 0;
  // The server closed (or reset) the connection.
  virtual BOOL PeerClosed() = 0;
};

// What the relay asks of the program.
class RelayHost {
 public:
  virtual ~RelayHost() = default;
  virtual void Post(UINT message) = 0;
  virtual int DataConnect() = 0;
  // The PPP interface was closed: command mode again, empty line.
  virtual void InterfaceClosed() = 0;
};

class LintorRelay : public TcpRelayHooks {
 public:
  LintorRelay(LintorState* state, RelaySocket* socket, RelayHost* host);
  ~LintorRelay() override;

  // ---- window thread: the socket steps ----
  void OnSockCreate();
  void OnSockConnect();
  void OnSockClose();
  void OnSockClear();
  // After "WM_KORVEX_RASCONNECT" stored s in eDataState.
  void OnDataState(int s);
  void ResetConnectRetries() { retries_ = 0; }

  // ---- server thread: TCP's hooks ----
  void NotifySyn(int slot) override;
  void NotifyConnect(const BYTE addr[4], WORD port) override;
  void NotifyFin(WORD port) override;
  void InterfaceClosed() override;

  // Data of the pay device's connection in `slot` for the server. Returns the
  // count sent, 0 when held for a socket not yet connected, -1 when they can
  // never be delivered (the connection must be reset).
  int Send(int slot, const BYTE* data, int length);
  // Reads up to RELAY_BLOCK bytes of the server for `slot` into the slot's
  // own buffer; returns the count (0: none, or the slot is not relayed).
  int Read(int slot, const BYTE** data);
  BOOL HasData();
  // TRUE once: the relayed connection must be reset (its data were lost).
  BOOL TakeReset(int* slot);
  // TRUE once per server close, when the server closed and everything it
  // sent was read: the pay device's connection in *slot is to be closed.
  BOOL TakeServerClose(int* slot);
  // After each segment's data were relayed (server thread): a FIN of the
  // relayed connection closes the socket now, or, while data are still held
  // for a socket not yet connected, right after they went out.
  void FinishFin();
  // End of a link: clears the captured destination (ServerThread).
  void EndLink();

  int LastSynSlot() const { return lastSyn_; }
  WORD CapturedPort() const { return port_; }
  size_t HeldBytes();
  BOOL ConnectPending() const { return pending_; }
  int ConnectRetries() const { return retries_; }

 private:
  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }
  bool FlushHeldLocked();

  LintorState* state_;
  RelaySocket* socket_;
  RelayHost* host_;
  CRITICAL_SECTION lock_;
  std::atomic<int> retries_{0};
  std::atomic<BOOL> pending_{FALSE};
  BYTE addr_[4] = {};
  std::atomic<WORD> port_{0};
  std::atomic<int> lastSyn_{0};
  std::vector<BYTE> held_;
  std::atomic<int> resetSlot_{-1};
  bool serverCloseSeen_ = false;
  bool finPending_ = false;
  BYTE buffers_[TCP_MAX_CONN][RELAY_BLOCK] = {};
};
