/*
 * Drives the TCP code from the pay device's side: the tests build segments, put them on a
 * simulated line, run them through IP and TCP, and parse what comes back. Most start with a
 * completed handshake and then check return values, the slot's fields, the relay hooks and the
 * answering segments. The first connection after a reset of the table lands in slot 0, which is
 * why many tests address that slot directly. Time moves by advancing a manual clock, so
 * retransmission is tested without waiting.
 */
#include "net_fixture.h"

using peer::Bytes;
using peer::ParsedSeg;
using peer::TcpSeg;

namespace {
// The peer's SYN uses up this number, so its first data byte is 1001.
constexpr uint32_t kPeerIsn = 1000;
// The bytes depend on position and seed, so data that are shifted or taken from the wrong buffer
// do not compare equal.
Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed);
  return b;
}
}  // namespace

// Shared steps for the tests: IP is brought up before each one, Recv feeds one segment in, Out
// collects the answers, and Establish completes a handshake.
class TcpTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    IpUp();
  }
  TcpSeg Seg(uint8_t flags, uint32_t seq, uint32_t ack, Bytes data = {}, uint16_t sport = 40000) {
    TcpSeg s;
    s.flags = flags;
    s.seq = seq;
    s.ack = ack;
    s.data = std::move(data);
    s.sport = sport;
    // Taken from the last Establish, so later segments of a test reach the same connection without
    // naming the port again.
    s.dport = dport_;
    return s;
  }
  // Puts a segment on the line and runs it through IP and TCP.
  int Recv(const TcpSeg& s, int* slot = nullptr) {
    Put(peer::Frame(PPP_IP, peer::TcpPacket(s), {true, true, true, 0}));
    int dummy;
    if (!slot) slot = &dummy;
    *slot = -2;
    // Must run before tcp_recv, which continues from the IP header read here. 1000 is none of the
    // TcpResult values, so a packet lost in the IP layer shows up as a failed comparison.
    if (ip_next_pkt() != IPF_TCP) return 1000;  // not a TCP packet
    return tcp_recv(slot);
  }
  uint16_t dport_ = 80;
  // Empties the line, so each call returns only what was sent since the previous one. Every frame
  // also has its FCS and both checksums checked, which is why some tests call it and ignore the
  // result.
  std::vector<ParsedSeg> Out() {
    std::vector<ParsedSeg> segs;
    for (const auto& f : line_.Take()) {
      ParsedSeg s;
      EXPECT_TRUE(f.fcsGood);
      EXPECT_TRUE(peer::ParseTcp(f, &s));
      EXPECT_TRUE(s.ipChecksumGood);
      EXPECT_TRUE(s.tcpChecksumGood);
      segs.push_back(s);
    }
    return segs;
  }
  // SYN, SYN + ACK, ACK: returns Lintor's next sequence number.
  uint32_t Establish(uint16_t sport = 40000, uint16_t dport = 80) {
    dport_ = dport;
    TcpSeg syn = Seg(TCP_SYN, kPeerIsn, 0, {}, sport);
    syn.dport = dport;
    // An MSS option: kind 2, length 4, value 0x05B4 = 1460.
    syn.options = {2, 4, 0x05, 0xB4};
    int slot;
    EXPECT_EQ(Recv(syn, &slot), TCP_NOTHING);
    auto out = Out();
    EXPECT_EQ(out.size(), 1u);
    if (out.empty()) return 0;
    // The SYN + ACK takes one sequence number, so the peer acknowledges one past it.
    TcpSeg ack = Seg(TCP_ACK, kPeerIsn + 1, out[0].seq + 1, {}, sport);
    ack.dport = dport;
    EXPECT_EQ(Recv(ack, &slot), TCP_OK);
    EXPECT_EQ(g_tcp[slot].state, TCP_ESTABLISHED);
    return out[0].seq + 1;
  }
};

TEST_F(TcpTest, SynToAnyAddressIsAnsweredWithWhatTheBufferTakes) {
  TcpSeg syn = Seg(TCP_SYN, kPeerIsn, 0);
  // Not the interface's own address: Lintor answers for whatever server was dialled.
  syn.dst = {{203, 0, 113, 9}};
  syn.dport = 8080;
  syn.options = {1, 1, 2, 4, 0x05, 0xB4};  // NOPs before the MSS
  int slot;
  EXPECT_EQ(Recv(syn, &slot), TCP_NOTHING);
  auto out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, TCP_SYN | TCP_ACK);
  EXPECT_EQ(out[0].ack, kPeerIsn + 1);
  // MSS and window never promise more than the 1024-byte receive buffer.
  EXPECT_EQ(out[0].mss, TCP_RECV_BUF);
  EXPECT_EQ(out[0].wnd, TCP_RECV_BUF);
  EXPECT_EQ(out[0].sport, 8080);
  EXPECT_EQ(out[0].dport, 40000);
  EXPECT_EQ(Bytes(out[0].src.b, out[0].src.b + 4), (Bytes{203, 0, 113, 9}));
  // The option was found behind two one-byte NOPs; 0x05B4 is 1460.
  EXPECT_EQ(g_tcp[slot].snd_mss, 1460);
  ASSERT_EQ(hooks_.syns.size(), 1u);
  EXPECT_EQ(hooks_.syns[0], slot);
  ASSERT_EQ(hooks_.connects.size(), 1u);
  EXPECT_EQ(hooks_.connects[0].port, 8080);
  EXPECT_EQ(hooks_.connects[0].addr.b[0], 203);

  // The same SYN again: the same SYN + ACK.
  EXPECT_EQ(Recv(syn), TCP_NOTHING);
  auto again = Out();
  ASSERT_EQ(again.size(), 1u);
  // An unchanged sequence number shows that the repeat did not start a new numbering.
  EXPECT_EQ(again[0].seq, out[0].seq);
  EXPECT_EQ(again[0].flags, TCP_SYN | TCP_ACK);
}

TEST_F(TcpTest, DataInOrderIsDeliveredAndAcknowledged) {
  // Port 8080 has no delayed ACK, so the answer is expected at once.
  Establish(40000, 8080);
  Bytes data = Pattern(TCP_RECV_BUF, 3);  // a full segment as advertised
  int slot;
  EXPECT_EQ(Recv(Seg(TCP_ACK | TCP_PSH, kPeerIsn + 1, g_tcp[0].snd_una, data), &slot), int(data.size()));
  EXPECT_EQ(Bytes(g_tcp_rxbuf, g_tcp_rxbuf + g_tcp[slot].rcv_len), data);
  auto out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, TCP_ACK);
  // 1001 + 1024 = 2025.
  EXPECT_EQ(out[0].ack, kPeerIsn + 1 + data.size());
}

TEST_F(TcpTest, DataOutOfOrderIsDroppedAndRcvNxtAcknowledged) {
  Establish();
  // Starts at 1011 while 1001 is expected, leaving a gap of ten bytes.
  EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 11, g_tcp[0].snd_una, Pattern(10, 1))), TCP_NOTHING);
  EXPECT_EQ(g_tcp[0].rcv_len, 0);
  auto out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].ack, kPeerIsn + 1);
}

TEST_F(TcpTest, SegmentOverTheBufferIsDropped) {
  Establish();
  // One byte more than the buffer holds. The segment is dropped without an ACK, so the peer still
  // sees it as undelivered.
  EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 1, g_tcp[0].snd_una, Pattern(TCP_RECV_BUF + 1, 1))), TCP_NO_FIT);
  EXPECT_TRUE(Out().empty());
}

TEST_F(TcpTest, PortEightyAcknowledgesWithTheNextDataSegment) {
  struct Case {
    uint16_t port;
    // Number of segments sent on receipt of the data, before tcp_send is called.
    size_t acksAtOnce;
  } cases[] = {{80, 0}, {8080, 1}};
  for (const Case& c : cases) {
    // Empties the table so that each case gets slot 0 again.
    tcp_init();
    uint32_t iss = Establish(40000, c.port);
    Bytes pending = Pattern(50, 9);
    // The reply has to be queued before the data arrive; with nothing to send, port 80
    // acknowledges at once too.
    tcp_set_send_data(0, pending.data(), WORD(pending.size()));
    EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 1, iss, Pattern(10, 1))), 10);
    EXPECT_EQ(Out().size(), c.acksAtOnce) << c.port;
    EXPECT_EQ(tcp_send(0), 50);
    auto out = Out();
    ASSERT_EQ(out.size(), 1u);
    // Ten bytes from 1001 on give 1011, whether or not a separate ACK went out before.
    EXPECT_EQ(out[0].ack, kPeerIsn + 11) << c.port;
  }
}

TEST_F(TcpTest, SendsOneSegmentAtATimeAndEveryByteArrives) {
  uint32_t iss = Establish(40000, 8080);
  Bytes data = Pattern(3000, 5);
  tcp_set_send_data(0, data.data(), WORD(data.size()));
  // Takes the handshake's window out of play for the first segment; each segment received sets
  // snd_wnd anew.
  g_tcp[0].snd_wnd = 4096;
  Bytes got;
  uint32_t next = iss;
  // With 1024 bytes as the tightest limit, 3000 bytes take three rounds: 1024 + 1024 + 952. The
  // bound of five ends the loop if progress stops.
  for (int round = 0; round < 5 && got.size() < data.size(); ++round) {
    int n = tcp_send(0);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, TCP_OWN_MSS);
    EXPECT_EQ(tcp_send(0), 0);  // one segment in flight
    auto out = Out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].seq, next);
    EXPECT_EQ(out[0].flags, TCP_PSH | TCP_ACK);
    got.insert(got.end(), out[0].data.begin(), out[0].data.end());
    next += uint32_t(out[0].data.size());
    // Acknowledges exactly the segment in flight, which is what lets the next round send.
    EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 1, next)), TCP_OK);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(g_tcp[0].send_len, 0);
  EXPECT_EQ(g_tcp[0].send_data, nullptr);
}

TEST_F(TcpTest, RetransmitsAfterTheDeadlineOnTheManualClock) {
  Establish(40000, 8080);
  Bytes data = Pattern(100, 2);
  tcp_set_send_data(0, data.data(), 100);
  ASSERT_EQ(tcp_send(0), 100);
  auto first = Out();
  // Exactly 2000 ms is not yet past the deadline; the extra millisecond below is what makes the
  // timer expire.
  pl_clock_advance(TCP_RTO_MS);
  EXPECT_EQ(tcp_send(0), 0);
  EXPECT_TRUE(Out().empty());
  pl_clock_advance(1);
  EXPECT_EQ(tcp_send(0), 100);
  auto again = Out();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].seq, first[0].seq);
  EXPECT_EQ(again[0].data, data);
}

TEST_F(TcpTest, FourDuplicateAcksRetransmitAtOnce) {
  uint32_t iss = Establish(40000, 8080);
  Bytes data = Pattern(100, 2);
  tcp_set_send_data(0, data.data(), 100);
  ASSERT_EQ(tcp_send(0), 100);
  Out();
  // Three repeats of the same acknowledgement are tolerated. The clock stands still in this test,
  // so the resend after the fourth can come only from the duplicate count.
  for (int i = 0; i < 3; ++i) Recv(Seg(TCP_ACK, kPeerIsn + 1, iss));
  EXPECT_EQ(tcp_send(0), 0);
  Recv(Seg(TCP_ACK, kPeerIsn + 1, iss));
  EXPECT_EQ(tcp_send(0), 100);
  auto out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].seq, iss);
}

TEST_F(TcpTest, TwelveSegmentsWithoutProgressAbort) {
  Establish(40000, 8080);
  Bytes data = Pattern(10, 2);
  tcp_set_send_data(0, data.data(), 10);
  int r = 0, sent = 0;
  // Twelve calls send, and the thirteenth finds the budget at 0 and aborts. Twenty rounds are just
  // an upper bound.
  for (int i = 0; i < 20; ++i) {
    r = tcp_send(0);
    if (r < 0) break;
    sent += r > 0;
    // Moves past the deadline, so each call retransmits instead of returning 0.
    pl_clock_advance(TCP_RTO_MS + 1);
  }
  EXPECT_EQ(r, TCP_RELEASED);
  EXPECT_EQ(sent, TCP_BUDGET);
  EXPECT_EQ(g_tcp[0].state, TCP_CLOSED);
}

TEST_F(TcpTest, PassiveCloseAnswersWithAckAndFin) {
  uint32_t iss = Establish();
  int slot;
  EXPECT_EQ(Recv(Seg(TCP_FIN | TCP_ACK, kPeerIsn + 1, iss), &slot), TCP_NOTHING);
  auto out = Out();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].flags, TCP_ACK);
  // The FIN takes one sequence number: 1001 + 1 = 1002.
  EXPECT_EQ(out[0].ack, kPeerIsn + 2);
  EXPECT_EQ(out[1].flags, TCP_FIN | TCP_ACK);
  EXPECT_EQ(g_tcp[slot].state, TCP_LAST_ACK);
  EXPECT_EQ(hooks_.fins, std::vector<WORD>{80});
  // Our FIN was numbered iss, so iss + 1 acknowledges it and ends the connection.
  EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 2, iss + 1)), TCP_NO_CONNECT);
  EXPECT_EQ(g_tcp[slot].state, TCP_CLOSED);
}

TEST_F(TcpTest, DataCarriedWithTheFinAreDelivered) {
  uint32_t iss = Establish();
  Bytes last = Pattern(300, 4);
  int slot;
  EXPECT_EQ(Recv(Seg(TCP_FIN | TCP_PSH | TCP_ACK, kPeerIsn + 1, iss, last), &slot), 300);
  EXPECT_EQ(Bytes(g_tcp_rxbuf, g_tcp_rxbuf + 300), last);
  auto out = Out();
  // One ACK covers data and FIN together, and the FIN follows; the data get no ACK of their own.
  ASSERT_EQ(out.size(), 2u);
  // 1001 + 300 + 1 = 1302.
  EXPECT_EQ(out[0].ack, kPeerIsn + 1 + 300 + 1);
  EXPECT_EQ(out[1].flags, TCP_FIN | TCP_ACK);
  EXPECT_EQ(hooks_.fins, std::vector<WORD>{80});
}

TEST_F(TcpTest, AnyFinEndsTheRelayedConnection) {
  struct Case {
    const char* name;
    uint8_t flags;
    size_t data;
    int result;
  } cases[] = {
      {"fin+ack", TCP_FIN | TCP_ACK, 0, TCP_NOTHING},
      {"fin+psh+ack with data", TCP_FIN | TCP_PSH | TCP_ACK, 200, 200},
      {"fin alone", TCP_FIN, 0, TCP_NOTHING},
      {"fin+psh with data", TCP_FIN | TCP_PSH, 200, TCP_NOTHING},
  };
  for (const Case& c : cases) {
    tcp_init();
    hooks_.fins.clear();
    uint32_t iss = Establish();
    int slot;
    EXPECT_EQ(Recv(Seg(c.flags, kPeerIsn + 1, iss, Pattern(c.data, 2)), &slot), c.result) << c.name;
    EXPECT_EQ(hooks_.fins, std::vector<WORD>{80}) << c.name;
    Out();
  }
}

TEST_F(TcpTest, EachConnectionAnswersFromTheAddressItWasOpenedTo) {
  // Two connections from the same port of the pay device to two servers,
  // their segments interleaved: every answer comes from its own server's
  // address, with the checksum over that address (Out checks it).
  const peer::IpAddr kA{{203, 0, 113, 9}}, kB{{198, 51, 100, 7}};
  // Both connections use ports 40000 and 80; the server address is the only thing that tells them
  // apart.
  auto seg = [&](const peer::IpAddr& dst, uint8_t flags, uint32_t seq, uint32_t ack, Bytes data = {}) {
    TcpSeg s = Seg(flags, seq, ack, std::move(data));
    s.dst = dst;
    return s;
  };
  int slotA, slotB;
  EXPECT_EQ(Recv(seg(kA, TCP_SYN, kPeerIsn, 0), &slotA), TCP_NOTHING);
  EXPECT_EQ(Recv(seg(kB, TCP_SYN, 5000, 0), &slotB), TCP_NOTHING);
  ASSERT_NE(slotA, slotB);
  auto out = Out();
  ASSERT_EQ(out.size(), 2u);
  uint32_t issA = out[0].seq + 1, issB = out[1].seq + 1;
  EXPECT_EQ(out[0].src.b[0], 203);
  EXPECT_EQ(out[1].src.b[0], 198);
  int slot;
  EXPECT_EQ(Recv(seg(kB, TCP_ACK, 5001, issB), &slot), TCP_OK);
  EXPECT_EQ(slot, slotB);
  EXPECT_EQ(Recv(seg(kA, TCP_ACK, kPeerIsn + 1, issA), &slot), TCP_OK);
  EXPECT_EQ(slot, slotA);
  EXPECT_EQ(Recv(seg(kA, TCP_PSH | TCP_ACK, kPeerIsn + 1, issA, Pattern(10, 1)), &slot), 10);
  EXPECT_EQ(slot, slotA);
  EXPECT_EQ(Recv(seg(kB, TCP_PSH | TCP_ACK, 5001, issB, Pattern(20, 2)), &slot), 20);
  EXPECT_EQ(slot, slotB);
  Bytes toA = Pattern(30, 3), toB = Pattern(40, 4);
  tcp_set_send_data(slotB, toB.data(), WORD(toB.size()));
  tcp_set_send_data(slotA, toA.data(), WORD(toA.size()));
  EXPECT_EQ(tcp_send(slotB), 40);
  EXPECT_EQ(tcp_send(slotA), 30);
  out = Out();
  ASSERT_EQ(out.size(), 4u);
  // In sending order: the ACKs for A's 10 and B's 20 bytes, then the data segments of B and A. The
  // acknowledgements are 1001 + 10 = 1011 and 5001 + 20 = 5021.
  const std::vector<std::pair<peer::IpAddr, uint32_t>> want = {
      {kA, kPeerIsn + 11}, {kB, 5021}, {kB, 5021}, {kA, kPeerIsn + 11}};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(Bytes(out[i].src.b, out[i].src.b + 4), Bytes(want[i].first.b, want[i].first.b + 4)) << i;
    EXPECT_EQ(out[i].ack, want[i].second) << i;
  }
  EXPECT_EQ(out[2].data, toB);
  EXPECT_EQ(out[3].data, toA);
  // The interface's own address is left as it was.
  EXPECT_EQ(Bytes(g_netif.own_addr, g_netif.own_addr + 4), Bytes(kOwn, kOwn + 4));
}

TEST_F(TcpTest, ActiveCloseThroughFinWait) {
  uint32_t iss = Establish();
  tcp_close(0);
  auto out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, TCP_FIN | TCP_ACK);
  EXPECT_EQ(g_tcp[0].state, TCP_FIN_WAIT_1);
  // Acknowledges our FIN, which was numbered iss; the peer's side is still open at this point.
  EXPECT_EQ(Recv(Seg(TCP_ACK, kPeerIsn + 1, iss + 1)), TCP_NOTHING);
  EXPECT_EQ(g_tcp[0].state, TCP_FIN_WAIT_2);
  EXPECT_EQ(Recv(Seg(TCP_FIN | TCP_ACK, kPeerIsn + 1, iss + 1)), TCP_NO_CONNECT);
  out = Out();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].flags, TCP_ACK);
  EXPECT_EQ(out[0].ack, kPeerIsn + 2);
  // There is no waiting period after the last ACK: the state goes straight to closed.
  EXPECT_EQ(g_tcp[0].state, TCP_CLOSED);
}

TEST_F(TcpTest, ResetReleasesTheConnection) {
  uint32_t iss = Establish();
  int slot;
  EXPECT_EQ(Recv(Seg(TCP_RST | TCP_ACK, kPeerIsn + 1, iss), &slot), TCP_RELEASED);
  EXPECT_EQ(slot, -1);
  EXPECT_FALSE(g_tcp[0].in_use);
  // A reset gets no answer.
  EXPECT_TRUE(Out().empty());
}

TEST_F(TcpTest, SegmentsForUnknownConnections) {
  struct Case {
    const char* name;
    uint8_t flags;
    std::vector<uint8_t> answers;
  } cases[] = {
      {"data", TCP_ACK | TCP_PSH, {TCP_RST}},
      {"reset", TCP_RST, {}},
      {"fin", TCP_FIN | TCP_ACK, {TCP_ACK, TCP_FIN | TCP_ACK}},
  };
  for (const Case& c : cases) {
    tcp_init();
    Recv(Seg(c.flags, 5000, 777, c.flags & TCP_PSH ? Pattern(5, 1) : Bytes{}));
    auto out = Out();
    ASSERT_EQ(out.size(), c.answers.size()) << c.name;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].flags, c.answers[i]) << c.name;
    if (c.flags == (TCP_ACK | TCP_PSH)) {
      // The reset takes over the acknowledgement number of the stray segment.
      EXPECT_EQ(out[0].seq, 777u);
      // The slot opened just to send the reset must be free again, or stray segments would fill
      // the table.
      for (const TcpConn& t : g_tcp) EXPECT_FALSE(t.in_use) << c.name;
    }
  }
}

TEST_F(TcpTest, FifthConnectionIsNotAnswered) {
  // Each source port makes a separate connection, so the ports 40000 to 40003 fill all four slots.
  for (uint16_t p = 0; p < TCP_MAX_CONN; ++p) {
    EXPECT_EQ(Recv(Seg(TCP_SYN, kPeerIsn, 0, {}, uint16_t(40000 + p))), TCP_NOTHING);
  }
  EXPECT_EQ(Out().size(), size_t(TCP_MAX_CONN));
  int slot;
  EXPECT_EQ(Recv(Seg(TCP_SYN, kPeerIsn, 0, {}, 40009), &slot), TCP_BAD_HEADER);
  EXPECT_EQ(slot, -1);
  EXPECT_TRUE(Out().empty());
  // The refused connection was not announced to the relay either.
  EXPECT_EQ(hooks_.syns.size(), size_t(TCP_MAX_CONN));
}

TEST_F(TcpTest, BadChecksumIsDroppedSilently) {
  uint32_t iss = Establish();
  Bytes pkt = peer::TcpPacket(Seg(TCP_ACK, kPeerIsn + 1, iss, Pattern(20, 1)));
  // Alters a data byte after the TCP checksum was computed but before the packet is framed, so the
  // error sits inside TCP.
  pkt.back() ^= 0xFF;
  Put(peer::Frame(PPP_IP, pkt, {true, true, true, 0}));
  ASSERT_EQ(ip_next_pkt(), IPF_TCP);
  int slot;
  EXPECT_EQ(tcp_recv(&slot), TCP_BAD_CHECKSUM);
  EXPECT_EQ(g_tcp[0].rcv_len, 0);
  EXPECT_TRUE(Out().empty());
}

TEST_F(TcpTest, SlotCallsCheckTheirIndex) {
  EXPECT_EQ(tcp_release(4), TCP_BAD_SLOT);
  EXPECT_EQ(tcp_release(-1), TCP_BAD_SLOT);
  // A valid index with no connection has its own result here, while tcp_send reports both cases as
  // TCP_BAD_SLOT.
  EXPECT_EQ(tcp_release(0), TCP_SLOT_FREE);
  EXPECT_EQ(tcp_release_abort(0), TCP_SLOT_FREE);
  EXPECT_EQ(tcp_send(2), TCP_BAD_SLOT);
}

TEST_F(TcpTest, ReleaseShutsDownGracefullyThenFreesTheSlot) {
  uint32_t iss = Establish();
  // The pay device's answers to the coming FIN are already on the line.
  Put(peer::Frame(PPP_IP, peer::TcpPacket(Seg(TCP_ACK, kPeerIsn + 1, iss + 1)), {true, true, true, 0}));
  Put(peer::Frame(PPP_IP, peer::TcpPacket(Seg(TCP_FIN | TCP_ACK, kPeerIsn + 1, iss + 1)), {true, true, true, 0}));
  // tcp_close sends the FIN, then the loop in tcp_shutdown reads both queued segments: the first
  // leads to TCP_FIN_WAIT_2, the second is acknowledged and closes the slot.
  EXPECT_EQ(tcp_release(0), 0);
  auto out = Out();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].flags, TCP_FIN | TCP_ACK);
  EXPECT_EQ(out[1].flags, TCP_ACK);
  EXPECT_EQ(out[1].ack, kPeerIsn + 2);
  EXPECT_FALSE(g_tcp[0].in_use);
}

TEST_F(TcpTest, ReleaseOnALostLinkAbortsAtOnce) {
  Establish();
  // With IP down, the first check in the tcp_shutdown loop aborts, so the release does not wait
  // out the 8-second limit.
  g_ppp.ip_up = false;
  EXPECT_EQ(tcp_release(0), 0);
  EXPECT_FALSE(g_tcp[0].in_use);
}
