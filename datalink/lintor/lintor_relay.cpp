#include "lintor_relay.h"

#include <cstring>

namespace {
void LogSendError(int code) {
  wchar_t line[64];
  wsprintf(line, L" SEND ERROR Code %d\r\n", code);
  OutputDebugString(line);
}
constexpr int kNotConnected = 10057;
constexpr int kTimedOut = 10060;
constexpr int kHostUnreachable = 10065;
}  // namespace

LintorRelay::LintorRelay(LintorState* state, RelaySocket* socket, RelayHost* host)
    : state_(state), socket_(socket), host_(host) {
  InitializeCriticalSection(&lock_);
}

LintorRelay::~LintorRelay() { DeleteCriticalSection(&lock_); }

size_t LintorRelay::HeldBytes() {
  Lock();
  size_t n = held_.size();
  Unlock();
  return n;
}

// Sends the held data in order; false (and the data dropped) when the
// socket refused them.
bool LintorRelay::FlushHeldLocked() {
  if (held_.empty()) return true;
  int n = socket_->Send(held_.data(), static_cast<int>(held_.size()));
  held_.clear();
  if (n < 0) {
    LogSendError(socket_->LastError());
    return false;
  }
  return true;
}

void LintorRelay::OnSockCreate() {
  Lock();
  socket_->Create();  // fails while a socket is still open: the first destination stays
  Unlock();
}

void LintorRelay::OnSockConnect() {
  WORD s = state_->eDataState;
  if (s == LINTOR_DATA_DOWN) {
    pending_ = TRUE;
    host_->DataConnect();
    return;
  }
  if (s == LINTOR_DATA_BUSY || s == LINTOR_DATA_WAIT) {
    pending_ = TRUE;
    return;
  }
  Lock();
  BYTE addr[4];
  memcpy(addr, addr_, 4);
  WORD port = port_;
  Unlock();
  // The connect (up to 3 s) runs without the lock; data that arrive
  // meanwhile are held and go out after the held ones, in order.
  if (socket_->Connect(addr, port)) {
    Lock();
    if (!FlushHeldLocked()) resetSlot_ = lastSyn_.load();
    if (finPending_) {
      // The pay device closed while its data waited: they are out, close now.
      finPending_ = false;
      port_ = 0;
      socket_->Disconnect();
    }
    Unlock();
    return;
  }
  int err = socket_->LastError();
  if (err == kTimedOut || err == kHostUnreachable) {
    if (state_->dataMode && retries_ < RELAY_CONNECT_RETRIES) {
      retries_++;
      host_->Post(WM_LINTOR_SOCK_CLOSE);
      host_->Post(WM_LINTOR_SOCK_CREATE);
      host_->Post(WM_LINTOR_SOCK_CONNECT);
      return;
    }
  } else {
    Lock();
    socket_->Disconnect();
    Unlock();
  }
  // No more tries: what the pay device sent cannot reach the server.
  Lock();
  if (!held_.empty()) {
    held_.clear();
    resetSlot_ = lastSyn_.load();
  }
  if (finPending_) {
    finPending_ = false;
    port_ = 0;
  }
  Unlock();
}

void LintorRelay::OnSockClose() {
  Lock();
  socket_->Disconnect();
  Unlock();
}

void LintorRelay::OnSockClear() {
  Lock();
  socket_->ClearReceiveQueue();
  Unlock();
}

void LintorRelay::OnDataState(int s) {
  if (s == LINTOR_DATA_UP) {
    if (!pending_) return;
    pending_ = FALSE;
    if (state_->dataMode && port_ != 0) {
      Lock();
      socket_->Disconnect();
      socket_->Create();
      Unlock();
      host_->Post(WM_LINTOR_SOCK_CONNECT);
    }
  } else if (s == LINTOR_DATA_DOWN && pending_) {
    if (state_->dataMode && port_ != 0)
      host_->DataConnect();
    else
      pending_ = FALSE;
  }
}

void LintorRelay::NotifySyn(int slot) {
  lastSyn_ = slot;
  host_->Post(WM_LINTOR_SOCK_CREATE);
}

void LintorRelay::NotifyConnect(const BYTE addr[4], WORD port) {
  Lock();
  bool capture = port_ == 0;
  if (capture) {
    memcpy(addr_, addr, 4);
    port_ = port;
    held_.clear();
    serverCloseSeen_ = false;
    finPending_ = false;
  }
  Unlock();
  if (capture) host_->Post(WM_LINTOR_SOCK_CONNECT);
}

// TCP reports the FIN before the segment's own data are relayed: the close
// waits for FinishFin, so that those data are not cut off.
void LintorRelay::NotifyFin(WORD port) {
  Lock();
  if (port != 0 && port == port_) finPending_ = true;
  Unlock();
}

void LintorRelay::FinishFin() {
  Lock();
  bool close = finPending_ && held_.empty();
  if (close) {
    finPending_ = false;
    port_ = 0;
  }
  Unlock();
  if (close) host_->Post(WM_LINTOR_SOCK_CLOSE);
}

void LintorRelay::InterfaceClosed() { host_->InterfaceClosed(); }

int LintorRelay::Send(int slot, const BYTE* data, int length) {
  if (length <= 0) return 0;
  Lock();
  int result;
  if (!socket_->Connected()) {
    LogSendError(kNotConnected);
    // Kept in order until the connect; beyond the limit they cannot be kept.
    if (held_.size() + static_cast<size_t>(length) > RELAY_HELD_LIMIT) {
      held_.clear();
      result = -1;
    } else {
      held_.insert(held_.end(), data, data + length);
      result = 0;
    }
  } else if (!FlushHeldLocked()) {
    result = -1;
  } else {
    int n = socket_->Send(data, length);
    if (n < 0) {
      LogSendError(socket_->LastError());
      result = -1;
    } else {
      result = n;
    }
  }
  Unlock();
  return result;
}

int LintorRelay::Read(int slot, const BYTE** data) {
  *data = nullptr;
  if (slot < 0 || slot >= TCP_MAX_CONN || slot != lastSyn_) return 0;
  Lock();
  int n = socket_->Read(buffers_[slot], RELAY_BLOCK);
  Unlock();
  if (n > 0) *data = buffers_[slot];
  return n;
}

BOOL LintorRelay::HasData() { return socket_->QueuedBytes() > 0; }

BOOL LintorRelay::TakeReset(int* slot) {
  int s = resetSlot_.exchange(-1);
  if (s < 0) return FALSE;
  *slot = s;
  return TRUE;
}

BOOL LintorRelay::TakeServerClose(int* slot) {
  Lock();
  bool due = port_ != 0 && !serverCloseSeen_ && socket_->PeerClosed() && socket_->QueuedBytes() == 0;
  if (due) {
    // The pay device's connection ends as the server's did; a later SYN
    // captures its own destination again.
    serverCloseSeen_ = true;
    port_ = 0;
    held_.clear();
    *slot = lastSyn_;
  }
  Unlock();
  return due;
}

void LintorRelay::EndLink() {
  Lock();
  port_ = 0;
  held_.clear();
  finPending_ = false;
  Unlock();
}
