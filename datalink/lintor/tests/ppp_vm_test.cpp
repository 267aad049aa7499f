// Interop with a real pay-device stack: pppd and Linux TCP/IP in a virtual
// machine on a pty. Lintor's PPP negotiates with pppd, then the guest opens
// TCP connections to Lintor's TCP and moves data both ways to a test sink
// behind the relay hooks; every byte is compared.
#include <gtest/gtest.h>
#include <windows.h>
#include <pl_platform.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>

#include "ip.h"
#include "lintor_net_io.h"
#include "pay_vm.h"
#include "ppp_frame.h"
#include "ppp_fsm.h"
#include "tcp.h"

namespace {

using Bytes = std::vector<unsigned char>;

// if_set_address is given both, and the guest's interface line must later show kPeer as its own
// address and kOwn as the far end.
constexpr BYTE kOwn[4] = {10, 64, 64, 1};
constexpr BYTE kPeer[4] = {192, 168, 1, 100};
// The guest script spells out the same numbers: it uploads on 5001, downloads on 5002 and sends
// the downloaded copy back on 5003.
constexpr WORD kUpPort = 5001, kDownPort = 5002, kBackPort = 5003;

// A fixed seed gives the same bytes on each run, so a failed comparison can be repeated.
Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

class VmLine : public PppSerialWriter {
 public:
  explicit VmLine(payvm::PayVm* vm) : vm_(vm) {}
  BOOL Write(const BYTE* data, DWORD count) override { return vm_->Write(data, count) ? TRUE : FALSE; }

 private:
  payvm::PayVm* vm_;
};

class RecordingHooks : public TcpRelayHooks {
 public:
  void NotifySyn(int slot) override { syns.push_back(slot); }
  void NotifyConnect(const BYTE addr[4], WORD port) override {
    // The port goes last, high byte first: 5001 is stored as 0x13, 0x89.
    connects.push_back({addr[0], addr[1], addr[2], addr[3], BYTE(port >> 8), BYTE(port)});
  }
  void NotifyFin(WORD port) override { fins.push_back(port); }
  std::vector<int> syns;
  std::vector<Bytes> connects;
  std::vector<WORD> fins;
};

// The modem-style front end the guest's chat script dials through.
class FrontEnd {
 public:
  explicit FrontEnd(payvm::PayVm* vm) : vm_(vm) {}
  void OnSerial(const unsigned char* p, size_t n) {
    if (dataMode_) {
      ppp_rx_put(p, DWORD(n));
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != '\r' && p[i] != '\n') {
        line_ += char(p[i]);
        continue;
      }
      if (line_.rfind("ATDT1501", 0) == 0) {
        // The mode changes under the mutex so that WaitConnect cannot miss the notification
        // between its test and its sleep. It changes before CONNECT goes out so that the guest's
        // first PPP bytes are not taken for a command line.
        std::lock_guard<std::mutex> g(mu_);
        dataMode_ = true;
        Answer("\r\nCONNECT\r\n");
        cv_.notify_all();
        return;
      }
      // The empty line between a CR and an LF matches neither prefix and gets no answer.
      if (line_.rfind("AT", 0) == 0) Answer("\r\nOK\r\n");
      line_.clear();
    }
  }
  bool WaitConnect(int seconds) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(seconds), [&] { return dataMode_.load(); });
  }

 private:
  void Answer(const char* s) { vm_->Write(reinterpret_cast<const unsigned char*>(s), strlen(s)); }
  payvm::PayVm* vm_;
  std::string line_;
  std::atomic<bool> dataMode_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

// The test sink behind the relay hooks: what the relay loop of the program
// does, with a byte store per connection instead of the socket.
struct Sink {
  WORD port = 0;
  Bytes received;
  size_t expect = 0;         // close once this much has arrived (uploads)
  const Bytes* source = nullptr;  // sent down the connection (downloads)
  bool started = false, closing = false, done = false;
};

void Serve(int slot, std::map<int, Sink>& sinks) {
  TcpConn& t = g_tcp[slot];
  Sink& s = sinks[slot];
  if (t.state == TCP_ESTABLISHED && !s.closing) {
    if (s.source && !s.started) {
      // The whole source is handed over in one call, so its size must fit a WORD: 20000 does,
      // while anything above 65535 would be truncated by the cast.
      tcp_set_send_data(slot, s.source->data(), WORD(s.source->size()));
      s.started = true;
    }
    bool sentAll = s.source && s.started && t.send_len == 0 && t.unacked == 0;
    // An expect of 0 turns this test off, so a connection on a port the loop does not know is not
    // closed from here.
    bool gotAll = !s.source && s.expect && s.received.size() >= s.expect;
    if (sentAll || gotAll) {
      tcp_close(slot);
      s.closing = true;
    }
  }
  // Runs whatever the state, also right after data was loaded or tcp_close was called above.
  tcp_send(slot);
}

}  // namespace

TEST(PppVmTest, PppdNegotiatesAndTcpMovesEveryByteBothWays) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  const Bytes up = RandomBytes(20000, 1);
  const Bytes down = RandomBytes(20000, 2);
  // Descriptor 3 holds the fifo open for reading and writing, so the downloading nc sees no end of
  // input and does not finish its side early. The upload runs in the background beside the
  // download; the third transfer needs the complete /down.bin and so starts after the second nc
  // has exited. Killing pppd is what ends the relay loop below.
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
  std::string work = std::string(getenv("TERMINAL_ROOT") ? getenv("TERMINAL_ROOT") : ".") + "/payvm";
  std::system(("mkdir -p '" + work + "'").c_str());

  payvm::PayVm vm;
  std::string error;
  ASSERT_TRUE(vm.Build(work, script, {{"up.bin", up}}, &error)) << error;

  HANDLE rxEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  VmLine line(&vm);
  RecordingHooks hooks;
  // The stack needs its writer, hooks and event before tcpip_init and the interface calls, and all
  // three must outlive its use of them.
  lintor_net_setup(&line, &hooks, rxEvent);
  ASSERT_EQ(tcpip_init(), 1);
  if_set_address(0, kOwn, kPeer);
  if_up(0);

  FrontEnd front(&vm);
  ASSERT_TRUE(vm.Start([&](const unsigned char* p, size_t n) { front.OnSerial(p, n); }, &error)) << error;
  // ppp_open has to wait for the dial: until then OnSerial treats guest bytes as modem commands
  // and PPP receives none.
  ASSERT_TRUE(front.WaitConnect(90)) << vm.Console();

  ASSERT_TRUE(ppp_open(FALSE)) << vm.Console();
  std::string ifLine;
  ASSERT_TRUE(vm.WaitLine("PPP0", 30, &ifLine)) << vm.Console();
  EXPECT_NE(ifLine.find("inet addr:192.168.1.100"), std::string::npos) << ifLine;
  EXPECT_NE(ifLine.find("P-t-P:10.64.64.1"), std::string::npos) << ifLine;

  std::map<int, Sink> sinks;
  std::map<WORD, Bytes> finished;  // by port
  DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick counter wraps. The limit of 180 seconds is a
  // fallback; the normal way out is the link going down.
  while (GetTickCount() - start < 180000) {
    int r = ip_next_pkt();
    if (!g_ppp.ip_up) break;  // the guest ended the link
    if (r & IPF_TCP) {
      int slot = -1;
      int res = tcp_recv(&slot);
      if (slot < 0) continue;
      Sink& s = sinks[slot];
      // A new map entry has port 0, so it differs from the connection's port and is set up here. A
      // slot taken over by a connection on another port is reset the same way, which keeps old
      // bytes out of the new sink.
      if (s.port != g_tcp[slot].local_port) {
        s = Sink{};
        s.port = g_tcp[slot].local_port;
        if (s.port == kUpPort) s.expect = up.size();
        if (s.port == kBackPort) s.expect = down.size();
        if (s.port == kDownPort) s.source = &down;
      }
      if (res > 0) s.received.insert(s.received.end(), g_tcp_rxbuf, g_tcp_rxbuf + res);
      // Tested after the append, so data that came with the closing segment is still counted. The
      // erase ends the life of s, hence the continue before Serve.
      if (g_tcp[slot].state == TCP_CLOSED) {
        finished[s.port] = s.received;
        tcp_release_abort(slot);
        sinks.erase(slot);
        continue;
      }
      Serve(slot, sinks);
    } else {
      for (int i = 0; i < TCP_MAX_CONN; ++i)
        if (g_tcp[i].in_use && sinks.count(i)) Serve(i, sinks);
      // The 20 ms cap brings the loop back to tcp_send for each open connection even while the
      // line is silent.
      if (!ppp_rx_has_data()) WaitForSingleObject(rxEvent, 20);
    }
  }
  // Tells a link ended by the guest from a loop that ran out of time.
  EXPECT_FALSE(g_ppp.ip_up) << "the link did not end";
  std::string sizeLine;
  EXPECT_TRUE(vm.WaitLine("RESULT DOWNSIZE", 5, &sizeLine));
  EXPECT_EQ(sizeLine, "RESULT DOWNSIZE " + std::to_string(down.size()));
  EXPECT_TRUE(vm.WaitLine("RESULT TRANSFERS DONE", 5, nullptr));
  EXPECT_TRUE(finished[kUpPort] == up) << "upload: " << finished[kUpPort].size() << " bytes";
  // These bytes crossed the link twice, out on 5002 and back on 5003, so a match vouches for the
  // guest's copy of the download too.
  EXPECT_TRUE(finished[kBackPort] == down) << "download sent back: " << finished[kBackPort].size() << " bytes";
  EXPECT_TRUE(finished.count(kDownPort));
  // Each connection was announced with the address the guest dialled.
  ASSERT_EQ(hooks.connects.size(), 3u);
  for (const Bytes& c : hooks.connects) EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), (Bytes{10, 9, 9, 9}));
  // pppd saw its Terminate-Request acknowledged.
  EXPECT_TRUE(vm.WaitLine("rcvd [LCP TermAck", 5, nullptr));

  if (HasFailure())
    ADD_FAILURE() << "guest console:\n" << vm.Console();
  else if (getenv("PAYVM_CONSOLE"))
    fprintf(stderr, "guest console:\n%s\n", vm.Console().c_str());
  // The machine stops first because its serial callback feeds the stack, which still refers to the
  // hooks, the writer and the event.
  vm.Stop();
  lintor_net_setup(nullptr, nullptr, nullptr);
  CloseHandle(rxEvent);
}
