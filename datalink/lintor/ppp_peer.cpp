/*
 * Builds PPP frames from the inside out and takes received ones apart again. Options are joined
 * into control packets, or a TCP segment is wrapped in IPv4, and Frame adds the header, FCS and
 * escaping. In the other direction, Line gathers written bytes under a mutex, Take hands them to
 * Deframe, and ParseTcp reads a segment from a decoded frame. Bad checksums are reported as flags
 * rather than dropped, so a caller can examine damaged output.
 */
#include "ppp_peer.h"

#include <chrono>

#include "inet_chksum.h"
#include "ppp_fcs.h"

namespace peer {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The length byte counts the type and itself, so a four-byte value gives 6, and a value may hold
// at most 253 bytes.
Bytes Option(uint8_t type, const Bytes& value) {
  Bytes o{type, uint8_t(value.size() + 2)};
  o.insert(o.end(), value.begin(), value.end());
  return o;
}

Bytes Packet(uint8_t code, uint8_t id, const Bytes& data) {
  size_t len = data.size() + 4;
  Bytes p{code, id, uint8_t(len >> 8), uint8_t(len)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

Bytes Frame(uint16_t protocol, const Bytes& info, const FrameOpts& o) {
  Bytes body;
  if (!o.acfc) body = {0xFF, 0x03};
  // Only protocols with a zero high byte can be shortened: 0x0021 becomes 21, while 0xC021 keeps
  // both bytes.
  if (o.pfc && protocol < 0x100)
    body.push_back(uint8_t(protocol));
  else {
    body.push_back(uint8_t(protocol >> 8));
    body.push_back(uint8_t(protocol));
  }
  body.insert(body.end(), info.begin(), info.end());
  // The FCS covers the bytes before escaping and is sent complemented, low byte first.
  uint16_t fcs = ~ppp_fcs16(PPP_INITFCS, body.data(), body.size());
  body.push_back(uint8_t(fcs));
  body.push_back(uint8_t(fcs >> 8));
  Bytes out;
  if (o.leadingFlag) out.push_back(0x7E);
  for (uint8_t b : body) {
    // The FCS bytes pass through here too, since they can take any value. The test for b < 32 also
    // keeps the shift within the 32-bit map. A 7E in the data becomes 7D 5E.
    if (b == 0x7E || b == 0x7D || (b < 32 && (o.accm >> b) & 1)) {
      out.push_back(0x7D);
      out.push_back(b ^ 0x20);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x7E);
  return out;
}

Bytes TcpPacket(const TcpSeg& s) {
  // Options are padded to a multiple of four, as the header length is counted in words: 5 bytes
  // take 8, which makes thl 28.
  size_t optLen = (s.options.size() + 3) / 4 * 4;
  size_t thl = 20 + optLen;
  size_t total = 20 + thl + s.data.size();
  // The zero fill supplies the option padding and leaves both checksum fields at zero, as they
  // must be while the sums are taken.
  Bytes p(total, 0);
  p[0] = 0x45;
  p[2] = uint8_t(total >> 8);
  p[3] = uint8_t(total);
  p[5] = 7;
  p[8] = s.ttl;
  p[9] = 6;
  std::copy(s.src.b, s.src.b + 4, p.begin() + 12);
  std::copy(s.dst.b, s.dst.b + 4, p.begin() + 16);
  uint16_t ck = inet_fold(inet_checksum(0, p.data(), 20));
  p[10] = uint8_t(ck >> 8);
  p[11] = uint8_t(ck);
  uint8_t* t = p.data() + 20;
  t[0] = uint8_t(s.sport >> 8);
  t[1] = uint8_t(s.sport);
  t[2] = uint8_t(s.dport >> 8);
  t[3] = uint8_t(s.dport);
  Bytes sq = Be32(s.seq), ak = Be32(s.ack);
  std::copy(sq.begin(), sq.end(), t + 4);
  std::copy(ak.begin(), ak.end(), t + 8);
  t[12] = uint8_t((thl / 4) << 4);
  t[13] = s.flags;
  t[14] = uint8_t(s.wnd >> 8);
  t[15] = uint8_t(s.wnd);
  std::copy(s.options.begin(), s.options.end(), t + 20);
  std::copy(s.data.begin(), s.data.end(), t + thl);
  // Taken last, when ports, numbers, options and data are in place, because the sum covers all of
  // them and the pseudo-header.
  DWORD sum = inet_pseudo_sum(s.src.b, s.dst.b, 6, uint16_t(thl + s.data.size()));
  ck = inet_fold(inet_checksum(sum, t, thl + s.data.size()));
  t[16] = uint8_t(ck >> 8);
  t[17] = uint8_t(ck);
  return p;
}

// A flag closes the frame gathered so far, and flags in a row yield no empty frames. Bytes after
// the last flag are not returned. The raw field keeps the escaped form, so a test can see which
// characters were escaped.
std::vector<RxFrame> Deframe(const Bytes& stream) {
  std::vector<RxFrame> frames;
  Bytes cur, raw;
  bool esc = false;
  for (uint8_t b : stream) {
    if (b == 0x7E) {
      if (!cur.empty()) {
        RxFrame f;
        f.raw = raw;
        // Running the FCS over the data and its own two check bytes gives a fixed value when the
        // frame is intact.
        f.fcsGood = cur.size() >= 4 && ppp_fcs16(PPP_INITFCS, cur.data(), cur.size()) == PPP_GOODFCS;
        Bytes body(cur.begin(), cur.end() - (cur.size() >= 2 ? 2 : 0));
        size_t i = 0;
        if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0x03) {
          f.fullHeader = true;
          i = 2;
        }
        if (i < body.size()) {
          // An odd first byte is a complete one-byte protocol: 21 stands alone, while the even C0
          // needs the next byte.
          if (body[i] & 1) {
            f.protocol = body[i];
            i += 1;
          } else if (i + 1 < body.size()) {
            f.protocol = uint16_t(body[i] << 8 | body[i + 1]);
            i += 2;
          }
        }
        f.info.assign(body.begin() + std::min(i, body.size()), body.end());
        frames.push_back(f);
      }
      cur.clear();
      raw.clear();
      // An escape just before a flag must not alter the first byte of the next frame.
      esc = false;
      continue;
    }
    raw.push_back(b);
    if (b == 0x7D) {
      esc = true;
      continue;
    }
    cur.push_back(esc ? b ^ 0x20 : b);
    esc = false;
  }
  return frames;
}

// Returns false for anything but TCP over IPv4. A true result says nothing about the checksums,
// which have their own fields.
bool ParseTcp(const RxFrame& f, ParsedSeg* o) {
  const Bytes& p = f.info;
  if (f.protocol != 0x21 || p.size() < 40) return false;
  size_t ihl = (p[0] & 15) * 4u;
  size_t total = size_t(p[2] << 8 | p[3]);
  if (total > p.size() || ihl < 20 || p[9] != 6) return false;
  // Summed with its checksum included, an intact header folds to zero.
  o->ipChecksumGood = inet_fold(inet_checksum(0, p.data(), ihl)) == 0;
  o->ipId = uint16_t(p[4] << 8 | p[5]);
  std::copy(p.begin() + 12, p.begin() + 16, o->src.b);
  std::copy(p.begin() + 16, p.begin() + 20, o->dst.b);
  const uint8_t* t = p.data() + ihl;
  size_t tlen = total - ihl;
  o->sport = uint16_t(t[0] << 8 | t[1]);
  o->dport = uint16_t(t[2] << 8 | t[3]);
  o->seq = uint32_t(t[4]) << 24 | t[5] << 16 | t[6] << 8 | t[7];
  o->ack = uint32_t(t[8]) << 24 | t[9] << 16 | t[10] << 8 | t[11];
  size_t thl = (t[12] >> 4) * 4u;
  o->flags = t[13];
  o->wnd = uint16_t(t[14] << 8 | t[15]);
  o->mss = 0;
  // The MSS is found only as the first option: 02 04 05 B4 gives 1460.
  if (thl >= 24 && t[20] == 2 && t[21] == 4) o->mss = uint16_t(t[22] << 8 | t[23]);
  DWORD sum = inet_pseudo_sum(o->src.b, o->dst.b, 6, uint16_t(tlen));
  o->tcpChecksumGood = inet_fold(inet_checksum(sum, t, tlen)) == 0;
  o->data.assign(t + thl, t + tlen);
  return true;
}

BOOL Line::Write(const BYTE* data, DWORD count) {
  {
    std::lock_guard<std::mutex> g(mu_);
    buf_.insert(buf_.end(), data, data + count);
  }
  // Notified after the lock is released, so the woken waiter does not block on the mutex at once.
  cv_.notify_all();
  return TRUE;
}

std::vector<RxFrame> Line::Take() {
  // Inside Line the member function Bytes hides the type, hence the qualified name.
  peer::Bytes b;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The swap keeps the lock short and decoding runs outside it. An unfinished frame is taken as
    // well and lost in Deframe, so wait for a frame first.
    b.swap(buf_);
  }
  return Deframe(b);
}

bool Line::WaitFrame(int ms) {
  std::unique_lock<std::mutex> g(mu_);
  // Bytes already waiting that end in a flag satisfy this at once; a timeout returns false.
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return !buf_.empty() && buf_.back() == 0x7E; });
}

size_t Line::Bytes() const {
  std::lock_guard<std::mutex> g(mu_);
  return buf_.size();
}

}  // namespace peer
