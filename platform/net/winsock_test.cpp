// The platform's Winsock calls over the host's loopback.
#include <windows.h>
#include <pl_winsock.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

// Each test gets a started Winsock of its own. Sockets handed to Track go into open_, and TearDown
// closes them before WSACleanup, so a test that leaves early through a failed ASSERT still gives
// its tracked sockets back. Listener and ClosedPort track through the same list.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    EXPECT_EQ(d.wVersion, MAKEWORD(2, 2));
  }
  void TearDown() override {
    for (SOCKET s : open_) closesocket(s);
    WSACleanup();
  }
  // The check is an EXPECT, so an INVALID_SOCKET is still recorded and returned, and the test runs
  // on into the calls that use it.
  SOCKET Track(SOCKET s) {
    EXPECT_NE(s, INVALID_SOCKET);
    open_.push_back(s);
    return s;
  }
  // A loopback listener; its port is returned in network order.
  SOCKET Listener(u_short* port, int backlog = 4) {
    SOCKET l = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero from the initialiser, so bind picks a free one. Only getsockname
    // below can tell which, and tests never collide over a fixed number.
    EXPECT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(l, backlog), 0);
    int len = sizeof a;
    EXPECT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
    *port = a.sin_port;
    return l;
  }
  // The port must already be in network order, as Listener and ClosedPort give it, because it is
  // stored without htons.
  static sockaddr_in Loopback(u_short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = port;
    return a;
  }
  // A port on which nothing listens.
  u_short ClosedPort() {
    u_short port;
    SOCKET l = Listener(&port);
    closesocket(l);
    // Listener tracked its socket last, so the last entry is the one just closed. Left in the
    // list, its number would be closed again in TearDown, when it might belong to another socket.
    open_.pop_back();
    return port;
  }
  std::vector<SOCKET> open_;
};

// A plain TEST, since the fixture's SetUp would already have started Winsock. It relies on every
// earlier WSAStartup in the process having been matched by a WSACleanup. The refused WSAStartup at
// the end counts as no start and needs no cleanup.
TEST(WinsockStart, CallsBeforeStartupFailWithNotInitialised) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  WSADATA d;
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 1), &d), WSAVERNOTSUPPORTED);
}

TEST_F(Winsock, NonBlockingConnectSendReceiveAndClose) {
  u_short port;
  SOCKET l = Listener(&port);
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);
  sockaddr_in a = Loopback(port);
  // Over loopback the connection may be complete at once, so success is accepted as well as
  // WSAEWOULDBLOCK. The select below then gives the same answer in both cases.
  int r = connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r == SOCKET_ERROR) {
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  fd_set rs, ws;
  FD_ZERO(&rs);
  FD_ZERO(&ws);
  FD_SET(c, &rs);
  FD_SET(c, &ws);
  timeval tv{3, 0};
  // Winsock ignores the first argument. The result counts entries over all the sets, so 1 with c
  // in two sets means that only one of them holds it; the next two checks say which.
  ASSERT_EQ(select(0, &rs, &ws, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(c, &ws));
  EXPECT_FALSE(FD_ISSET(c, &rs));
  // err starts at -1 so that the 0 expected below must have been written by getsockopt.
  int err = -1, len = sizeof err;
  ASSERT_EQ(getsockopt(c, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
  EXPECT_EQ(err, 0);
  on = 0;
  ASSERT_EQ(ioctlsocket(c, FIONBIO, &on), 0);

  SOCKET s = Track(accept(l, nullptr, nullptr));
  ASSERT_EQ(send(c, "hello", 5, 0), 5);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  // Waiting for readability first makes sure the bytes have arrived before FIONREAD counts them.
  ASSERT_EQ(select(0, &ready, nullptr, nullptr, &tv), 1);
  u_long avail = 0;
  ASSERT_EQ(ioctlsocket(s, FIONREAD, &avail), 0);
  EXPECT_EQ(avail, 5u);
  char buf[16] = {};
  // recv adds no terminator. The zeroed buffer is longer than the five bytes, which is what lets
  // it be compared as a string.
  ASSERT_EQ(recv(s, buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "hello");
  ASSERT_EQ(shutdown(c, SD_BOTH), 0);
  // Zero is the orderly end of the peer's stream, as opposed to SOCKET_ERROR for a failure.
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);
}

TEST_F(Winsock, RefusedNonBlockingConnectShowsOnlyInTheExceptSet) {
  u_short port = ClosedPort();
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, 0));
  u_long on = 1;
  ioctlsocket(c, FIONBIO, &on);
  sockaddr_in a = Loopback(port);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // Watching readability and writability only, the failure is not an event.
  fd_set rs, ws, es;
  FD_ZERO(&rs);
  FD_ZERO(&ws);
  FD_SET(c, &rs);
  FD_SET(c, &ws);
  timeval shortWait{0, 200000};
  // POSIX select would report the failed connect as readable and writable, so handing the sets
  // straight to the host's select would not pass here. The wait is 200000 microseconds, 0.2
  // seconds.
  EXPECT_EQ(select(0, &rs, &ws, nullptr, &shortWait), 0);
  FD_ZERO(&es);
  FD_SET(c, &es);
  timeval tv{3, 0};
  ASSERT_EQ(select(0, nullptr, nullptr, &es, &tv), 1);
  EXPECT_TRUE(FD_ISSET(c, &es));
  int err = 0, len = sizeof err;
  ASSERT_EQ(getsockopt(c, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
  EXPECT_EQ(err, WSAECONNREFUSED);
}

TEST_F(Winsock, BlockingConnectRefusedAndTimedOut) {
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(ClosedPort());
  EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

  // A listener whose queue is full drops further SYNs: the connect never
  // completes and gives up at the limit.
  u_short port;
  // The handle stays in open_, so the listener lives until TearDown. Nothing accepts from it,
  // which keeps the finished connections in its queue.
  Listener(&port, 0);
  a = Loopback(port);
  DWORD old = pl_winsock_connect_limit();
  pl_winsock_set_connect_limit(300);
  SOCKET first = Track(socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET second = Track(socket(AF_INET, SOCK_STREAM, 0));
  connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a);  // may fill the queue's last place
  SOCKET third = Track(socket(AF_INET, SOCK_STREAM, 0));
  int r = connect(third, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The old limit returns before the checks, so a failing one cannot leave the short limit to
  // later tests. WSAGetLastError is read after this call, which therefore must not disturb the
  // last error.
  pl_winsock_set_connect_limit(old);
  EXPECT_EQ(r, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
}

TEST_F(Winsock, SendToAClosedPeerFailsWithoutSignal) {
  // The default action is set explicitly because an inherited "ignore" would hide a signal raised
  // by send. The former action is put back at the end.
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test program
  u_short port;
  SOCKET l = Listener(&port);
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(port);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET s = accept(l, nullptr, nullptr);
  // Lingering switched on with a time of zero makes closesocket reset the connection instead of
  // ending it in order, hence WSAECONNRESET below.
  linger lg{1, 0};  // close with a reset
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), 4), 0);
  closesocket(s);
  char block[4096] = {};
  int r = 0;
  // The first sends may succeed before the reset is noticed, so up to 100 blocks (409600 bytes)
  // are tried. The loop stops at the first failure, leaving that call's error to be read.
  for (int i = 0; i < 100 && r != SOCKET_ERROR; i++) r = send(c, block, sizeof block, 0);
  EXPECT_EQ(r, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(Winsock, LingerRecordsAndTimeOuts) {
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, 0));
  int one = 1;
  ASSERT_EQ(setsockopt(c, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<char*>(&one), 4), 0);
  linger lg{1, 7};
  ASSERT_EQ(setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), 4), 0);
  linger back{};
  int len = sizeof back;
  ASSERT_EQ(getsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
  // Winsock's linger is two 16-bit fields, 4 bytes in all, where POSIX uses two ints.
  EXPECT_EQ(len, 4);
  EXPECT_EQ(back.l_onoff, 1);
  EXPECT_EQ(back.l_linger, 7);
  lg = {0, 0};
  ASSERT_EQ(setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lg), 4), 0);
  ASSERT_EQ(getsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
  EXPECT_EQ(back.l_onoff, 0);
  EXPECT_EQ(setsockopt(c, SOL_SOCKET, 0x4242, reinterpret_cast<char*>(&one), 4), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);

  // A receive time-out ends a blocking recv with WSAETIMEDOUT.
  u_short port;
  Listener(&port);
  sockaddr_in a = Loopback(port);
  // Nobody accepts this connection, but the listener's queue completes it, so c has a connected
  // peer that never sends.
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Winsock takes this option as a DWORD of milliseconds, not as the timeval of POSIX.
  DWORD ms = 100;
  ASSERT_EQ(setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&ms), 4), 0);
  char b;
  EXPECT_EQ(recv(c, &b, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // Non-blocking, the same wait is WSAEWOULDBLOCK.
  u_long on = 1;
  ioctlsocket(c, FIONBIO, &on);
  EXPECT_EQ(recv(c, &b, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(Winsock, ErrorsOfMisuse) {
  SOCKET c = Track(socket(AF_INET, SOCK_STREAM, 0));
  char b[4];
  EXPECT_EQ(send(c, b, 4, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  EXPECT_EQ(socket(AF_INET, 3, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  EXPECT_EQ(closesocket(static_cast<SOCKET>(100000)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  fd_set none;
  FD_ZERO(&none);
  timeval tv{0, 0};
  // Winsock refuses a select without a single socket, whereas POSIX would treat it as a plain
  // sleep.
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(Winsock, DatagramsCarryTheSender) {
  SOCKET a = Track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  SOCKET b = Track(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  // Port 0 lets bind choose; getsockname then overwrites at with the real port, which makes it the
  // destination for sendto. Socket b is never bound by hand, as its first sendto does that.
  sockaddr_in at = Loopback(0);
  ASSERT_EQ(bind(a, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  int len = sizeof at;
  getsockname(a, reinterpret_cast<sockaddr*>(&at), &len);
  ASSERT_EQ(sendto(b, "ping", 4, 0, reinterpret_cast<sockaddr*>(&at), sizeof at), 4);
  char buf[8] = {};
  sockaddr_in from{};
  int flen = sizeof from;
  ASSERT_EQ(recvfrom(a, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen), 4);
  EXPECT_EQ(flen, 16);
  EXPECT_STREQ(inet_ntoa(from.sin_addr), "127.0.0.1");
}

TEST_F(Winsock, AddressText) {
  struct Row {
    const char* text;
    unsigned long addr;  // network order, as bytes a.b.c.d in memory
  };
  const Row rows[] = {
      {"192.168.1.100", htonl(0xC0A80164)}, {"127.0.0.1", htonl(0x7F000001)},
      {"1.2.3", htonl(0x01020003)},         {"", INADDR_NONE},
      {"256.1.1.1", INADDR_NONE},           {"host.name", INADDR_NONE},
  };
  for (const Row& r : rows) EXPECT_EQ(inet_addr(r.text), r.addr) << r.text;
  in_addr a;
  a.s_addr = inet_addr("10.0.2.15");
  EXPECT_STREQ(inet_ntoa(a), "10.0.2.15");
  // The swapped value holds on a little-endian host only.
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
  hostent* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_length, 4);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  in_addr first;
  memcpy(&first, h->h_addr, 4);
  EXPECT_STREQ(inet_ntoa(first), "127.0.0.1");
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  int e = WSAGetLastError();
  // Which of the two comes back depends on whether the host's resolver gets a definite answer, so
  // both pass.
  EXPECT_TRUE(e == WSAHOST_NOT_FOUND || e == WSATRY_AGAIN) << e;
  char name[256];
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_GT(strlen(name), 0u);
}

}  // namespace
