// A scripted PPP peer for tests: builds the frames a pay device would send
// (or malformed ones), and reads back what Lintor wrote to the line.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lintor_net_io.h"

namespace peer {

using Bytes = std::vector<uint8_t>;

struct FrameOpts {
  bool leadingFlag = true;
  bool acfc = false;           // leave out FF 03
  bool pfc = false;            // one-byte protocol where possible
  uint32_t accm = 0xFFFFFFFF;  // control characters to escape
};

// A whole HDLC-like frame: flags, address/control, protocol, info, FCS.
Bytes Frame(uint16_t protocol, const Bytes& info, const FrameOpts& o = {});
// A control packet (LCP, IPCP): code, id, length, data.
Bytes Packet(uint8_t code, uint8_t id, const Bytes& data);
Bytes Option(uint8_t type, const Bytes& value);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Be32(uint32_t v);

struct IpAddr {
  uint8_t b[4];
};
struct TcpSeg {
  IpAddr src{{192, 168, 1, 100}}, dst{{10, 1, 2, 3}};
  uint16_t sport = 40000, dport = 80;
  uint32_t seq = 0, ack = 0;
  uint8_t flags = 0;
  uint16_t wnd = 8192;
  Bytes options;
  Bytes data;
  uint8_t ttl = 64;
};
// A whole IPv4 packet carrying the segment, checksums filled in.
Bytes TcpPacket(const TcpSeg& s);

// A frame as Lintor wrote it, decoded.
struct RxFrame {
  uint16_t protocol = 0;
  bool fullHeader = false;  // carried FF 03
  Bytes info;
  bool fcsGood = false;
  Bytes raw;
};
struct ParsedSeg {
  IpAddr src, dst;
  uint16_t ipId = 0;
  bool ipChecksumGood = false;
  uint16_t sport = 0, dport = 0;
  uint32_t seq = 0, ack = 0;
  uint8_t flags = 0;
  uint16_t wnd = 0;
  uint16_t mss = 0;  // 0: no MSS option
  bool tcpChecksumGood = false;
  Bytes data;
};
bool ParseTcp(const RxFrame& f, ParsedSeg* out);

// Splits a byte stream into frames (unescaped, FCS checked).
std::vector<RxFrame> Deframe(const Bytes& stream);

// The line Lintor writes to: collects bytes and wakes a waiting test.
class Line : public PppSerialWriter {
 public:
  BOOL Write(const BYTE* data, DWORD count) override;
  // Frames written since the last Take.
  std::vector<RxFrame> Take();
  // Waits (real time, at most ms) until a frame has been written.
  bool WaitFrame(int ms);
  size_t Bytes() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  peer::Bytes buf_;
};

// Relay hooks that record what TCP told them.
class Hooks : public TcpRelayHooks {
 public:
  void NotifySyn(int slot) override { syns.push_back(slot); }
  void NotifyConnect(const BYTE addr[4], WORD port) override {
    connects.push_back({{{addr[0], addr[1], addr[2], addr[3]}}, port});
  }
  void NotifyFin(WORD port) override { fins.push_back(port); }
  void InterfaceClosed() override { ++closed; }
  struct Connect {
    IpAddr addr;
    WORD port;
  };
  std::vector<int> syns;
  std::vector<Connect> connects;
  std::vector<WORD> fins;
  int closed = 0;
};

}  // namespace peer
