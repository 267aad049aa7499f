// Interop with a real pay-device stack: pppd and Linux TCP/IP in a virtual
// machine on a pty. Lintor's PPP negotiates with pppd, then the guest opens
// TCP connections to Lintor's TCP and moves data both ways to a test sink
// behind the relay hooks; every byte is compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ppp_fsm.h"
#include "tcp.h"
#include "vm_link_testing.h"

namespace {

using vmlink::Bytes;

constexpr BYTE kOwn[4] = {10, 64, 64, 1};
constexpr BYTE kPeer[4] = {192, 168, 1, 100};
constexpr WORD kUpPort = 5001, kDownPort = 5002, kBackPort = 5003;

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

std::string WorkDir() {
  std::string dir = std::string(getenv("TERMINAL_ROOT") ? getenv("TERMINAL_ROOT") : ".") + "/payvm";
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Relays the three transfers of the guest's script for up to 180 s: up is
// received on kUpPort, down sent on kDownPort and received back on
// kBackPort; *finished gets each port's sink.
void RelayTransfers(vmlink::VmLink& link, const Bytes& up, const Bytes& down, std::map<WORD, vmlink::Sink>* finished) {
  link.Relay(
      180, 0,
      [&](WORD port, vmlink::Sink* s) {
        if (port == kUpPort) s->expect = up.size();
        if (port == kBackPort) s->expect = down.size();
        if (port == kDownPort) s->source = &down;
      },
      finished);
}

}  // namespace

TEST(PppVmTest, PppdNegotiatesAndTcpMovesEveryByteBothWays) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  const Bytes up = RandomBytes(20000, 1);
  const Bytes down = RandomBytes(20000, 2);
  // An upload and a download at the same time, then the downloaded bytes
  // sent back on a third connection so that every byte can be compared.
  const char* script =
      "mkfifo /hold; exec 3<>/hold\n"
      "nc 10.9.9.9 5001 < /up.bin &\n"
      "nc 10.9.9.9 5002 <&3 > /down.bin\n"
      "echo \"RESULT DOWNSIZE $(wc -c < /down.bin)\"\n"
      "nc 10.9.9.9 5003 < /down.bin\n"
      "wait\n"
      "echo \"RESULT TRANSFERS DONE\"\n"
      "kill $(pidof pppd)\n"
      "sleep 3\n";

  vmlink::VmLink link(kOwn, kPeer);
  std::string error;
  ASSERT_TRUE(link.Open(WorkDir(), script, {{"up.bin", up}}, &error)) << error << "\n" << link.Vm().Console();
  std::string ifLine;
  ASSERT_TRUE(link.Vm().WaitLine("PPP0", 30, &ifLine)) << link.Vm().Console();
  EXPECT_NE(ifLine.find("inet addr:192.168.1.100"), std::string::npos) << ifLine;
  EXPECT_NE(ifLine.find("P-t-P:10.64.64.1"), std::string::npos) << ifLine;

  std::map<WORD, vmlink::Sink> finished;
  RelayTransfers(link, up, down, &finished);

  EXPECT_FALSE(g_ppp.ip_up) << "the link did not end";
  std::string sizeLine;
  EXPECT_TRUE(link.Vm().WaitLine("RESULT DOWNSIZE", 5, &sizeLine));
  EXPECT_EQ(sizeLine, "RESULT DOWNSIZE " + std::to_string(down.size()));
  EXPECT_TRUE(link.Vm().WaitLine("RESULT TRANSFERS DONE", 5, nullptr));
  EXPECT_TRUE(finished[kUpPort].received == up) << "upload: " << finished[kUpPort].received.size() << " bytes";
  EXPECT_TRUE(finished[kBackPort].received == down)
      << "download sent back: " << finished[kBackPort].received.size() << " bytes";
  EXPECT_EQ(finished[kDownPort].offered, down.size());
  // Each connection was announced with the address the guest dialled.
  ASSERT_EQ(link.Hooks().connects.size(), 3u);
  for (const Bytes& c : link.Hooks().connects) EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), (Bytes{10, 9, 9, 9}));
  // pppd saw its Terminate-Request acknowledged.
  EXPECT_TRUE(link.Vm().WaitLine("rcvd [LCP TermAck", 5, nullptr));

  if (HasFailure())
    ADD_FAILURE() << "guest console:\n" << link.Vm().Console();
  else if (getenv("PAYVM_CONSOLE"))
    fprintf(stderr, "guest console:\n%s\n", link.Vm().Console().c_str());
}

TEST(PppVmTest, LinkCheckedByLcpEchoesStaysUp) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  // pppd drops a link whose echo requests go unanswered twice in a row.
  const Bytes up = RandomBytes(3000, 3);
  const char* script =
      "sleep 6\n"
      "nc 10.9.9.9 5001 < /up.bin\n"
      "echo \"RESULT LINK $(ifconfig ppp0 >/dev/null 2>&1 && echo up || echo down)\"\n";
  vmlink::VmLink link(kOwn, kPeer);
  link.Vm().SetPppdOptions("lcp-echo-interval 1 lcp-echo-failure 2");
  std::string error;
  ASSERT_TRUE(link.Open(WorkDir(), script, {{"up.bin", up}}, &error)) << error << "\n" << link.Vm().Console();
  std::map<WORD, vmlink::Sink> finished;
  link.Relay(
      120, 1, [&](WORD, vmlink::Sink* s) { s->expect = up.size(); }, &finished);
  EXPECT_TRUE(finished[kUpPort].received == up);
  std::string result;
  EXPECT_TRUE(link.Vm().WaitLine("RESULT LINK", 30, &result));
  EXPECT_EQ(result, "RESULT LINK up");
  EXPECT_TRUE(link.Vm().WaitLine("rcvd [LCP EchoRep", 1, nullptr));
  if (HasFailure()) ADD_FAILURE() << "guest console:\n" << link.Vm().Console();
}

// A pay device whose receiver drops the control characters it asked to have
// escaped (pppd's asyncmap) still gets every byte value, both ways.
TEST(PppVmTest, PeersAsyncMapIsHonouredForEveryByteValue) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  for (const char* map : {"0x000a0000", "0xffffffff"}) {
    SCOPED_TRACE(map);
    // Every byte value, in order, then at random. (With all ones pppd names
    // no map at all: the default.)
    Bytes up(256), down(256);
    for (int i = 0; i < 256; ++i) up[size_t(i)] = down[size_t(255 - i)] = static_cast<unsigned char>(i);
    Bytes more = RandomBytes(6000, 7);
    up.insert(up.end(), more.begin(), more.end());
    more = RandomBytes(6000, 8);
    down.insert(down.end(), more.begin(), more.end());
    const char* script =
        "mkfifo /hold; exec 3<>/hold\n"
        "nc 10.9.9.9 5001 < /up.bin\n"
        "nc 10.9.9.9 5002 <&3 > /down.bin\n"
        "echo \"RESULT DOWNSIZE $(wc -c < /down.bin)\"\n"
        "nc 10.9.9.9 5003 < /down.bin\n"
        "echo \"RESULT TRANSFERS DONE\"\n"
        "kill $(pidof pppd)\n"
        "sleep 3\n";
    vmlink::VmLink link(kOwn, kPeer);
    link.Vm().SetPppdOptions(std::string("asyncmap ") + map);
    std::string error;
    ASSERT_TRUE(link.Open(WorkDir(), script, {{"up.bin", up}}, &error)) << error << "\n" << link.Vm().Console();
    std::map<WORD, vmlink::Sink> finished;
    RelayTransfers(link, up, down, &finished);
    EXPECT_TRUE(link.Vm().WaitLine("RESULT TRANSFERS DONE", 5, nullptr));
    EXPECT_TRUE(finished[kUpPort].received == up) << "upload: " << finished[kUpPort].received.size() << " bytes";
    EXPECT_TRUE(finished[kBackPort].received == down)
        << "download sent back: " << finished[kBackPort].received.size() << " bytes";
    if (HasFailure()) {
      ADD_FAILURE() << "guest console:\n" << link.Vm().Console();
      return;
    }
  }
}
