#include <cstring>

#include "net_fixture.h"
#include "ppp_fcs.h"

using peer::Bytes;

TEST(PppFcs, KnownVectorAndGoodResidue) {
  const char* s = "123456789";
  WORD fcs = ppp_fcs16(PPP_INITFCS, reinterpret_cast<const BYTE*>(s), 9);
  EXPECT_EQ(WORD(~fcs), 0x906E);
  BYTE frame[11];
  memcpy(frame, s, 9);
  frame[9] = 0x6E;  // complement, low byte first
  frame[10] = 0x90;
  EXPECT_EQ(ppp_fcs16(PPP_INITFCS, frame, 11), PPP_GOODFCS);
}

class PppFrameTest : public NetFixture {
 protected:
  Bytes Raw() {
    Bytes out;
    for (const auto& f : line_.Take()) {
      out.push_back(0x7E);
      out.insert(out.end(), f.raw.begin(), f.raw.end());
      out.push_back(0x7E);
    }
    return out;
  }
  // Puts raw bytes on the line and expects an LCP Terminate-Request.
  void ExpectTerminateRequest(const Bytes& raw, BYTE id, const char* name) {
    Put(raw);
    BOOL consumed;
    ASSERT_TRUE(ppp_collect_frame(&consumed)) << name;
    ppp_recv_frame();
    EXPECT_EQ(g_ppp.rx_protocol, PPP_LCP) << name;
    EXPECT_EQ(g_ppp.event, RTR) << name;
    EXPECT_EQ(g_ppp.rx_id, id) << name;
  }
  // Collects one frame and returns its bytes (escapes undone, FCS removed).
  Bytes CollectOne() {
    BOOL consumed;
    if (!ppp_collect_frame(&consumed)) return {};
    Bytes b(ppp_frame_left());
    ppp_get_bytes(b.data(), DWORD(b.size()));
    return b;
  }
};

TEST_F(PppFrameTest, GoldenTerminateRequestWithFullMap) {
  g_ppp.own_id = 1;
  ppp_send_term_request();
  Bytes expect = {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D, 0x25, 0x7D, 0x21, 0x7D, 0x20, 0x7D, 0x24, 0x3D, 0xC7, 0x7E};
  EXPECT_EQ(Raw(), expect);
}

TEST_F(PppFrameTest, EscapesFollowTheTransmitMap) {
  struct Case {
    DWORD accm;
    Bytes expect;
  } cases[] = {
      {0xFFFFFFFF, {0x7D, 0x21, 0x7D, 0x5E, 0x7D, 0x5D, 0x7D, 0x31, 0x41}},
      {0x00000000, {0x01, 0x7D, 0x5E, 0x7D, 0x5D, 0x11, 0x41}},
      {0x00020000, {0x01, 0x7D, 0x5E, 0x7D, 0x5D, 0x7D, 0x31, 0x41}},
  };
  for (const Case& c : cases) {
    ppp_set_tx_accm(c.accm);
    ASSERT_TRUE(ppp_begin_frame(ROW_IP, 5));
    line_.Take();
    for (BYTE b : {0x01, 0x7E, 0x7D, 0x11, 0x41}) ppp_send_char(b);
    auto frames = line_.Take();
    ppp_end_frame();
    frames = line_.Take();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].fcsGood);
    // raw: FF 03 00 21 (escaped per map) then the five bytes, then the FCS.
    Bytes raw = frames[0].raw;
    Bytes hdr;
    for (BYTE b : {0xFF, 0x03, 0x00, 0x21}) {
      if (b < 32 && (c.accm >> b & 1)) {
        hdr.push_back(0x7D);
        hdr.push_back(b ^ 0x20);
      } else {
        hdr.push_back(b);
      }
    }
    ASSERT_GE(raw.size(), hdr.size() + c.expect.size());
    EXPECT_TRUE(std::equal(hdr.begin(), hdr.end(), raw.begin())) << std::hex << c.accm;
    EXPECT_TRUE(std::equal(c.expect.begin(), c.expect.end(), raw.begin() + hdr.size())) << std::hex << c.accm;
  }
}

TEST_F(PppFrameTest, IpHeaderCompressionFollowsOwnRequests) {
  IpUp();
  struct Case {
    bool acfc, pfc;
    Bytes head;
  } cases[] = {{true, true, {0x21}},
               {true, false, {0x00, 0x21}},
               {false, true, {0xFF, 0x03, 0x21}},
               {false, false, {0xFF, 0x03, 0x00, 0x21}}};
  for (const Case& c : cases) {
    g_ppp.want_acfc = c.acfc;
    g_ppp.want_pfc = c.pfc;
    ASSERT_TRUE(ppp_begin_frame(ROW_IP, 20));
    ppp_send_char(0x45);
    ppp_end_frame();
    auto f = line_.Take();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].fcsGood);
    Bytes head(f[0].raw.begin(), f[0].raw.begin() + c.head.size());
    EXPECT_EQ(head, c.head);
  }
  // Control frames keep the full header while IP is up.
  g_ppp.rx_id = 3;
  g_ppp.rx_protocol = PPP_LCP;
  ppp_send_term_ack();
  auto f = line_.Take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f[0].fullHeader);
  EXPECT_EQ(f[0].protocol, PPP_LCP);
}

TEST_F(PppFrameTest, NothingIsSentWhileTheInterfaceIsDown) {
  g_netif.flags = 0;
  EXPECT_FALSE(ppp_begin_frame(ROW_LCP_TERM_REQ, 4));
  if_up(0);
  EXPECT_FALSE(ppp_begin_frame(ROW_LCP_TERM_REQ, 0));
}

TEST_F(PppFrameTest, RecognisesHeaderForms) {
  Bytes lcp = peer::Packet(5, 9, {});
  struct Case {
    const char* name;
    peer::FrameOpts o;
    uint16_t protocol;
  } cases[] = {
      {"flag and FF 03", {true, false, false}, PPP_LCP},
      {"no leading flag", {false, false, false}, PPP_LCP},
      {"no FF 03", {true, true, false}, PPP_LCP},
  };
  for (const Case& c : cases) ExpectTerminateRequest(peer::Frame(c.protocol, lcp, c.o), 9, c.name);
  // An IP frame with its protocol compressed to the single byte 21.
  IpUp();
  Put(peer::Frame(PPP_IP, {0x45, 0x00}, {true, true, true, 0}));
  BOOL consumed;
  ASSERT_TRUE(ppp_collect_frame(&consumed));
  ppp_recv_frame();
  EXPECT_EQ(g_ppp.event, RX_IP);
  EXPECT_EQ(ppp_get_char(), 0x45);
}

TEST_F(PppFrameTest, EscapesAreUndoneOnReceive) {
  Put({0x7E, 0xFF, 0x7D, 0x23, 0x7D, 0x5E, 0x7D, 0x5D, 0x41});
  // FCS of FF 03 7E 7D 41, complemented, low byte first, escaped as needed.
  BYTE body[] = {0xFF, 0x03, 0x7E, 0x7D, 0x41};
  WORD fcs = WORD(~ppp_fcs16(PPP_INITFCS, body, sizeof body));
  Bytes tail;
  for (BYTE b : {BYTE(fcs), BYTE(fcs >> 8)}) {
    if (b == 0x7E || b == 0x7D || b < 32) {
      tail.push_back(0x7D);
      tail.push_back(b ^ 0x20);
    } else {
      tail.push_back(b);
    }
  }
  tail.push_back(0x7E);
  Put(tail);
  EXPECT_EQ(CollectOne(), (Bytes{0xFF, 0x03, 0x7E, 0x7D, 0x41}));
}

TEST_F(PppFrameTest, BadFcsIsDroppedAndTheNextFrameIsRead) {
  IpUp();
  Bytes good = peer::Frame(PPP_IP, {0x45, 1, 2, 3, 4, 5}, {true, true, true, 0});
  Bytes bad = good;
  bad[3] ^= 0x04;  // one changed bit
  Put(bad);
  Put(good);
  EXPECT_EQ(CollectOne(), (Bytes{0x21, 0x45, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ppp_rx_bad_frames(), 1u);
}

TEST_F(PppFrameTest, PayloadOfABrokenFrameIsNeverActedOn) {
  // An IP frame carrying the bytes of an LCP Terminate-Request, cut by lost
  // bytes (its start is missing) and with a broken FCS: nothing may answer.
  IpUp();
  Bytes inner = {0xFF, 0x03, 0xC0, 0x21, 0x05, 0x01, 0x00, 0x04};
  Bytes frame = peer::Frame(PPP_IP, peer::Cat({{0x45, 0x00}, inner}), {true, true, true, 0});
  Bytes tail(frame.begin() + 4, frame.end());  // first bytes lost
  Put(tail);
  Bytes corrupt = frame;
  corrupt[2] ^= 0x01;
  Put(corrupt);
  EXPECT_EQ(ppp_fsm(0), 0);
  EXPECT_TRUE(line_.Take().empty());
  EXPECT_TRUE(g_ppp.ip_up);
  EXPECT_EQ(ppp_rx_bad_frames(), 2u);
}

TEST_F(PppFrameTest, FullRingDropsTheNewestByte) {
  Bytes fill(PPP_RING_SIZE - 1, 0x41);
  Put(fill);
  EXPECT_EQ(ppp_rx_count(), DWORD(PPP_RING_SIZE - 1));
  Put({0x42});
  EXPECT_EQ(ppp_rx_count(), DWORD(PPP_RING_SIZE - 1));
  EXPECT_EQ(ppp_rx_dropped(), 1u);
  for (int i = 0; i < PPP_RING_SIZE - 1; ++i) ASSERT_EQ(ppp_read_raw(), 0x41);
  EXPECT_EQ(ppp_read_raw(), PPP_NO_BYTE);
}

TEST_F(PppFrameTest, FrameSplitAcrossPutsIsCollectedWhole) {
  Bytes f = peer::Frame(PPP_LCP, peer::Packet(6, 2, {}));
  BOOL consumed;
  Put(Bytes(f.begin(), f.begin() + 5));
  EXPECT_FALSE(ppp_collect_frame(&consumed));
  EXPECT_TRUE(consumed);
  Put(Bytes(f.begin() + 5, f.end()));
  ASSERT_TRUE(ppp_collect_frame(&consumed));
  ppp_recv_frame();
  EXPECT_EQ(g_ppp.event, RTA);
}

TEST_F(PppFrameTest, GoldenFramesAreRecognised) {
  struct Case {
    const char* name;
    Bytes raw;
  } cases[] = {
      // LCP Terminate-Request id 1 with every control character escaped.
      {"flag, FF 03",
       {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D, 0x25, 0x7D, 0x21, 0x7D, 0x20, 0x7D, 0x24, 0x3D, 0xC7, 0x7E}},
      // The same frame sharing the previous frame's flag, without FF 03.
      {"no flag, no FF 03", {0xC0, 0x21, 0x05, 0x01, 0x00, 0x04, 0x86, 0xE9, 0x7E}},
  };
  for (const Case& c : cases) ExpectTerminateRequest(c.raw, 1, c.name);
  // An IP frame with its protocol compressed to the single byte 21.
  IpUp();
  Put({0x7E, 0x21, 0x45, 0x00, 0xF5, 0xA7, 0x7E});
  BOOL consumed;
  ASSERT_TRUE(ppp_collect_frame(&consumed));
  ppp_recv_frame();
  EXPECT_EQ(g_ppp.event, RX_IP);
  EXPECT_EQ(ppp_frame_left(), 2u);
}

// While IP is up the reader is woken per frame: a piece without a flag
// leaves the receive event alone, the piece that ends the frame sets it.
TEST_F(PppFrameTest, FramesOnlyModeWakesTheReaderPerFrame) {
  Bytes frame = peer::Frame(PPP_IP, {0x45, 0x00, 0x01, 0x02});
  Bytes head(frame.begin() + 1, frame.end() - 1);  // no flag inside
  struct Case {
    BOOL framesOnly;
    bool wokenByHead;
  } cases[] = {{FALSE, true}, {TRUE, false}};
  for (const Case& c : cases) {
    ppp_rx_reset();
    ppp_rx_wake_on_frames(c.framesOnly);
    ResetEvent(rxEvent_);
    Put(head);
    EXPECT_EQ(WaitForSingleObject(rxEvent_, 0) == WAIT_OBJECT_0, c.wokenByHead) << c.framesOnly;
    Put({0x7E});
    EXPECT_EQ(WaitForSingleObject(rxEvent_, 0), WAIT_OBJECT_0) << c.framesOnly;
  }
  // Nothing at all (no buffer either) ends no frame: the event stays as it is.
  ResetEvent(rxEvent_);
  ppp_rx_put(nullptr, 0);
  EXPECT_EQ(WaitForSingleObject(rxEvent_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}
