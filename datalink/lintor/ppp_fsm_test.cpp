/*
 * Drives the PPP automaton from the peer's side: the tests put frames on the fixture's line, run
 * the automaton and compare the packets it sent with the expected ones. Step makes one pass that
 * does not block, and Advance moves the clock to let timers expire. OpenLcp and then OpenIpcp take
 * a link to IP up for the tests that start there; the order is fixed, since IPCP follows the LCP
 * opening. Two tests call ppp_open itself and switch the manual clock off for it.
 */
#include <random>
#include <thread>

#include "net_fixture.h"

using peer::Bytes;
using peer::Cat;
using peer::Option;
using peer::Packet;

namespace {

const Bytes kPeerMagic = {0x11, 0x22, 0x33, 0x44};
const Bytes kPeerAddr = {192, 168, 1, 100};

// Map 0, a magic number and both header compressions: the same four options Lintor asks for. They
// take 6 + 6 + 2 + 2 = 16 bytes.
Bytes PeerLcpOptions() { return Cat({Option(2, peer::Be32(0)), Option(5, kPeerMagic), Option(7, {}), Option(8, {})}); }

// One packet Lintor sent. data starts after code, identifier and the two length bytes, and the
// length field itself is not kept.
struct Pkt {
  uint16_t protocol;
  uint8_t code, id;
  Bytes data;
  bool fullHeader;
};

}  // namespace

// Plays the peer against g_ppp. A test queues frames with Send, runs Step, then reads the answers
// with Sent, which also empties the line for the next check.
class PppFsmTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    // Makes the first Step call ppp_negotiation_start, which fills the counters and puts the
    // automaton in WAITING.
    g_ppp.again = true;
  }
  // One pass of the automaton as ppp_open runs it, without waiting.
  int Step() {
    if (g_ppp.again) ppp_negotiation_start(FALSE);
    // With 0 ppp_fsm returns once no complete frame and no expired timer is left, so one Step
    // handles the frames queued before it, unless an event ends the pass.
    return ppp_fsm(0);
  }
  void Send(uint16_t protocol, const Bytes& packet) { Put(peer::Frame(protocol, packet)); }
  std::vector<Pkt> Sent() {
    std::vector<Pkt> out;
    for (const auto& f : line_.Take()) {
      EXPECT_TRUE(f.fcsGood);
      if (f.info.size() < 4) continue;
      out.push_back({f.protocol, f.info[0], f.info[1], Bytes(f.info.begin() + 4, f.info.end()), f.fullHeader});
    }
    return out;
  }
  void Advance(DWORD ms) { pl_clock_advance(ms); }

  // Runs LCP to its opening with the given peer options.
  void OpenLcp() {
    Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
    EXPECT_EQ(Step(), 0);
    auto s = Sent();
    ASSERT_EQ(s.size(), 2u);
    Send(PPP_LCP, Packet(2, s[1].id, s[1].data));
    EXPECT_EQ(Step(), 0);
    // again is still set here, so the next Step begins the round that waits for IPCP.
    EXPECT_TRUE(g_ppp.lcp_opened_wait);
  }
  // Runs IPCP to IP up.
  void OpenIpcp() {
    Send(PPP_IPCP, Packet(1, 2, Option(3, kPeerAddr)));
    Step();
    auto s = Sent();
    ASSERT_EQ(s.size(), 2u);
    Send(PPP_IPCP, Packet(2, s[1].id, s[1].data));
    EXPECT_EQ(Step(), 1);
    EXPECT_TRUE(g_ppp.ip_up);
  }
};

TEST_F(PppFsmTest, NormalStartToIpUp) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  EXPECT_EQ(Step(), 0);
  auto s = Sent();
  ASSERT_EQ(s.size(), 2u);
  // The peer's request acknowledged as it was, then Lintor's own request.
  EXPECT_EQ(s[0].protocol, PPP_LCP);
  EXPECT_EQ(s[0].code, 2);
  EXPECT_EQ(s[0].id, 1);
  EXPECT_EQ(s[0].data, PeerLcpOptions());
  EXPECT_EQ(s[1].code, 1);
  EXPECT_EQ(s[1].id, 0);
  Bytes magic(g_ppp.magic, g_ppp.magic + 4);
  EXPECT_EQ(s[1].data, Cat({Option(2, peer::Be32(0)), Option(5, magic), Option(7, {}), Option(8, {})}));
  EXPECT_EQ(g_ppp.fsm_state, PPP_REQ_SENT);

  Send(PPP_LCP, Packet(2, 0, s[1].data));
  EXPECT_EQ(Step(), 0);
  EXPECT_TRUE(g_ppp.lcp_opened_wait);

  // The peer asks for an address: it is offered 192.168.1.100.
  Send(PPP_IPCP, Packet(1, 1, Option(3, {0, 0, 0, 0})));
  EXPECT_EQ(Step(), 0);
  s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].protocol, PPP_IPCP);
  EXPECT_EQ(s[0].code, 3);
  EXPECT_EQ(s[0].data, Option(3, kPeerAddr));

  Send(PPP_IPCP, Packet(1, 2, Option(3, kPeerAddr)));
  EXPECT_EQ(Step(), 0);
  s = Sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].code, 2);
  EXPECT_EQ(s[0].data, Option(3, kPeerAddr));
  EXPECT_EQ(s[1].code, 1);
  EXPECT_EQ(s[1].data, Option(3, {10, 0, 0, 1}));

  Send(PPP_IPCP, Packet(2, s[1].id, s[1].data));
  EXPECT_EQ(Step(), 1);
  EXPECT_TRUE(g_ppp.ip_up);
  EXPECT_TRUE(g_ppp.link_up);
  EXPECT_EQ(ppp_tx_accm(), 0u);
}

TEST_F(PppFsmTest, IpcpStartsByItselfWhenThePeerStaysSilent) {
  OpenLcp();
  // One millisecond past the wait, the expiry sets ipcp_phase and ends the round; no packet from
  // the peer is involved.
  Advance(PPP_IPCP_WAIT_MS + 1);
  EXPECT_EQ(Step(), 0);
  EXPECT_TRUE(g_ppp.ipcp_phase);
  EXPECT_EQ(g_ppp.fsm_state, PPP_WAITING);
}

// Option 3 names the authentication protocol (C023 is PAP). Only that option comes back in the
// Reject, and since WAITING sends no request of its own on RCR_BAD, one packet is expected; the
// corrected request gets two.
TEST_F(PppFsmTest, AuthenticationOptionAloneIsRejected) {
  Bytes auth = Option(3, {0xC0, 0x23});
  Send(PPP_LCP, Packet(1, 1, Cat({Option(5, kPeerMagic), auth, Option(7, {})})));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 4);
  EXPECT_EQ(s[0].data, auth);
  Send(PPP_LCP, Packet(1, 2, Cat({Option(5, kPeerMagic), Option(7, {})})));
  Step();
  s = Sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].code, 2);
  EXPECT_EQ(s[0].id, 2);
}

TEST_F(PppFsmTest, RejectedCompressionsAreLeftOutAndIpFramesCarryFullHeader) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  Sent();
  // Code 4 rejects both compressions, so want_pfc and want_acfc go off, and IpHeader then keeps
  // the full header once IP is up.
  Send(PPP_LCP, Packet(4, 0, Cat({Option(7, {}), Option(8, {})})));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  Bytes magic(g_ppp.magic, g_ppp.magic + 4);
  EXPECT_EQ(s[0].code, 1);
  EXPECT_EQ(s[0].data, Cat({Option(2, peer::Be32(0)), Option(5, magic)}));
  Send(PPP_LCP, Packet(2, 0, s[0].data));
  Step();
  OpenIpcp();
  ASSERT_TRUE(ppp_begin_frame(ROW_IP, 20));
  ppp_end_frame();
  auto f = line_.Take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f[0].fullHeader);
  EXPECT_EQ(f[0].protocol, PPP_IP);
}

TEST_F(PppFsmTest, NakedAccmAndMagicAreTaken) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  Sent();
  // Map 0x000A0000 has bits 17 and 19 set, the characters 0x11 and 0x13. The options the Nak does
  // not name are asked for again as before.
  Send(PPP_LCP, Packet(3, 0, Cat({Option(2, peer::Be32(0x000A0000)), Option(5, {1, 2, 3, 4})})));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].data, Cat({Option(2, peer::Be32(0x000A0000)), Option(5, {1, 2, 3, 4}), Option(7, {}), Option(8, {})}));
}

TEST_F(PppFsmTest, UnintelligibleNakEndsTheLinkWithTerminateRequests) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  Sent();
  Send(PPP_LCP, Packet(3, 0, Option(1, {0x05, 0xDC})));  // MRU was never asked for
  Step();
  auto s = Sent();
  ASSERT_GE(s.size(), 1u);
  EXPECT_EQ(s[0].code, 5);
}

TEST_F(PppFsmTest, LostAckRestartsThenGivesUpAfterTheCounters) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  int requests = 0, terms = 0;
  for (const auto& p : Sent()) requests += p.code == 1;
  int result = 0;
  // Each pass lets one restart timer run out: five repeats after the first request, two
  // Terminate-Requests, then the -1 in the eighth pass. The limit of 20 only keeps a failing run
  // from looping forever.
  for (int i = 0; i < 20 && result == 0; ++i) {
    Advance(PPP_RESTART_MS + 1);
    result = Step();
    for (const auto& p : Sent()) {
      requests += p.code == 1;
      terms += p.code == 5;
    }
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(requests, PPP_MAX_CONFIGURE);
  EXPECT_EQ(terms, PPP_MAX_TERMINATE);
  EXPECT_FALSE(g_ppp.link_up);
}

TEST_F(PppFsmTest, RetransmittedRequestAfterLostAckIsAnsweredAndLinkOpens) {
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  auto s = Sent();
  // Our Ack was lost: the peer repeats its request; our request timed out.
  Advance(PPP_RESTART_MS + 1);
  Step();
  s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 1);
  Send(PPP_LCP, Packet(1, 2, PeerLcpOptions()));
  Send(PPP_LCP, Packet(2, s[0].id, s[0].data));
  Step();
  EXPECT_TRUE(g_ppp.lcp_opened_wait);
}

TEST_F(PppFsmTest, TerminateRequestWhileIpUpIsAcknowledged) {
  OpenLcp();
  OpenIpcp();
  Send(PPP_LCP, Packet(5, 7, {}));
  EXPECT_EQ(Step(), -1);
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].protocol, PPP_LCP);
  EXPECT_EQ(s[0].code, 6);
  EXPECT_EQ(s[0].id, 7);
  EXPECT_FALSE(g_ppp.ip_up);
}

TEST_F(PppFsmTest, EchoRequestOfAnOpenLinkIsAnswered) {
  OpenLcp();
  OpenIpcp();
  // The reply carries Lintor's magic number in place of the peer's, followed by the rest of the
  // data. Step returns 0 and IP stays up.
  Send(PPP_LCP, Packet(9, 4, Cat({kPeerMagic, {0xAA, 0xBB}})));
  EXPECT_EQ(Step(), 0);
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 10);
  EXPECT_EQ(s[0].id, 4);
  EXPECT_EQ(s[0].data, Cat({Bytes(g_ppp.magic, g_ppp.magic + 4), {0xAA, 0xBB}}));
  EXPECT_TRUE(s[0].fullHeader);
  EXPECT_TRUE(g_ppp.ip_up);
}

TEST_F(PppFsmTest, UnknownCodeIsCodeRejected) {
  OpenLcp();
  OpenIpcp();
  Bytes pkt = Packet(0x20, 5, {1, 2, 3});
  Send(PPP_LCP, pkt);
  EXPECT_EQ(Step(), 0);
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 7);
  EXPECT_EQ(s[0].data, pkt);
  EXPECT_TRUE(g_ppp.ip_up);
}

TEST_F(PppFsmTest, UnknownProtocolIsRejectedWithWhatTheFrameHolds) {
  // A Protocol-Reject copies the rejected packet as far as the frame goes,
  // whatever its length field says.
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  Step();
  Sent();
  Put(peer::Frame(0x8057, {0x01, 0x02}));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 8);
  EXPECT_EQ(s[0].data, (Bytes{0x80, 0x57, 0x01, 0x02}));
}

TEST_F(PppFsmTest, ProtocolRejectStaysWithinThePeersMru) {
  Send(PPP_LCP, Packet(1, 1, Cat({Option(1, {0x00, 0x10}), Option(5, kPeerMagic)})));  // MRU 16
  Step();
  EXPECT_EQ(g_netif.mtu, PPP_MIN_MRU);
  Sent();
  Put(peer::Frame(0x8057, Bytes(300, 0x55)));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 8);
  // The asked MRU of 16 is raised to 68. The Reject fills it: 4 header bytes, 2 of the protocol
  // number and 62 of the 300 received.
  EXPECT_EQ(s[0].data.size() + 4, size_t(PPP_MIN_MRU));
}

TEST_F(PppFsmTest, IpcpRequestWithNameServersHasThemRejected) {
  OpenLcp();
  Bytes dns = Cat({Option(129, {8, 8, 8, 8}), Option(131, {8, 8, 4, 4})});
  Send(PPP_IPCP, Packet(1, 3, Cat({Option(3, kPeerAddr), dns})));
  Step();
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].code, 4);
  EXPECT_EQ(s[0].data, dns);
  OpenIpcp();
}

TEST_F(PppFsmTest, IpcpLengthIsComparedWholeAndMalformedOptionsAreNotEchoed) {
  OpenLcp();
  struct Case {
    const char* name;
    Bytes options;
    int code;  // expected answer, 0: none
  } cases[] = {
      // 266 bytes long: its low byte is 10, but it is no address-only request.
      {"long request", Cat({Option(3, kPeerAddr), Bytes(256, 0)}), 0},
      {"address length beyond the packet", {3, 8, 0, 0, 0, 0}, 0},
      {"short address option", Cat({{3, 4, 0, 0}, Option(1, {})}), 4},
  };
  // The third list is 4 + 2 = 6 bytes, as long as a valid address option, so the packet length of
  // 10 does not tell it from a good request. There is no reset between cases.
  for (const Case& c : cases) {
    Send(PPP_IPCP, Packet(1, 3, c.options));
    Step();
    auto s = Sent();
    if (c.code == 0) {
      EXPECT_TRUE(s.empty()) << c.name;
    } else {
      ASSERT_EQ(s.size(), 1u) << c.name;
      EXPECT_EQ(s[0].code, c.code) << c.name;
      EXPECT_EQ(s[0].data, c.options) << c.name;
    }
  }
}

TEST_F(PppFsmTest, TruncatedPacketIsDropped) {
  // The length field claims more than the frame holds.
  Bytes pkt = Packet(1, 1, PeerLcpOptions());
  pkt[3] = 60;
  Send(PPP_LCP, pkt);
  Step();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(g_ppp.fsm_state, PPP_WAITING);
}

TEST_F(PppFsmTest, AtTypedWhileWaitingEndsPpp) {
  // The exit on AT is taken only in WAITING, and this Step is what enters that state.
  Step();
  Put({'A', 'T', '\r'});
  EXPECT_EQ(ppp_fsm(0), 0);
  EXPECT_EQ(g_ppp.at_seen, 'T');
  EXPECT_FALSE(g_ppp.link_up);
}

TEST_F(PppFsmTest, MagicAndSequenceNumbersUseAll32Bits) {
  DWORD all = 0, none = 0xFFFFFFFF;
  for (int i = 0; i < 64; ++i) {
    DWORD v = ppp_random32();
    all |= v;
    none &= v;
  }
  EXPECT_EQ(all, 0xFFFFFFFFu);
  EXPECT_EQ(none, 0u);
}

// No byte ever comes, so idle_waits reaches 3 and ppp_open returns FALSE. The scaled clock
// shortens the 9000 ms.
TEST_F(PppFsmTest, OpenGivesUpAfterThreeSilentWaits) {
  pl_clock_set_manual(false);
  pl_clock_set_scale(1000.0);
  EXPECT_FALSE(ppp_open(FALSE));
  pl_clock_set_scale(1.0);
}

TEST_F(PppFsmTest, OpenAgainstAScriptedPeer) {
  pl_clock_set_manual(false);
  Send(PPP_LCP, Packet(1, 1, PeerLcpOptions()));
  // The peer needs its own thread because ppp_open blocks. It sends its IPCP request right behind
  // the LCP Ack, so Lintor's 2000 ms wait need not run out, and it gives up after 200 waits of 50
  // ms.
  std::thread peerThread([&] {
    bool done = false;
    for (int i = 0; i < 200 && !done; ++i) {
      if (!line_.WaitFrame(50)) continue;
      for (const auto& p : Sent()) {
        if (p.code != 1) continue;
        Send(p.protocol, Packet(2, p.id, p.data));
        if (p.protocol == PPP_LCP) Send(PPP_IPCP, Packet(1, 1, Option(3, kPeerAddr)));
        if (p.protocol == PPP_IPCP) done = true;
      }
    }
  });
  EXPECT_TRUE(ppp_open(FALSE));
  peerThread.join();
  EXPECT_TRUE(g_ppp.ip_up);
}

TEST_F(PppFsmTest, MalformedOptionListIsNotAnswered) {
  // A list that runs out of shape must not make Lintor reject the good
  // options it had collected so far.
  Send(PPP_LCP, Packet(1, 1, Cat({Option(5, kPeerMagic), Option(3, {0xC0, 0x23}), {0x10, 0x01}})));
  Step();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(g_ppp.fsm_state, PPP_WAITING);
}

TEST_F(PppFsmTest, TerminateAckAnswersInTheProtocolOfTheRequest) {
  OpenLcp();
  Send(PPP_IPCP, Packet(1, 2, Option(3, kPeerAddr)));
  Step();
  Sent();
  // IPCP is still being negotiated, so the state is REQ_SENT and EndOnTerminate sends the Ack
  // before the reset wipes the identifier 9.
  Send(PPP_IPCP, Packet(5, 9, {}));
  EXPECT_EQ(Step(), -1);
  auto s = Sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].protocol, PPP_IPCP);
  EXPECT_EQ(s[0].code, 6);
  EXPECT_EQ(s[0].id, 9);
}

TEST_F(PppFsmTest, FloodOfGarbageIsSurvivedAndNegotiationGoesOn) {
  std::mt19937 rng(5);
  Bytes junk(3 * PPP_RING_SIZE);
  for (auto& b : junk) b = uint8_t(rng());
  Put(junk);  // most of it falls off the full ring
  EXPECT_GT(ppp_rx_dropped(), 0u);
  // Step can return with bytes still in the ring, so it is repeated; four passes must be enough to
  // drain it.
  for (int i = 0; i < 4 && ppp_rx_has_data(); ++i) Step();
  EXPECT_FALSE(ppp_rx_has_data());
  // A flag ends whatever partial frame the junk left.
  Put({0x7E});
  Step();
  Sent();
  OpenLcp();
  OpenIpcp();
}

// What Lintor sends once IP is up escapes the control characters of the map
// the peer asked for (its receiver may drop any that arrive bare), and 7D,
// 7E always; a peer that names no map gets all 32 escaped.
TEST_F(PppFsmTest, IpFramesEscapeThePeersRequestedMap) {
  // An escaped character goes as 7D and its value XOR 20: 11 becomes 7D 31 and 7D becomes 7D 5D.
  // The checksum B1 57 is the same in every case because it covers the bytes before escaping.
  const Bytes allMap = {0x7E, 0x21, 0x7D, 0x20, 0x7D, 0x21, 0x7D, 0x31, 0x7D, 0x33, 0x7D,
                        0x3F, 0x20, 0x7D, 0x5D, 0x7D, 0x5E, 0x45, 0xB1, 0x57, 0x7E};
  struct Case {
    const char* name;
    bool withAccm;
    uint32_t accm;
    Bytes golden;
  } cases[] = {
      {"XON and XOFF",
       true,
       0x000A0000,
       {0x7E, 0x21, 0x00, 0x01, 0x7D, 0x31, 0x7D, 0x33, 0x1F, 0x20, 0x7D, 0x5D, 0x7D, 0x5E, 0x45, 0xB1, 0x57, 0x7E}},
      {"all", true, 0xFFFFFFFF, allMap},
      {"no option", false, 0, allMap},
      {"none",
       true,
       0,
       {0x7E, 0x21, 0x00, 0x01, 0x11, 0x13, 0x1F, 0x20, 0x7D, 0x5D, 0x7D, 0x5E, 0x45, 0xB1, 0x57, 0x7E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ppp_reset puts the transmit map back to all ones, but also clears again, which Step needs to
    // start a round.
    ppp_reset();
    g_ppp.again = true;
    Bytes opts = Cat({Option(5, kPeerMagic), Option(7, {}), Option(8, {})});
    if (c.withAccm) opts = Cat({Option(2, peer::Be32(c.accm)), opts});
    Send(PPP_LCP, Packet(1, 1, opts));
    EXPECT_EQ(Step(), 0);
    auto s = Sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].data, opts);  // acknowledged as asked
    Send(PPP_LCP, Packet(2, s[1].id, s[1].data));
    EXPECT_EQ(Step(), 0);
    OpenIpcp();
    ASSERT_TRUE(ppp_begin_frame(ROW_IP, 9));
    for (BYTE b : {0x00, 0x01, 0x11, 0x13, 0x1F, 0x20, 0x7D, 0x7E, 0x45}) ppp_send_char(b);
    ppp_end_frame();
    auto frames = line_.Take();
    ASSERT_EQ(frames.size(), 1u);
    Bytes raw = frames[0].raw;
    raw.insert(raw.begin(), 0x7E);
    raw.push_back(0x7E);
    EXPECT_EQ(raw, c.golden);
  }
}
