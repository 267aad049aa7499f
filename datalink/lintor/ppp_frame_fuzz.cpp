// Fuzz target: well-framed PPP frames (good FCS, escaping as negotiated)
// whose contents are arbitrary, so that LCP, IPCP, IPv4 and TCP see every
// input rather than the FCS check dropping nearly all of them. IPv4 header
// and TCP checksums are made good too.
//   byte 0   bit 0: IP already up
//   then records: protocol choice (1 byte), length (1 byte), that many bytes
#include <cstdint>
#include <vector>

#include "inet_chksum.h"
#include "ppp_fcs.h"
#include "ppp_fuzz_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, WORD v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Makes the IPv4 header checksum, and the TCP checksum of a segment the
// header describes, correct.
void FixIp(Bytes& p) {
  if (p.size() < 20 || (p[0] >> 4) != 4) return;
  size_t hlen = (p[0] & 15) * 4u;
  if (hlen < 20 || hlen > p.size()) return;
  Put16(p, 10, 0);
  Put16(p, 10, inet_fold(inet_checksum(0, p.data(), hlen)));
  size_t total = static_cast<size_t>(p[2]) << 8 | p[3];
  if (p[9] != 6 || total > p.size() || total < hlen + 20) return;
  WORD segment = static_cast<WORD>(total - hlen);
  Put16(p, hlen + 16, 0);
  DWORD sum = inet_pseudo_sum(&p[12], &p[16], 6, segment);
  Put16(p, hlen + 16, inet_fold(inet_checksum(sum, &p[hlen], segment)));
}

// One HDLC-like frame: flag, FF 03, protocol, info, FCS, flag; every control
// character and flag or escape byte escaped.
Bytes Frame(WORD protocol, const Bytes& info) {
  Bytes raw = {0xFF, 0x03, static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
  raw.insert(raw.end(), info.begin(), info.end());
  WORD fcs = ppp_fcs16(PPP_INITFCS, raw.data(), raw.size()) ^ 0xFFFF;
  raw.push_back(static_cast<uint8_t>(fcs));
  raw.push_back(static_cast<uint8_t>(fcs >> 8));
  Bytes out = {PPP_FLAG};
  for (uint8_t b : raw) {
    if (b < 0x20 || b == PPP_FLAG || b == PPP_ESCAPE) {
      out.push_back(PPP_ESCAPE);
      out.push_back(b ^ PPP_TRANS);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(PPP_FLAG);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WORD kProtocols[] = {PPP_LCP, PPP_IPCP, PPP_IP, PPP_IP, PPP_IP, PPP_CCP, 0xC023, 0x002D, 0x0057};
  if (size < 1) return 0;
  pppfuzz::Start(data[0] & 1);
  size_t at = 1;
  while (at + 2 <= size) {
    WORD protocol = kProtocols[data[at] % (sizeof kProtocols / sizeof kProtocols[0])];
    size_t n = data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    Bytes info(data + at, data + at + n);
    at += n;
    if (protocol == PPP_IP) FixIp(info);
    Bytes frame = Frame(protocol, info);
    ppp_rx_put(frame.data(), (DWORD)frame.size());
    pppfuzz::Run();
  }
  pppfuzz::Stop();
  return 0;
}
