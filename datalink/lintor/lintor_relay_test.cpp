// The relay's hand-overs against a fake socket: held data, connect retries,
// the data-call state, the captured destination and the server's close.
#include "lintor_relay.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Stands in for the relay's socket: log records the order of Create, Connect and Disconnect,
// connectErrors and sendError script the failures, and the strings sent and incoming hold the two
// directions of data.
class FakeSocket : public RelaySocket {
 public:
  BOOL Create() override {
    log.push_back("Create");
    // An open socket refuses another Create, which is how a second SYN leaves the first
    // connection's socket alone.
    if (open) return FALSE;
    open = true;
    return TRUE;
  }
  BOOL Connect(const BYTE addr[4], int port) override {
    log.push_back("Connect " + std::to_string(addr[0]) + "." + std::to_string(addr[3]) + ":" + std::to_string(port));
    // Each queued error fails one Connect and an empty queue means success, so {10061} gives one
    // failure and then a connection.
    if (connectErrors.empty()) {
      connected = true;
      return TRUE;
    }
    error = connectErrors.front();
    connectErrors.pop_front();
    return FALSE;
  }
  int Send(const BYTE* data, int length) override {
    if (!connected) {
      error = 10057;
      return -1;
    }
    if (sendError) {
      error = sendError;
      return -1;
    }
    sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return length;
  }
  int Read(BYTE* buffer, int length) override {
    int n = std::min<int>(length, static_cast<int>(incoming.size()));
    memcpy(buffer, incoming.data(), static_cast<size_t>(n));
    incoming.erase(0, static_cast<size_t>(n));
    return n;
  }
  void Disconnect() override {
    log.push_back("Disconnect");
    open = connected = false;
  }
  void ClearReceiveQueue() override { incoming.clear(); }
  int LastError() override { return error; }
  DWORD QueuedBytes() override { return static_cast<DWORD>(incoming.size()); }
  BOOL Connected() override { return connected; }
  BOOL PeerClosed() override { return peerClosed; }

  bool open = false, connected = false, peerClosed = false;
  int error = 0, sendError = 0;
  std::deque<int> connectErrors;
  std::string sent, incoming;
  std::vector<std::string> log;
};

// Messages are only recorded, not dispatched: a test plays the window thread itself by calling the
// relay's OnSock steps in the order it wants.
class FakeHost : public RelayHost {
 public:
  void Post(UINT m) override { posted.push_back(m); }
  int DataConnect() override {
    dataConnects++;
    return 1;
  }
  void InterfaceClosed() override {}
  std::vector<UINT> posted;
  int dataConnects = 0;
};

struct Fixture {
  LintorState state;
  FakeSocket sock;
  FakeHost host;
  // The relay keeps pointers to the three members above, so it is declared after them: built last,
  // destroyed first.
  LintorRelay relay{&state, &sock, &host};
  const BYTE server[4] = {203, 0, 113, 7};
  // Connect retries and the reconnect after the data call comes up both require data mode, so it
  // is on unless a test clears it.
  Fixture() { state.dataMode = 1; }
  int Send(int slot, const std::string& s) {
    return relay.Send(slot, reinterpret_cast<const BYTE*>(s.data()), static_cast<int>(s.size()));
  }
  // Plays an arriving SYN up to the created socket: the slot is noted, the destination captured,
  // the socket opened. The connect is left to the test, so data sent before it are held.
  void Open(int slot = 0, WORD port = 80) {
    relay.NotifySyn(slot);
    relay.NotifyConnect(server, port);
    relay.OnSockCreate();
  }
};

TEST(LintorRelay, DataBeforeTheConnectAreHeldInOrderAndSentFirst) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open();
  EXPECT_EQ(f.host.posted, (std::vector<UINT>{WM_LINTOR_SOCK_CREATE, WM_LINTOR_SOCK_CONNECT}));
  EXPECT_EQ(f.Send(0, "GET / HTTP/1.0\r\n"), 0);
  EXPECT_EQ(f.Send(0, "Host: a\r\n\r\n"), 0);  // kept behind the first, not in its place
  // 16 bytes of the first line plus 11 of the second; overwriting instead of appending would leave
  // 11.
  EXPECT_EQ(f.relay.HeldBytes(), 27u);
  f.relay.OnSockConnect();
  EXPECT_EQ(f.sock.sent, "GET / HTTP/1.0\r\nHost: a\r\n\r\n");
  EXPECT_EQ(f.relay.HeldBytes(), 0u);
  EXPECT_EQ(f.Send(0, "more"), 4);
  EXPECT_EQ(f.sock.sent.substr(27), "more");
}

// Covers two ways to lose data for good: the held data outgrow their limit, or a connected socket
// refuses a send. Both return -1, which tells the caller to reset the connection.
TEST(LintorRelay, DataThatCannotBeDeliveredResetTheConnection) {
  Fixture f;
  f.Open(2);
  std::string block(1024, 'x');
  int r = 0;
  size_t held = 0;
  // 64 blocks of 1024 bytes fill the limit of 65536 exactly and are still held, so the loop must
  // allow held to equal the limit. The 65th block is refused and everything held is dropped with
  // it.
  while (r == 0 && held <= RELAY_HELD_LIMIT) {
    r = f.Send(2, block);
    held += block.size();
  }
  EXPECT_EQ(r, -1);  // beyond the bound: the pay device's connection is reset
  EXPECT_EQ(f.relay.HeldBytes(), 0u);

  Fixture g;
  g.state.eDataState = LINTOR_DATA_UP;
  g.Open();
  g.relay.OnSockConnect();
  g.sock.sendError = 10054;
  EXPECT_EQ(g.Send(0, "lost"), -1);
}

TEST(LintorRelay, ConnectTimeOutsRetryThreeTimesPerDial) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open();
  f.Send(0, "held");
  // One error more than there are retries. The first three, time-outs and an unreachable host
  // alike, each post close, create and connect again; the fourth finds the count at 3 and gives
  // up.
  f.sock.connectErrors = {10060, 10065, 10060, 10060};
  for (int i = 0; i < 3; i++) {
    f.host.posted.clear();
    f.relay.OnSockConnect();
    EXPECT_EQ(f.host.posted, (std::vector<UINT>{WM_LINTOR_SOCK_CLOSE, WM_LINTOR_SOCK_CREATE, WM_LINTOR_SOCK_CONNECT}));
  }
  f.host.posted.clear();
  f.relay.OnSockConnect();
  EXPECT_TRUE(f.host.posted.empty());
  EXPECT_EQ(f.relay.ConnectRetries(), 3);
  int slot = -1;
  EXPECT_TRUE(f.relay.TakeReset(&slot));  // the held data will never go out
  EXPECT_EQ(slot, 0);
  // The count survives a successful connect too; this call is what allows new tries.
  f.relay.ResetConnectRetries();
  EXPECT_EQ(f.relay.ConnectRetries(), 0);

  Fixture g;  // any other error closes the socket and is not retried
  g.state.eDataState = LINTOR_DATA_UP;
  g.Open();
  g.sock.connectErrors = {10061};
  g.host.posted.clear();
  g.relay.OnSockConnect();
  EXPECT_TRUE(g.host.posted.empty());
  EXPECT_EQ(g.sock.log.back(), "Disconnect");

  Fixture h;  // out of data mode, a time-out is not retried
  h.state.eDataState = LINTOR_DATA_UP;
  h.state.dataMode = 0;
  h.Open();
  h.sock.connectErrors = {10060};
  h.host.posted.clear();
  h.relay.OnSockConnect();
  EXPECT_TRUE(h.host.posted.empty());
}

// With the data call not up, OnSockConnect never reaches the socket: it marks the connect as
// pending, and OnDataState later resumes it, asks for the call again or drops it.
TEST(LintorRelay, ConnectWaitsForTheDataCall) {
  Fixture f;
  f.Open();
  f.relay.OnSockConnect();  // call down: ask for it
  EXPECT_TRUE(f.relay.ConnectPending());
  EXPECT_EQ(f.host.dataConnects, 1);
  f.relay.OnDataState(LINTOR_DATA_DOWN);  // still down while dialing: asked again
  EXPECT_EQ(f.host.dataConnects, 2);
  EXPECT_TRUE(f.relay.ConnectPending());
  f.host.posted.clear();
  f.relay.OnDataState(LINTOR_DATA_UP);
  EXPECT_FALSE(f.relay.ConnectPending());
  EXPECT_EQ(f.host.posted, std::vector<UINT>{WM_LINTOR_SOCK_CONNECT});
  // The socket is replaced before the connect is posted, so the new attempt starts on a fresh one.
  EXPECT_EQ(f.sock.log[f.sock.log.size() - 2], "Disconnect");
  EXPECT_EQ(f.sock.log.back(), "Create");

  // In these two states the connect only waits; asking for the call is reserved for the down
  // state.
  for (WORD s : {LINTOR_DATA_BUSY, LINTOR_DATA_WAIT}) {
    Fixture g;
    g.state.eDataState = s;
    g.Open();
    g.relay.OnSockConnect();
    EXPECT_TRUE(g.relay.ConnectPending());
    EXPECT_EQ(g.host.dataConnects, 0);
  }
  Fixture h;  // out of data mode a pending connect is dropped
  h.Open();
  h.relay.OnSockConnect();
  h.state.dataMode = 0;
  h.relay.OnDataState(LINTOR_DATA_DOWN);
  EXPECT_FALSE(h.relay.ConnectPending());
}

// A captured port other than 0 marks the destination as taken. Later SYNs still change the last
// slot and post a create, but cannot replace the address or port until a FIN for that port has
// been finished.
TEST(LintorRelay, OneDestinationAtATimeAndAnyFinOfItClearsIt) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open(0, 80);
  const BYTE other[4] = {198, 51, 100, 1};
  f.host.posted.clear();
  f.relay.NotifySyn(1);
  f.relay.NotifyConnect(other, 8080);  // a second SYN keeps the first destination
  EXPECT_EQ(f.host.posted, std::vector<UINT>{WM_LINTOR_SOCK_CREATE});
  EXPECT_EQ(f.relay.CapturedPort(), 80);
  f.relay.OnSockCreate();  // fails: the socket is still open
  f.relay.OnSockConnect();
  // The fake logs only the first and last byte of the address, enough to tell the first server
  // from the second.
  EXPECT_EQ(f.sock.log.back(), "Connect 203.7:80");
  // A FIN for a port that was not captured must leave the relayed connection open.
  f.relay.NotifyFin(8080);
  f.relay.FinishFin();
  EXPECT_EQ(f.relay.CapturedPort(), 80);
  f.host.posted.clear();
  f.relay.NotifyFin(80);
  EXPECT_TRUE(f.host.posted.empty());  // the FIN's segment may still carry data
  f.relay.FinishFin();
  EXPECT_EQ(f.relay.CapturedPort(), 0);
  EXPECT_EQ(f.host.posted, std::vector<UINT>{WM_LINTOR_SOCK_CLOSE});
}

// FinishFin does nothing while data are held, and the close stays pending. OnSockConnect then
// sends the held bytes first and disconnects after them; the other order would lose the end of the
// pay device's data.
TEST(LintorRelay, AFinWhileDataAreHeldClosesOnlyAfterTheyWentOut) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open();
  f.Send(0, "last words");
  f.relay.NotifyFin(80);
  f.relay.FinishFin();
  EXPECT_EQ(f.relay.CapturedPort(), 80);
  EXPECT_EQ(f.relay.HeldBytes(), 10u);
  f.relay.OnSockConnect();
  EXPECT_EQ(f.sock.sent, "last words");
  EXPECT_EQ(f.sock.log.back(), "Disconnect");
  EXPECT_EQ(f.relay.CapturedPort(), 0);
}

// Server data belong to the slot of the last SYN, and a read for another slot returns 0 without
// touching the queue. Of 1500 bytes, slot 1 takes 1024 and slot 2, after its SYN, the remaining
// 476.
TEST(LintorRelay, ServerDataGoToTheLastSynIntoItsOwnBuffer) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open(1);
  f.relay.OnSockConnect();
  f.sock.incoming = std::string(1500, 'a');
  const BYTE* data = nullptr;
  EXPECT_EQ(f.relay.Read(0, &data), 0);  // not the relayed connection
  ASSERT_EQ(f.relay.Read(1, &data), RELAY_BLOCK);
  const BYTE* first = data;
  f.relay.NotifySyn(2);
  ASSERT_EQ(f.relay.Read(2, &data), 1500 - RELAY_BLOCK);
  EXPECT_NE(data, first);  // slot 1's unacknowledged bytes stay where they were
  EXPECT_EQ(first[0], 'a');
}

TEST(LintorRelay, TheServersCloseIsPassedOnOnceItsDataAreRead) {
  Fixture f;
  f.state.eDataState = LINTOR_DATA_UP;
  f.Open(0);
  f.relay.OnSockConnect();
  f.sock.incoming = "tail";
  f.sock.peerClosed = true;
  int slot = -1;
  // The peer has closed, but four bytes are still queued; reporting the close now would cut them
  // off.
  EXPECT_FALSE(f.relay.TakeServerClose(&slot));
  const BYTE* data;
  f.relay.Read(0, &data);
  ASSERT_TRUE(f.relay.TakeServerClose(&slot));
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(f.relay.CapturedPort(), 0);  // the next connection captures its own server
  // The close is reported once: the first report marked it as seen and cleared the port, and
  // either one blocks a second.
  EXPECT_FALSE(f.relay.TakeServerClose(&slot));
}

}  // namespace
