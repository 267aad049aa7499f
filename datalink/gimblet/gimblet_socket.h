// Gimblet: a small Winsock client (one socket, a bounded connect, a receive
// thread that queues what arrives, virtual notifications) and GimbletWnd,
// which turns two notifications into window messages. Lintor relays its TCP
// connections through one; the Gimblet program tests a connection with one,
// in its own build (GimbletBuild::Checker: no log lines, blocking connect).
#pragma once

#include <windows.h>
#include <pl_winsock.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// Posted by GimbletWnd to its notify window.
#define SOCK_ONRECEIVE 1934
#define SOCK_ONCLOSE 1935

enum class GimbletBuild {
  Relay,    // Lintor's: log lines, non-blocking connect bounded by 3 s, bounded send
  Checker,  // the Gimblet program's: no log lines, blocking connect
};

enum GimbletKind { GIMBLET_STREAM = 1, GIMBLET_DATAGRAM = 2 };
enum GimbletState { GIMBLET_NONE = 0, GIMBLET_CLOSING = 1, GIMBLET_CREATED = 2, GIMBLET_CONNECTED = 3 };

// Bytes queued by the receive thread before it stops reading (the server then
// waits on TCP's window until the owner reads).
#define GIMBLET_QUEUE_LIMIT (64 * 1024)
// The longest one Send blocks on a stalled peer (relay build), in ms.
#define GIMBLET_SEND_LIMIT_MS 5000
#define GIMBLET_CONNECT_WAIT_S 3

struct GimbletReceiver;

class Gimblet {
 public:
  explicit Gimblet(GimbletBuild build = GimbletBuild::Relay);
  virtual ~Gimblet();
  Gimblet(const Gimblet&) = delete;
  Gimblet& operator=(const Gimblet&) = delete;

  // Opens a socket of the kind (1 stream, 2 datagram) with receive blocks of
  // bufferSize bytes (0: 1024 stream, 2048 datagram). FALSE with 10013 while
  // a socket is held, 10022 for another kind, or the Winsock error.
  BOOL Create(int kind = GIMBLET_STREAM, int bufferSize = 0);
  // Connects to addr (4 bytes, network order) and port, then starts the
  // receive thread. FALSE with 10038 (no socket), 10056 (connected), 10022
  // (port 0 or above 65535), 10060 (no answer within 3 s) or the Winsock error.
  BOOL Connect(const BYTE addr[4], int port);
  // Sends all bytes: the count, or -1 (10057 not connected, 10014 no data,
  // 10060 the peer took nothing for GIMBLET_SEND_LIMIT_MS, or the error).
  int Send(const BYTE* data, int length);
  // Copies up to length queued bytes, oldest first; returns the count.
  int Read(BYTE* buffer, int length);
  // Closes the socket and waits for its receive thread.
  void Disconnect();
  // Frees every queued block.
  void ClearReceiveQueue();
  int GetLastSocketError() const { return lastError_; }
  DWORD GetQueuedBytes() const { return queued_; }
  int GetState() const { return state_; }
  int GetKind() const { return kind_; }
  // TRUE once the receive thread of the current connection has ended on the
  // peer's close or an error (not on Disconnect); cleared by Create.
  BOOL PeerClosed() const { return peerClosed_; }
  BOOL ReceiveThreadRunning() const;

 protected:
  virtual void OnReceive() {}
  // Nonzero: the override took the buffer (it is not queued).
  virtual int OnData(BYTE* buffer, int length) { return 0; }
  virtual int OnAccept(SOCKET s) { return 0; }
  virtual void OnClose(int reason) {}
  // Stops the receive thread and closes the socket; derived destructors call
  // it first so that no notification reaches a half-destroyed object.
  void Shutdown();

 private:
  friend struct GimbletReceiver;
  static DWORD WINAPI ReceiveThread(LPVOID param);
  void RunReceiver(GimbletReceiver* r);
  BOOL StartReceiver();
  void JoinReceiver();
  void CloseSocket(bool fromReceiver);
  void Log(const wchar_t* fmt, ...) const;

  struct Block {
    std::vector<BYTE> data;
    size_t cursor = 0;
  };

  GimbletBuild build_;
  CRITICAL_SECTION lock_;      // the socket handle, the queue, the receiver
  CRITICAL_SECTION sendLock_;  // a send in progress against the socket's close
  SOCKET socket_ = INVALID_SOCKET;
  std::atomic<int> kind_{GIMBLET_STREAM};
  std::atomic<int> state_{GIMBLET_NONE};
  sockaddr_in peer_{};
  sockaddr_in from_{};
  std::atomic<bool> dataFlag_{false};
  std::atomic<int> lastError_{0};
  int bufferSize_ = 0;
  std::deque<Block> queue_;
  std::atomic<DWORD> queued_{0};
  std::atomic<BOOL> peerClosed_{FALSE};
  std::shared_ptr<GimbletReceiver> receiver_;
  HANDLE room_ = nullptr;  // set when the queue shrinks or the receiver must stop
  bool wsaStarted_ = false;
};

class GimbletWnd : public Gimblet {
 public:
  explicit GimbletWnd(HWND notify, GimbletBuild build = GimbletBuild::Relay);
  ~GimbletWnd() override;
  HWND NotifyWindow() const { return notify_; }

 protected:
  void OnReceive() override;
  void OnClose(int reason) override;

 private:
  HWND notify_;
};
