/*
 * Takes stream units one at a time and turns them into records for a sink. HandleUnit checks the
 * unit's header, then passes the payload on unchanged, converts it, or adds it to the collector
 * for its type. Between calls the collectors hold the records in the making, while the converter
 * starts afresh in its own buffer. Collected and converted records are sent straight from those
 * buffers, so a sink has to finish with the bytes before the next unit comes.
 */
#include "tpeg_collect.h"

#include <cstdint>
#include <cstring>

#include "nxlib_trace.h"

namespace {

// header is where the data of a follow-up fragment starts; threshold counts items, not bytes.
struct CollectedType {
  int type;
  int header;
  int threshold;
  uint32_t dwData;
};
// Row i belongs to collectors_[i], so the row order fixes which buffer a type gets. Types 21 to 24
// share a dwData but are still collected apart.
const CollectedType kCollected[TPEG_COLLECTORS] = {
    {1, 14, 8000, TPEG_DATA_T1},   {2, 14, 8000, TPEG_DATA_T2},   {3, 14, 5000, TPEG_DATA_T3},
    {4, 14, 3000, TPEG_DATA_T4},   {21, 10, 1000, TPEG_DATA_T2X}, {22, 10, 1000, TPEG_DATA_T2X},
    {23, 10, 1000, TPEG_DATA_T2X}, {24, 10, 1000, TPEG_DATA_T2X}, {41, 10, 10, TPEG_DATA_T41},
};

int32_t I32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
void PutI32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }
void PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

}  // namespace

TpegCollectors::TpegCollectors()
    : table_(new uint8_t[TPEG_BUFFER_SIZE]), storage_(new uint8_t[(size_t)TPEG_COLLECTORS * TPEG_BUFFER_SIZE]) {
  for (int i = 0; i < TPEG_COLLECTORS; i++) collectors_[i] = {storage_.get() + (size_t)i * TPEG_BUFFER_SIZE, 0, 0};
}

TpegCollectors::~TpegCollectors() = default;

TpegCollector* TpegCollectors::Find(int type, int* header, int* threshold, uint32_t* dwData) {
  for (int i = 0; i < TPEG_COLLECTORS; i++) {
    if (kCollected[i].type != type) continue;
    if (header) *header = kCollected[i].header;
    if (threshold) *threshold = kCollected[i].threshold;
    if (dwData) *dwData = kCollected[i].dwData;
    return &collectors_[i];
  }
  return nullptr;
}

const TpegCollector* TpegCollectors::Collector(int type) const {
  return const_cast<TpegCollectors*>(this)->Find(type, nullptr, nullptr, nullptr);
}

// Needs two free bytes past length, which the size checks in ReassembleAndSend keep available. The
// collector is emptied before the send, so a record the sink refuses is not kept for another try.
int TpegCollectors::Flush(TpegCollector* c, uint32_t dwData, const TpegSink& send) {
  // The first fragment's header describes the whole record.
  PutI32(c->buffer + 4, c->length - 8);
  PutU16(c->buffer + 8, (uint16_t)c->items);
  c->buffer[c->length] = 0;
  c->buffer[c->length + 1] = 0;
  int32_t length = c->length + 2;
  c->items = 0;
  c->length = 0;
  send(dwData, c->buffer, (uint32_t)length);
  return 1;
}

// The first fragment is stored with its header; later ones add just the bytes after theirs. The
// result can be 2, when a full collector is flushed and the new fragment passes the threshold by
// itself.
int TpegCollectors::ReassembleAndSend(int type, const uint8_t* payload, uint32_t length, const TpegSink& send) {
  int h = 0, threshold = 0;
  uint32_t dwData = 0;
  TpegCollector* c = Find(type, &h, &threshold, &dwData);
  if (!c) return 0;
  if (length < (uint32_t)h) {
    nxlib_Trace("NxLib> TPEG: type %d payload of %u bytes dropped", type, length);
    return 0;
  }
  const uint16_t items = U16(payload + 8);
  int sent = 0;
  // The length field counts from offset 8, so with a 14-byte header a value of 22 means 22 - 6 =
  // 16 data bytes.
  if (c->items != 0) {
    // The declared length is broadcast bytes: computed wide, then checked.
    const int64_t declared = (int64_t)I32(payload + 4) - (h - 8);
    if (declared < 0 || declared > (int64_t)(length - (uint32_t)h)) {
      nxlib_Trace("NxLib> TPEG: type %d fragment length %lld malformed, dropped", type, (long long)declared);
      return 0;
    }
    const int32_t n = (int32_t)declared;
    // A fragment that would overflow the buffer or the item count ends the
    // record held so far; the fragment then starts a new one.
    if (c->length + n + 2 > TPEG_BUFFER_SIZE || c->items + items > 0xFFFF) {
      nxlib_Trace("NxLib> TPEG: type %d collector full, flushed", type);
      // Flush sets items to 0, which leads the fragment into the block below.
      sent += Flush(c, dwData, send);
    } else {
      memcpy(c->buffer + c->length, payload + h, (size_t)n);
      c->length += n;
      c->items += items;
    }
  }
  if (c->items == 0) {
    // The last two bytes are left out here; Flush puts two zeros in their place at the record's
    // end.
    int32_t n = (int32_t)length - 2;
    if (n + 2 > TPEG_BUFFER_SIZE) {
      nxlib_Trace("NxLib> TPEG: type %d payload of %u bytes too large, dropped", type, length);
      return sent;
    }
    memcpy(c->buffer, payload, (size_t)n);
    c->length = n;
    c->items = items;
    if (items == 0) {
      // Nothing counted: keep nothing, as an empty collector.
      c->length = 0;
      return sent;
    }
  }
  // Exactly the threshold is not enough: type 21 goes out at 1001 items, not at 1000.
  if (c->items > threshold) sent += Flush(c, dwData, send);
  return sent;
}

// r marks the current group, q the read position inside it and w the write position. The send
// comes after the last group, so a failure halfway sends nothing.
int TpegCollectors::ConvertType33(const uint8_t* p, uint32_t len, const TpegSink& send) {
  uint8_t* o = table_.get();
  const uint32_t cap = TPEG_BUFFER_SIZE;
  auto fail = [&](const char* what) {
    nxlib_Trace("NxLib> TPEG: type 33 %s, dropped", what);
    return 0;
  };
  if (len < 10) return fail("too short");
  const uint16_t groups = U16(p + 8);
  memset(o, 0, 12);
  o[0] = p[2];
  PutI32(o + 4, groups);
  uint32_t w = 12;
  uint32_t r = 10;
  for (uint32_t g = 0; g < groups; g++) {
    if ((uint64_t)r + 11 > len) return fail("group header beyond payload");
    const int32_t id = I32(p + r);
    const uint32_t k = p[r + 10];
    uint32_t q = r + 11;
    for (uint32_t i = 0; i < k; i++) {
      if ((uint64_t)q + 4 > len) return fail("item beyond payload");
      const uint8_t a = p[q];
      const uint8_t b = p[q + 1];
      const uint32_t l = U16(p + q + 2);
      if ((uint64_t)q + 4 + l > len) return fail("item data beyond payload");
      if (a == 0 && b == 7) {
        if (w + 8 > cap) return fail("table full");
        char text[20];
        uint32_t t = l < 19 ? l : 19;
        memcpy(text, p + q + 4, t);
        text[t] = 0;
        int64_t v = 0;
        const char* s = text;
        while (*s == ' ') s++;
        bool neg = *s == '-';
        if (*s == '-' || *s == '+') s++;
        for (; *s >= '0' && *s <= '9'; s++) {
          // Tested before multiplying, so that v * 10 + 9 still fits in 64 bits.
          if (v > (INT64_MAX - 9) / 10) return fail("number out of range");
          v = v * 10 + (*s - '0');
        }
        // Keeps the low 32 bits: 4294967297 becomes 1.
        PutI32(o + w, (int32_t)(uint32_t)(uint64_t)(neg ? -v : v));
        PutI32(o + w + 4, id);
        w += 8;
      }
      q += 4 + l;
    }
    if ((uint64_t)q + 1 > len) return fail("entry count beyond payload");
    const uint32_t e = p[q];
    q++;
    if (w + 1 > cap) return fail("table full");
    o[w++] = (uint8_t)e;
    for (uint32_t i = 0; i < e; i++) {
      if ((uint64_t)q + 5 > len) return fail("entry beyond payload");
      if (w + 3 > cap) return fail("table full");
      uint8_t kind = p[q];
      const int32_t value = I32(p + q + 1);
      if (kind == 0)
        kind = 1;
      else if (kind == 1)
        kind = 2;
      else if (kind == 2)
        kind = 129;
      o[w] = kind;
      PutU16(o + w + 1, (uint16_t)value);
      w += 3;
      q += 5;
    }
    // After the last group r may pass len; the check at the top of the loop matters only if
    // another group follows.
    r = q + 8;
  }
  // Counts from offset 8, this field included: a 34-byte table stores 26.
  PutI32(o + 8, (int32_t)(w - 8));
  send(TPEG_DATA_T33, o, w);
  return 1;
}

int TpegCollectors::HandleUnit(const uint8_t* unit, uint32_t unitLength, const TpegSink& send) {
  if (unitLength < TPEG_UNIT_HEADER) {
    nxlib_Trace("NxLib> TPEG: unit of %u bytes dropped", unitLength);
    return 0;
  }
  const int32_t type = I32(unit);
  const int32_t length = I32(unit + 12);
  if (type == 0) {
    nxlib_Trace("NxLib> TPEG: ...invalid");
    return 0;
  }
  if (type == 100) {
    nxlib_Trace("NxLib> TPEG: ...EWS");
    return 0;
  }
  if (length == 0) return 0;
  // The subtraction cannot wrap, as units shorter than the header have returned above.
  if (length < 0 || (uint32_t)length > unitLength - TPEG_UNIT_HEADER) {
    nxlib_Trace("NxLib> TPEG: type %d payload length %d beyond unit of %u, dropped", type, length, unitLength);
    return 0;
  }
  const uint8_t* payload = unit + TPEG_UNIT_HEADER;
  switch (type) {
    case 11:
      return send(TPEG_DATA_T11, payload, (uint32_t)length) ? 1 : 0;
    case 31:
      if (length > 18 && payload[18] == 1) return 0;
      return send(TPEG_DATA_T31, payload, (uint32_t)length) ? 1 : 0;
    case 32:
      return send(TPEG_DATA_T32, payload, (uint32_t)length) ? 1 : 0;
    case 33:
      return ConvertType33(payload, (uint32_t)length, send);
    default:
      return ReassembleAndSend(type, payload, (uint32_t)length, send);
  }
}
