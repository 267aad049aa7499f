/*
 * Carries one TCP or UDP connection with a receive thread behind it. Create opens the socket,
 * Connect sets the peer and for a stream starts the thread; for datagrams a Send starts it. The
 * thread moves what it receives into queue_, Read takes it out on the caller's side, and queued_
 * with the event room_ holds the thread back while too much is unread. lock_ guards the queue and
 * the receiver record, sendLock_ keeps the socket open during a send. Disconnect closes the
 * socket, then waits for the thread, and Create can follow again.
 */
#include "gimblet_socket.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Set once WSAStartup succeeded for this program; never undone.
std::atomic<bool> g_winsockStarted{false};
}  // namespace

// One receive thread and the socket it reads. The thread holds its own
// reference, so a Disconnect that gave up waiting never frees it under the
// thread, and a thread of an old connection never touches a newer socket.
struct GimbletReceiver {
  Gimblet* owner = nullptr;
  SOCKET socket = INVALID_SOCKET;
  int kind = GIMBLET_STREAM;
  int bufferSize = 1024;
  std::atomic<bool> stop{false};
  std::atomic<int> runState{0};  // 0 stopped, 2 running, 1 ending
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<GimbletReceiver> self;  // released by the thread at its end
};

Gimblet::Gimblet(GimbletBuild build) : build_(build) {
  InitializeCriticalSection(&lock_);
  InitializeCriticalSection(&sendLock_);
  room_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!g_winsockStarted) {
    WSADATA data;
    int r = WSAStartup(MAKEWORD(2, 2), &data);
    lastError_ = r;
    if (r == 0) g_winsockStarted = true;
  }
}

Gimblet::~Gimblet() {
  // The thread uses the queue, the event and both locks, so it is joined before they go.
  Shutdown();
  ClearReceiveQueue();
  if (room_) CloseHandle(room_);
  DeleteCriticalSection(&sendLock_);
  DeleteCriticalSection(&lock_);
}

void Gimblet::Log(const wchar_t* fmt, ...) const {
  if (build_ != GimbletBuild::Relay) return;
  wchar_t line[160];
  va_list ap;
  va_start(ap, fmt);
  wvsprintf(line, fmt, ap);
  va_end(ap);
  OutputDebugString(line);
}

BOOL Gimblet::Create(int kind, int bufferSize) {
  if (!g_winsockStarted) return FALSE;
  if (socket_ != INVALID_SOCKET) {
    lastError_ = WSAEACCES;
    return FALSE;
  }
  if (kind != GIMBLET_STREAM && kind != GIMBLET_DATAGRAM) {
    lastError_ = WSAEINVAL;
    return FALSE;
  }
  // A receiver of an earlier connection that ended by itself is joined here.
  JoinReceiver();
  SOCKET s =
      kind == GIMBLET_STREAM ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) {
    lastError_ = WSAGetLastError();
    return FALSE;
  }
  if (kind == GIMBLET_STREAM) {
    int on = 1;
    // Zero l_onoff: closesocket returns at once and unsent data still goes out in the background.
    // In Winsock the structure is two 16-bit fields, hence the 4 below.
    linger off = {0, 0};
    if (setsockopt(s, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR ||
        setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), 4) == SOCKET_ERROR) {
      lastError_ = WSAGetLastError();
      closesocket(s);
      return FALSE;
    }
    if (build_ == GimbletBuild::Relay) {
      // A server that stops reading must not hold the caller (Lintor's PPP
      // thread) for good.
      DWORD ms = GIMBLET_SEND_LIMIT_MS;
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    }
    if (bufferSize == 0) bufferSize = 1024;
  } else {
    dataFlag_ = false;
    if (bufferSize == 0) bufferSize = 2048;
  }
  EnterCriticalSection(&lock_);
  socket_ = s;
  bufferSize_ = bufferSize;
  queue_.clear();
  queued_ = 0;
  LeaveCriticalSection(&lock_);
  kind_ = kind;
  state_ = GIMBLET_CREATED;
  peerClosed_ = FALSE;
  if (build_ == GimbletBuild::Relay) lastError_ = 0;
  Log(L"GIMBLET: Create\r\n");
  return TRUE;
}

// A failed attempt leaves the socket open, so the caller has to Disconnect before Create is
// accepted again. A datagram socket may be connected again to change its peer, a connected stream
// may not.
BOOL Gimblet::Connect(const BYTE addr[4], int port) {
  if (!g_winsockStarted) return FALSE;
  if (socket_ == INVALID_SOCKET) {
    lastError_ = WSAENOTSOCK;
    return FALSE;
  }
  if ((kind_ == GIMBLET_STREAM && state_ > GIMBLET_CREATED) ||
      (kind_ == GIMBLET_DATAGRAM && state_ > GIMBLET_CONNECTED)) {
    lastError_ = WSAEISCONN;
    return FALSE;
  }
  if (port <= 0 || port > 65535 || !addr) {
    lastError_ = WSAEINVAL;
    return FALSE;
  }
  char text[20];
  snprintf(text, sizeof text, build_ == GimbletBuild::Relay ? "%u.%u.%u.%u" : "%d.%d.%d.%d", addr[0], addr[1], addr[2],
           addr[3]);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  peer.sin_addr.s_addr = inet_addr(text);
  if (peer.sin_addr.s_addr == INADDR_NONE) {
    hostent* h = gethostbyname(text);
    if (!h) {
      Log(L"GIMBLET: hostByName NULL\r\n");
      lastError_ = WSAGetLastError();
      return FALSE;
    }
    memcpy(&peer.sin_addr, h->h_addr, 4);
  }
  peer_ = peer;
  if (kind_ == GIMBLET_DATAGRAM) {
    dataFlag_ = true;
    state_ = GIMBLET_CONNECTED;
    return TRUE;
  }
  SOCKET s = socket_;
  if (build_ == GimbletBuild::Checker) {
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
      lastError_ = WSAGetLastError();
      return FALSE;
    }
  } else {
    // Non-blocking, so that the attempt lasts at most GIMBLET_CONNECT_WAIT_S seconds instead of
    // the system's own limit; select waits for the outcome.
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR) {
      int err = WSAGetLastError();
      if (err != WSAEINPROGRESS && err != WSAEWOULDBLOCK) {
        lastError_ = err;
        Log(L"GIMBLET: connect error %d\r\n", err);
        return FALSE;
      }
      fd_set rs, ws;
      FD_ZERO(&rs);
      FD_ZERO(&ws);
      FD_SET(s, &rs);
      FD_SET(s, &ws);
      timeval tv{GIMBLET_CONNECT_WAIT_S, 0};
      int n = select(0, &rs, &ws, nullptr, &tv);
      if (n == 0) {
        lastError_ = WSAETIMEDOUT;
        Log(L"GIMBLET: select ETIMEDOUT\r\n");
        return FALSE;
      }
      if (n == SOCKET_ERROR) {
        lastError_ = WSAGetLastError();
        Log(L"GIMBLET: select error %d\r\n", static_cast<int>(lastError_));
        return FALSE;
      }
      if (!FD_ISSET(s, &rs) && !FD_ISSET(s, &ws)) {
        lastError_ = WSAETIMEDOUT;
        Log(L"GIMBLET: select FD_ISSET\r\n");
        return FALSE;
      }
    }
    // Blocking again, because the receive thread takes a recv result of 0 or less as the end, and
    // WSAEWOULDBLOCK would end it at once.
    u_long off = 0;
    ioctlsocket(s, FIONBIO, &off);
  }
  // Set before the thread starts: a peer that closes at once makes the thread set GIMBLET_NONE,
  // which a later assignment here would overwrite.
  state_ = GIMBLET_CONNECTED;
  StartReceiver();
  return TRUE;
}

BOOL Gimblet::StartReceiver() {
  auto r = std::make_shared<GimbletReceiver>();
  r->owner = this;
  r->socket = socket_;
  r->kind = kind_;
  r->bufferSize = bufferSize_;
  r->runState = 2;
  // The record refers to itself until the thread takes this reference over, so it lives even when
  // receiver_ is dropped before the thread runs.
  r->self = r;
  EnterCriticalSection(&lock_);
  // Published before the thread exists, since RunReceiver compares receiver_ with its own record.
  receiver_ = r;
  LeaveCriticalSection(&lock_);
  r->thread = CreateThread(nullptr, 0, ReceiveThread, r.get(), 0, &r->threadId);
  if (!r->thread) {
    // No thread will release this reference, so the circle is broken here.
    r->self.reset();
    r->runState = 0;
    EnterCriticalSection(&lock_);
    receiver_.reset();
    LeaveCriticalSection(&lock_);
    return FALSE;
  }
  return TRUE;
}

BOOL Gimblet::ReceiveThreadRunning() const {
  auto* self = const_cast<Gimblet*>(this);
  EnterCriticalSection(&self->lock_);
  BOOL running = receiver_ && receiver_->runState != 0;
  LeaveCriticalSection(&self->lock_);
  return running;
}

DWORD WINAPI Gimblet::ReceiveThread(LPVOID param) {
  auto* r = static_cast<GimbletReceiver*>(param);
  std::shared_ptr<GimbletReceiver> keep = std::move(r->self);
  SetThreadDescription(GetCurrentThread(), L"socket-receive");
  r->owner->RunReceiver(r);
  return 0;
}

void Gimblet::RunReceiver(GimbletReceiver* r) {
  Log(L"GIMBLET: Connect\r\n");
  bool peerEnd = false;
  while (!r->stop) {
    // Back-pressure: while the owner has not read what is queued, read no more.
    if (queued_ >= GIMBLET_QUEUE_LIMIT) {
      // Read and ClearReceiveQueue signal room_; the 100 ms limit makes the loop look at stop and
      // the queue again even without a signal. The queue is checked before a read, so it can pass
      // its limit by less than one buffer.
      WaitForSingleObject(room_, 100);
      continue;
    }
    std::vector<BYTE> buf(static_cast<size_t>(r->bufferSize));
    int n;
    if (r->kind == GIMBLET_STREAM) {
      n = recv(r->socket, reinterpret_cast<char*>(buf.data()), r->bufferSize, 0);
    } else {
      sockaddr_in from{};
      int len = sizeof from;
      n = recvfrom(r->socket, reinterpret_cast<char*>(buf.data()), r->bufferSize, 0, reinterpret_cast<sockaddr*>(&from),
                   &len);
      if (n > 0) from_ = from;
    }
    if (n <= 0) {
      // 0 is an orderly end by the peer and no error; after stop the result comes from our own
      // shutdown and is not recorded.
      if (!r->stop) lastError_ = n == 0 ? 0 : WSAGetLastError();
      dataFlag_ = false;
      peerEnd = !r->stop;
      break;
    }
    dataFlag_ = true;
    // A result other than 0 keeps the bytes out of the queue, and OnReceive is not called for
    // them.
    if (OnData(buf.data(), n) == 0) {
      buf.resize(static_cast<size_t>(n));
      EnterCriticalSection(&lock_);
      queue_.push_back(Block{std::move(buf), 0});
      queued_ += static_cast<DWORD>(n);
      LeaveCriticalSection(&lock_);
      OnReceive();
    }
  }
  r->runState = 1;
  if (peerEnd) {
    peerClosed_ = TRUE;
    if (r->kind == GIMBLET_STREAM) {
      // Only this thread's own socket is closed: a newer one is left alone.
      bool mine = false;
      EnterCriticalSection(&lock_);
      mine = receiver_.get() == r && socket_ == r->socket;
      LeaveCriticalSection(&lock_);
      if (mine) CloseSocket(true);
      OnClose(0);
    } else {
      // The datagram socket stays open; Connect has to be called again before the next Send.
      state_ = GIMBLET_CREATED;
      OnClose(1);
    }
  }
  r->runState = 0;
}

int Gimblet::Send(const BYTE* data, int length) {
  if (!g_winsockStarted) return -1;
  if (state_ < GIMBLET_CONNECTED) {
    lastError_ = WSAENOTCONN;
    return -1;
  }
  if (!data || length <= 0) {
    lastError_ = WSAEFAULT;
    return -1;
  }
  if (kind_ == GIMBLET_DATAGRAM && !dataFlag_) return 0;
  // The socket stays open while it is written to: closing it waits for the
  // send (no descriptor reuse); the receive thread keeps reading meanwhile.
  EnterCriticalSection(&sendLock_);
  SOCKET s = socket_;
  int total = 0;
  // send may take only part: of 1000 bytes it may take 600, then the loop offers the other 400
  // from data + total. An error midway returns -1 and the count so far is lost.
  while (total < length) {
    int n = s == INVALID_SOCKET       ? SOCKET_ERROR
            : kind_ == GIMBLET_STREAM ? send(s, reinterpret_cast<const char*>(data + total), length - total, 0)
                                      : sendto(s, reinterpret_cast<const char*>(data + total), length - total, 0,
                                               reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    if (n == SOCKET_ERROR) {
      lastError_ = s == INVALID_SOCKET ? WSAENOTCONN : WSAGetLastError();
      LeaveCriticalSection(&sendLock_);
      return -1;
    }
    total += n;
  }
  LeaveCriticalSection(&sendLock_);
  // Started after the send, because an unbound datagram socket gets its local port with the first
  // sendto, and recvfrom needs one.
  if (kind_ == GIMBLET_DATAGRAM && !ReceiveThreadRunning()) {
    JoinReceiver();
    StartReceiver();
  }
  return total;
}

int Gimblet::Read(BYTE* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  int copied = 0;
  EnterCriticalSection(&lock_);
  while (!queue_.empty() && copied < length) {
    Block& b = queue_.front();
    size_t left = b.data.size() - b.cursor;
    size_t room = static_cast<size_t>(length - copied);
    // A block larger than the room left stays in front with its cursor moved: with 1000 bytes
    // queued in one block, a read of 600 gives 600 and the next one the other 400, filled up from
    // later blocks. Datagram borders are not kept.
    if (left > room) {
      memcpy(buffer + copied, b.data.data() + b.cursor, room);
      b.cursor += room;
      copied += static_cast<int>(room);
      break;
    }
    memcpy(buffer + copied, b.data.data() + b.cursor, left);
    copied += static_cast<int>(left);
    queue_.pop_front();
  }
  queued_ -= static_cast<DWORD>(copied);
  LeaveCriticalSection(&lock_);
  if (copied) SetEvent(room_);
  return copied;
}

void Gimblet::ClearReceiveQueue() {
  EnterCriticalSection(&lock_);
  queue_.clear();
  queued_ = 0;
  LeaveCriticalSection(&lock_);
  SetEvent(room_);
}

void Gimblet::CloseSocket(bool fromReceiver) {
  // Shutting the socket down first ends a send blocked on a stalled peer.
  EnterCriticalSection(&lock_);
  // Set before the shutdown that wakes recv, so the thread knows its own side is closing and does
  // not report OnClose.
  if (!fromReceiver && receiver_) receiver_->stop = true;
  if (socket_ != INVALID_SOCKET) shutdown(socket_, SD_BOTH);
  LeaveCriticalSection(&lock_);
  // lock_ is released first: a blocked Send holds sendLock_ until the shutdown ends it, and the
  // receive thread and Read need lock_ meanwhile. Both are then taken in this order.
  EnterCriticalSection(&sendLock_);
  EnterCriticalSection(&lock_);
  // Read again, since another thread may have closed the socket during the wait for sendLock_.
  SOCKET s = socket_;
  if (s == INVALID_SOCKET) {
    LeaveCriticalSection(&lock_);
    LeaveCriticalSection(&sendLock_);
    return;
  }
  if (!fromReceiver && receiver_) receiver_->stop = true;
  state_ = GIMBLET_CLOSING;
  shutdown(s, SD_BOTH);
  closesocket(s);
  socket_ = INVALID_SOCKET;
  int runState = receiver_ ? receiver_->runState.load() : 0;
  LeaveCriticalSection(&lock_);
  LeaveCriticalSection(&sendLock_);
  state_ = GIMBLET_NONE;
  lastError_ = 0;
  dataFlag_ = false;
  // Wakes a thread paused for a full queue, so that it sees stop.
  SetEvent(room_);
  Log(L"GIMBLET: Disconnect(State: %d, Tick: %d)\r\n", runState, static_cast<int>(GetTickCount()));
}

void Gimblet::JoinReceiver() {
  EnterCriticalSection(&lock_);
  std::shared_ptr<GimbletReceiver> r = receiver_;
  LeaveCriticalSection(&lock_);
  if (!r || !r->thread) return;
  if (r->threadId == GetCurrentThreadId()) return;  // a notification handler of the thread itself
  r->stop = true;
  SetEvent(room_);
  // The thread leaves recv when its socket is closed; six waits of a second
  // at most, then it is left to end on its own (it holds its own record).
  SetThreadPriority(r->thread, THREAD_PRIORITY_HIGHEST);
  for (int i = 0; i < 6; i++)
    if (WaitForSingleObject(r->thread, 1000) == WAIT_OBJECT_0) break;
  CloseHandle(r->thread);
  r->thread = nullptr;
  EnterCriticalSection(&lock_);
  if (receiver_ == r) receiver_.reset();
  LeaveCriticalSection(&lock_);
}

void Gimblet::Disconnect() {
  if (!g_winsockStarted) return;
  CloseSocket(false);
  JoinReceiver();
}

// May be called twice: the second call finds no socket and no receiver and does nothing. The two
// destructors of a GimbletWnd rely on that.
void Gimblet::Shutdown() {
  if (socket_ != INVALID_SOCKET) CloseSocket(false);
  JoinReceiver();
}

GimbletWnd::GimbletWnd(HWND notify, GimbletBuild build) : Gimblet(build), notify_(notify) {}

// The thread is ended here, while the object is still a GimbletWnd; in the base destructor
// OnReceive and OnClose would no longer reach the versions below.
GimbletWnd::~GimbletWnd() { Shutdown(); }

void GimbletWnd::OnReceive() {
  if (notify_) PostMessage(notify_, SOCK_ONRECEIVE, 0, 0);
}

void GimbletWnd::OnClose(int reason) {
  if (notify_) PostMessage(notify_, SOCK_ONCLOSE, 0, 0);
}
