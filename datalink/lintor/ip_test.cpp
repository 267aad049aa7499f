/*
 * Checks the checksum, the millisecond timer and the IPv4 receive and send paths against known
 * results. The packet tests build a SYN, change header bytes, renew the checksum where the change
 * alone should decide, and feed the framed packet to ip_next_pkt, whose result says which protocol
 * is ready or is 0 for a drop. The send tests write headers through ip_send_header and read the
 * finished frames back from the line.
 */
#include "inet_chksum.h"
#include "net_fixture.h"

using peer::Bytes;

TEST(InetChecksum, Rfc1071ExampleAndOddBuffers) {
  BYTE words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  // The words 0001, F203, F4F5 and F6F7 add up to 2DDF0; the carry goes back in as DDF0 + 2 =
  // DDF2, and the fold returns its complement.
  EXPECT_EQ(inet_fold(inet_checksum(0, words, sizeof words)), WORD(~0xDDF2));
  // Odd lengths and odd start addresses agree with a plain word loop.
  BYTE buf[80];
  for (int i = 0; i < 80; ++i) buf[i] = BYTE(i * 37 + 11);
  for (size_t off : {0, 1, 3}) {
    for (size_t len : {0, 1, 15, 16, 17, 33, 63}) {
      DWORD ref = 0;
      // A last odd byte counts as the high half of a word padded with zero: length 1 at offset 0
      // gives 0x0B00.
      for (size_t i = 0; i < len; i += 2) ref += (buf[off + i] << 8) | (i + 1 < len ? buf[off + i + 1] : 0);
      EXPECT_EQ(inet_fold(inet_checksum(0, buf + off, len)), inet_fold(ref)) << off << "/" << len;
    }
  }
}

TEST(NetTimer, ExpiresAcrossTheTickWrap) {
  NetTimer t;
  timer_start_at(&t, 1000, 2000);
  // The end tick itself still belongs to the timer: 1000 + 2000 is not expired at 3000, only from
  // 3001 on.
  EXPECT_FALSE(timer_expired_at(&t, 3000));
  EXPECT_TRUE(timer_expired_at(&t, 3001));
  // Started 4096 ms before the wrap, 5000 ms long: ends at 0x388 after it.
  timer_start_at(&t, 0xFFFFF000u, 5000);
  // This tick is numerically above the end 0x388, so a plain comparison of the two would report
  // expiry too early.
  EXPECT_FALSE(timer_expired_at(&t, 0xFFFFFFFFu));
  EXPECT_FALSE(timer_expired_at(&t, 0x100));
  EXPECT_FALSE(timer_expired_at(&t, 0x388));
  EXPECT_TRUE(timer_expired_at(&t, 0x389));
  for (DWORD now : {0u, 1u, 5000u, 0xFFFFFFFFu}) {
    timer_start_at(&t, now, 2000);
    timer_force_expire_at(&t, now);
    EXPECT_TRUE(timer_expired_at(&t, now)) << now;
  }
}

class IpTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    IpUp();
  }
  void PutIp(const Bytes& pkt) { Put(peer::Frame(PPP_IP, pkt, {true, true, true, 0})); }
  // Gives a changed header a correct checksum, so that a drop can only come from the changed
  // field. The field is zeroed first because the sum covers it, and the length follows the
  // header's own word count: 0x46 means 24 bytes.
  static void Recheck(Bytes& p) {
    size_t ihl = (p[0] & 15) * 4u;
    p[10] = p[11] = 0;
    WORD ck = inet_fold(inet_checksum(0, p.data(), ihl));
    p[10] = BYTE(ck >> 8);
    p[11] = BYTE(ck);
  }
  Bytes Syn() {
    peer::TcpSeg s;
    s.flags = TCP_SYN;
    s.seq = 100;
    return peer::TcpPacket(s);
  }
};

TEST_F(IpTest, TcpPacketIsReadAndTheInterfaceKeepsItsOwnAddress) {
  PutIp(Syn());
  EXPECT_EQ(ip_next_pkt(), IPF_TCP);
  EXPECT_EQ(g_netif.remaining, 20);
  EXPECT_EQ(Bytes(g_netif.last_dst, g_netif.last_dst + 4), (Bytes{10, 1, 2, 3}));
  EXPECT_EQ(Bytes(g_netif.own_addr, g_netif.own_addr + 4), Bytes(kOwn, kOwn + 4));
  EXPECT_EQ(Bytes(g_netif.last_src, g_netif.last_src + 4), (Bytes{192, 168, 1, 100}));
}

TEST_F(IpTest, OptionsAreAcceptedAndCoveredByTheChecksum) {
  Bytes p = Syn();
  p.insert(p.begin() + 20, {1, 1, 1, 0});  // four option bytes: NOPs, end
  p[0] = 0x46;
  p[3] += 4;
  Recheck(p);
  PutIp(p);
  EXPECT_EQ(ip_next_pkt(), IPF_TCP);
  EXPECT_EQ(g_netif.remaining, 20);
  Bytes q = p;
  // Byte 21 lies beyond the fixed 20 bytes, so a checksum over those alone would let this packet
  // through.
  q[21] = 7;  // an option byte changed after the checksum
  PutIp(q);
  EXPECT_EQ(ip_next_pkt(), 0);
}

TEST_F(IpTest, BadHeadersAreDroppedAndTheNextFrameIsRead) {
  struct Case {
    const char* name;
    void (*mutate)(Bytes&);
  } cases[] = {
      {"wrong checksum", [](Bytes& p) { p[10] ^= 1; }},
      {"version 6",
       [](Bytes& p) {
         p[0] = 0x65;
         Recheck(p);
       }},
      {"header length 4 words",
       [](Bytes& p) {
         p[0] = 0x44;
         Recheck(p);
       }},
      {"total below header",
       [](Bytes& p) {
         p[2] = 0;
         p[3] = 12;
         Recheck(p);
       }},
      {"total beyond frame",
       [](Bytes& p) {
         p[2] = 0x05;
         // 0x05DC is a total of 1500 bytes, far more than the frame carries.
         p[3] = 0xDC;
         Recheck(p);
       }},
      {"ttl 0",
       [](Bytes& p) {
         p[8] = 0;
         Recheck(p);
       }},
      {"reserved flag",
       [](Bytes& p) {
         p[6] = 0x80;
         Recheck(p);
       }},
      {"DF with MF",
       [](Bytes& p) {
         p[6] = 0x60;
         Recheck(p);
       }},
      {"multicast source",
       [](Bytes& p) {
         p[12] = 224;
         Recheck(p);
       }},
  };
  for (const Case& c : cases) {
    Bytes p = Syn();
    c.mutate(p);
    PutIp(p);
    // A good SYN waits behind each bad packet: reading it proves that the bad frame was consumed
    // up to its end.
    PutIp(Syn());
    EXPECT_EQ(ip_next_pkt(), 0) << c.name;
    EXPECT_EQ(ip_next_pkt(), IPF_TCP) << c.name;
    int slot;
    tcp_recv(&slot);
  }
  EXPECT_EQ(g_tcp[0].state, TCP_SYN_RECEIVED);
}

TEST_F(IpTest, UdpIsDroppedWithoutAnswer) {
  Bytes p = Syn();
  p[9] = IP_PROTO_UDP;
  Recheck(p);
  PutIp(p);
  EXPECT_EQ(ip_next_pkt(), 0);
  p[9] = IP_PROTO_ICMP;
  Recheck(p);
  PutIp(p);
  EXPECT_EQ(ip_next_pkt(), IPF_ICMP);
  EXPECT_EQ(ppp_frame_left(), 0u);
  EXPECT_TRUE(line_.Take().empty());
}

TEST_F(IpTest, IdentificationAdvancesPerPacketAndAcrossRuns) {
  TcpConn c{};
  memcpy(c.peer_addr, kPeer, 4);
  memcpy(c.local_addr, kOwn, 4);
  ASSERT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), 1);
  ppp_end_frame();
  WORD first = ip_last_id();
  tcpip_init();
  if_set_address(0, kOwn, kPeer);
  if_up(0);
  IpUp();
  ASSERT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), 1);
  ppp_end_frame();
  // The identification goes on counting through a second tcpip_init; the cast lets 0xFFFF be
  // followed by 0.
  EXPECT_EQ(ip_last_id(), WORD(first + 1));
  auto f = line_.Take();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].info[4] << 8 | f[1].info[5], first + 1);
  // Summing a header together with its stored checksum folds to 0 when the checksum is right.
  EXPECT_EQ(inet_fold(inet_checksum(0, f[1].info.data(), 20)), 0);
}

TEST_F(IpTest, SendingNeedsAddressLinkAndIp) {
  TcpConn c{};
  memcpy(c.peer_addr, kPeer, 4);
  memcpy(c.local_addr, kOwn, 4);
  g_ppp.ip_up = false;
  EXPECT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), NET_ERR_IP_DOWN);
  g_ppp.ip_up = true;
  g_netif.flags = 0;
  EXPECT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), NET_ERR_LINK_DOWN);
  if_up(0);
  memset(c.local_addr, 0, 4);
  EXPECT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), NET_ERR_NO_ADDR);
  // The local address is still zero here, so this result also shows that the interface index is
  // checked before the address.
  c.ifidx = 1;
  EXPECT_EQ(ip_send_header(&c, IP_PROTO_TCP, 0), NET_ERR_BAD_IF);
}
