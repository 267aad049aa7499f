// The socket class against a TCP server on 127.0.0.1.
#include "gimblet_socket.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// A one-connection loopback server running a script on the accepted socket.
class LoopServer {
 public:
  // Binding with port 0 lets the system pick a free port, which getsockname then reads back for
  // port(). The socket listens before the thread starts, so a client may connect even if accept
  // has not run yet.
  explicit LoopServer(std::function<void(SOCKET)> script) : script_(std::move(script)) {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      script_(c);
      closesocket(c);
    });
  }
  // Closing the listener ends an accept that no client answered, so the join can return. A script
  // that is already running has to end by itself. Tests therefore declare the client after the
  // server: it is destroyed first, which ends the script's recv loop.
  ~LoopServer() {
    shutdown(listener_, SD_BOTH);
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  int port() const { return port_; }

 private:
  std::function<void(SOCKET)> script_;
  SOCKET listener_;
  int port_ = 0;
  std::thread thread_;
};

const BYTE kLoopback[4] = {127, 0, 0, 1};

// Records the notifications; each one sets an event.
class Recorder : public Gimblet {
 public:
  explicit Recorder(GimbletBuild b = GimbletBuild::Relay) : Gimblet(b) {
    // An auto-reset event: one wait consumes it, and several notifications before that wait merge
    // into one signal. The closed event is manual-reset, so it stays set and can still be checked
    // later.
    received = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    closed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  ~Recorder() override {
    // The receive thread signals both events, so it has to be stopped before their handles are
    // closed.
    Shutdown();
    CloseHandle(received);
    CloseHandle(closed);
  }
  HANDLE received, closed;
  // -1 means no close was reported, since 0 is a real reason.
  std::atomic<int> closeReason{-1};

 protected:
  void OnReceive() override { SetEvent(received); }
  void OnClose(int reason) override {
    // Stored before the event is set, so a test woken by it reads the new reason.
    closeReason = reason;
    SetEvent(closed);
  }
};

// Reads first and waits only when the queue is empty, because one signal can stand for several
// blocks. A signal left from bytes already read just costs another round. After 5 s of silence it
// returns what it has, so the caller's comparison fails instead of hanging. The result can be
// longer than want.
std::string ReadAll(Gimblet& g, size_t want, HANDLE received) {
  std::string out;
  BYTE buf[700];
  while (out.size() < want) {
    int n = g.Read(buf, sizeof buf);
    if (n == 0 && WaitForSingleObject(received, 5000) != WAIT_OBJECT_0) break;
    out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

TEST(GimbletSocket, RefusesMisuseWithItsErrors) {
  Gimblet g;
  EXPECT_FALSE(g.Connect(kLoopback, 80));
  EXPECT_EQ(g.GetLastSocketError(), WSAENOTSOCK);
  EXPECT_FALSE(g.Create(3));
  EXPECT_EQ(g.GetLastSocketError(), WSAEINVAL);
  // Succeeds only if the refused Create(3) left no socket behind; the success also clears the old
  // error.
  ASSERT_TRUE(g.Create());
  EXPECT_EQ(g.GetLastSocketError(), 0);
  EXPECT_EQ(g.GetState(), GIMBLET_CREATED);
  EXPECT_FALSE(g.Create());
  EXPECT_EQ(g.GetLastSocketError(), WSAEACCES);
  BYTE b = 1;
  EXPECT_EQ(g.Send(&b, 1), -1);
  EXPECT_EQ(g.GetLastSocketError(), WSAENOTCONN);
  EXPECT_FALSE(g.Connect(kLoopback, 0));
  EXPECT_EQ(g.GetLastSocketError(), WSAEINVAL);
  // 65536 is the first value beyond 16 bits and would become port 0 if it were cut down.
  EXPECT_FALSE(g.Connect(kLoopback, 65536));
  EXPECT_EQ(g.GetLastSocketError(), WSAEINVAL);
  g.Disconnect();
  EXPECT_EQ(g.GetState(), GIMBLET_NONE);
  EXPECT_TRUE(g.Create());
}

TEST(GimbletSocket, EchoThroughTheQueueInPieces) {
  LoopServer server([](SOCKET c) {
    char buf[256];
    int n;
    while ((n = recv(c, buf, sizeof buf, 0)) > 0) send(c, buf, n, 0);
  });
  Recorder g;
  ASSERT_TRUE(g.Create());
  ASSERT_TRUE(g.Connect(kLoopback, server.port()));
  EXPECT_EQ(g.GetState(), GIMBLET_CONNECTED);
  const char msg[] = "0123456789abcdef";
  // The array holds 17 bytes with its terminator, so 16 is given by hand. The echo may arrive in
  // pieces, which is why the wait below counts queued bytes, not signals.
  ASSERT_EQ(g.Send(reinterpret_cast<const BYTE*>(msg), 16), 16);
  while (g.GetQueuedBytes() < 16) ASSERT_EQ(WaitForSingleObject(g.received, 5000), WAIT_OBJECT_0);
  // A read smaller than the head block leaves the rest for the next read.
  BYTE part[5];
  ASSERT_EQ(g.Read(part, 5), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part), 5), "01234");
  EXPECT_EQ(g.GetQueuedBytes(), 11u);
  BYTE rest[32];
  // Asking for 32 bytes returns the 11 left (16 - 5): Read hands over what is queued and does not
  // wait to fill the buffer.
  ASSERT_EQ(g.Read(rest, sizeof rest), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 11), "56789abcdef");
  EXPECT_EQ(g.GetQueuedBytes(), 0u);
  g.Disconnect();
  EXPECT_FALSE(g.ReceiveThreadRunning());
  EXPECT_FALSE(g.PeerClosed());
  // Disconnect has already waited for the thread, so a zero timeout is enough to show that a local
  // close is not reported.
  EXPECT_EQ(WaitForSingleObject(g.closed, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(GimbletSocket, ServerCloseEndsTheConnectionAndKeepsItsData) {
  LoopServer server([](SOCKET c) { send(c, "bye", 3, 0); });
  Recorder g;
  ASSERT_TRUE(g.Create());
  ASSERT_TRUE(g.Connect(kLoopback, server.port()));
  // Waiting for the close before the first read shows that queued bytes outlive the socket.
  ASSERT_EQ(WaitForSingleObject(g.closed, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g.closeReason, 0);
  EXPECT_TRUE(g.PeerClosed());
  EXPECT_EQ(g.GetState(), GIMBLET_NONE);
  BYTE buf[8];
  ASSERT_EQ(g.Read(buf, sizeof buf), 3);
  // A new connection after the old thread closed its own socket.
  LoopServer second([](SOCKET c) {
    char b[4];
    int n;
    while ((n = recv(c, b, 4, 0)) > 0) send(c, b, n, 0);
  });
  // No Disconnect is needed first: the peer's close already brought the state back to
  // GIMBLET_NONE.
  ASSERT_TRUE(g.Create());
  EXPECT_FALSE(g.PeerClosed());
  ASSERT_TRUE(g.Connect(kLoopback, second.port()));
  ASSERT_EQ(g.Send(reinterpret_cast<const BYTE*>("ping"), 4), 4);
  EXPECT_EQ(ReadAll(g, 4, g.received), "ping");
  EXPECT_EQ(g.GetState(), GIMBLET_CONNECTED);
  g.Disconnect();
}

TEST(GimbletSocket, AFastServerIsHeldBackByTheQueueLimit) {
  const size_t total = 1024 * 1024;
  LoopServer server([total](SOCKET c) {
    std::vector<char> data(total);
    // The i / 251 term breaks the 256-byte period of i * 7, so a lost or repeated block shows up.
    // Byte 1024, for example, is 7168 + 4, which is 4 in its low eight bits, while byte 0 is 0.
    for (size_t i = 0; i < total; i++) data[i] = static_cast<char>(i * 7 + i / 251);
    size_t sent = 0;
    while (sent < total) {
      int n = send(c, data.data() + sent, static_cast<int>(total - sent), 0);
      // The client has gone; returning lets the server's destructor join this thread.
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });
  Recorder g;
  ASSERT_TRUE(g.Create());
  ASSERT_TRUE(g.Connect(kLoopback, server.port()));
  std::string got;
  DWORD most = 0;
  BYTE buf[1024];
  while (got.size() < total) {
    // Sampled before each read, while the bytes about to be taken still count.
    most = std::max(most, g.GetQueuedBytes());
    int n = g.Read(buf, sizeof buf);
    if (n == 0) {
      ASSERT_EQ(WaitForSingleObject(g.received, 5000), WAIT_OBJECT_0);
      continue;
    }
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  // The receiver tests the limit between blocks, so one default block of 1024 bytes may go over
  // it: 65536 + 1024 = 66560.
  EXPECT_LE(most, static_cast<DWORD>(GIMBLET_QUEUE_LIMIT + 1024));
  for (size_t i = 0; i < total; i++) ASSERT_EQ(got[i], static_cast<char>(i * 7 + i / 251)) << i;
}

TEST(GimbletSocket, DestroyingWhileTheThreadWaitsInReceiveEndsIt) {
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Sends nothing and keeps the connection open, so the client's thread has no data or close to
  // wake it. The 10 s limit keeps a failed test from hanging.
  LoopServer server([done](SOCKET) { WaitForSingleObject(done, 10000); });
  {
    auto g = std::make_unique<Recorder>();
    ASSERT_TRUE(g->Create());
    ASSERT_TRUE(g->Connect(kLoopback, server.port()));
    EXPECT_TRUE(g->ReceiveThreadRunning());
    g.reset();  // must return without waiting for the server
  }
  SetEvent(done);
  CloseHandle(done);
}

TEST(GimbletSocket, ConnectFailuresInEachBuild) {
  // Nothing listens on a port the server let go of.
  int port;
  {
    LoopServer s([](SOCKET) {});
    // The port is copied while the server lives; its destructor then closes the listener at the
    // end of the block.
    port = s.port();
  }
  // The relay build sees no event on a refused connect and gives up after
  // its 3 s wait, as the platform reports it.
  Gimblet relay;
  ASSERT_TRUE(relay.Create());
  EXPECT_FALSE(relay.Connect(kLoopback, port));
  EXPECT_EQ(relay.GetLastSocketError(), WSAETIMEDOUT);
  // The checker's blocking connect reports the refusal itself.
  Gimblet checker(GimbletBuild::Checker);
  ASSERT_TRUE(checker.Create());
  EXPECT_FALSE(checker.Connect(kLoopback, port));
  EXPECT_EQ(checker.GetLastSocketError(), WSAECONNREFUSED);
}

TEST(GimbletSocket, WindowFlavourPostsItsMessages) {
  LoopServer server([](SOCKET c) { send(c, "x", 1, 0); });
  GimbletWnd g(nullptr);  // no window: nothing to post, nothing may fail
  ASSERT_TRUE(g.Create());
  ASSERT_TRUE(g.Connect(kLoopback, server.port()));
  // GimbletWnd offers no event to wait on, so the flag is polled for up to 5 s (500 times 10 ms).
  for (int i = 0; i < 500 && !g.PeerClosed(); i++) Sleep(10);
  EXPECT_TRUE(g.PeerClosed());
  EXPECT_EQ(g.GetQueuedBytes(), 1u);
}

}  // namespace
