#include "tpeg_collect.h"

#include "nxlib_trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Record {
  uint32_t dwData;
  Bytes data;
};

class Tpeg : public ::testing::Test {
 protected:
  TpegCollectors c;
  std::vector<Record> sent;
  TpegSink sink = [this](uint32_t dw, const uint8_t* d, uint32_t n) {
    sent.push_back({dw, Bytes(d, d + n)});
    return true;
  };
  int Unit(int32_t type, const Bytes& payload, int32_t declared = INT32_MIN, size_t extra = 0) {
    Bytes u(16 + payload.size() + extra, 0xEE);
    int32_t len = declared != INT32_MIN ? declared : (int32_t)payload.size();
    memcpy(&u[0], &type, 4);
    memcpy(&u[12], &len, 4);
    if (!payload.empty()) memcpy(&u[16], payload.data(), payload.size());
    return c.HandleUnit(u.data(), (uint32_t)u.size(), sink);
  }
};

void Put32(Bytes& b, size_t at, int32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  memcpy(&b[at], &v, 4);
}
void Put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  memcpy(&b[at], &v, 2);
}
int32_t Get32(const Bytes& b, size_t at) {
  int32_t v;
  memcpy(&v, &b[at], 4);
  return v;
}

// A collected-type payload: header, item count, data bytes and a 2-byte tail.
Bytes Payload(int header, uint16_t items, size_t dataBytes, uint8_t fill) {
  Bytes p(header + dataBytes + 2, fill);
  Put32(p, 4, (int32_t)(header - 8 + dataBytes));
  Put16(p, 8, items);
  p[p.size() - 2] = 0xC1;
  p[p.size() - 1] = 0xC2;
  return p;
}

TEST_F(Tpeg, LargeFirstFragmentIsSentAtOnceWithItsHeaderRewritten) {
  Bytes p = Payload(14, 8001, 16, 0xAB);
  ASSERT_EQ(Unit(1, p), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dwData, TPEG_DATA_T1);
  Bytes expect(p.begin(), p.end() - 2);
  Put32(expect, 4, (int32_t)expect.size() - 8);
  expect.push_back(0);
  expect.push_back(0);
  EXPECT_EQ(sent[0].data, expect);
}

TEST_F(Tpeg, FragmentsOfOneTypeAreJoinedOthersKeptApart) {
  Bytes first = Payload(10, 600, 8, 0x11);
  Bytes other = Payload(10, 600, 4, 0x22);
  Bytes second = Payload(10, 600, 6, 0x33);
  EXPECT_EQ(Unit(21, first), 0);
  EXPECT_EQ(Unit(22, other), 0);
  EXPECT_EQ(Unit(21, second), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dwData, TPEG_DATA_T2X);
  Bytes expect(first.begin(), first.end() - 2);
  expect.insert(expect.end(), second.begin() + 10, second.end() - 2);
  Put32(expect, 4, (int32_t)expect.size() - 8);
  Put16(expect, 8, 1200);
  expect.push_back(0);
  expect.push_back(0);
  EXPECT_EQ(sent[0].data, expect);
  EXPECT_EQ(c.Collector(21)->items, 0);
  EXPECT_EQ(c.Collector(22)->items, 600);
}

TEST_F(Tpeg, PassedOnTypesAndTheType31Flag) {
  Bytes p(20, 0x42);
  p[18] = 1;
  EXPECT_EQ(Unit(31, p), 0);
  p[18] = 0;
  EXPECT_EQ(Unit(31, p), 1);
  EXPECT_EQ(Unit(11, p), 1);
  EXPECT_EQ(Unit(32, p), 1);
  EXPECT_EQ(Unit(31, Bytes(10, 1)), 1);  // too short for the flag: sent as received
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].dwData, TPEG_DATA_T31);
  EXPECT_EQ(sent[0].data, p);
  EXPECT_EQ(sent[1].dwData, TPEG_DATA_T11);
  EXPECT_EQ(sent[2].dwData, TPEG_DATA_T32);
  EXPECT_EQ(sent[3].data.size(), 10u);
  EXPECT_EQ(Unit(0, p), 0);
  EXPECT_EQ(Unit(100, p), 0);
  EXPECT_EQ(Unit(11, Bytes()), 0);
  EXPECT_EQ(Unit(55, p), 0);
}

Bytes Type33Payload() {
  Bytes p(83, 0);
  p[2] = 0x5A;
  Put16(p, 8, 2);
  Put32(p, 10, 0x01020304);
  p[20] = 2;                              // two items
  p[21] = 0, p[22] = 7, Put16(p, 23, 3);  // decimal text
  memcpy(&p[25], "123", 3);
  p[28] = 0, p[29] = 6, Put16(p, 30, 2);  // another kind: nothing
  memcpy(&p[32], "45", 2);
  p[34] = 3;  // three entries
  p[35] = 0, Put32(p, 36, 0x00011234);
  p[40] = 1, Put32(p, 41, 7);
  p[45] = 5, Put32(p, 46, -1);
  Put32(p, 58, 9);  // second group at 50 + 8
  p[68] = 0;
  p[69] = 1;
  p[70] = 2, Put32(p, 71, 0x10000);
  return p;
}

TEST_F(Tpeg, Type33TableByteForByte) {
  ASSERT_EQ(Unit(33, Type33Payload()), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dwData, TPEG_DATA_T33);
  const Bytes expect = {0x5A, 0, 0,    0,    2,    0,    0, 0, 26,   0,    0, 0,   123, 0,
                        0,    0, 0x04, 0x03, 0x02, 0x01,  // pair {123, group id}
                        3,    1, 0x34, 0x12, 2,    7,    0, 5, 0xFF, 0xFF, 1, 129, 0,   0};
  EXPECT_EQ(sent[0].data, expect);
}

TEST_F(Tpeg, MalformedUnitsAreDropped) {
  Bytes t33 = Type33Payload();
  Bytes groupsBeyond = t33;
  Put16(groupsBeyond, 8, 3);
  Bytes itemBeyond = t33;
  Put16(itemBeyond, 23, 2000);
  Bytes entriesBeyond = t33;
  entriesBeyond[69] = 200;
  Bytes badFragment = Payload(14, 10, 4, 0x55);
  Put32(badFragment, 4, 5000);

  EXPECT_EQ(Unit(33, t33, 200), 0);  // declared length beyond the unit
  EXPECT_EQ(Unit(33, t33, -5), 0);
  EXPECT_EQ(Unit(33, groupsBeyond), 0);
  EXPECT_EQ(Unit(33, itemBeyond), 0);
  EXPECT_EQ(Unit(33, entriesBeyond), 0);
  EXPECT_EQ(Unit(33, Bytes(9, 0)), 0);
  EXPECT_EQ(Unit(1, Bytes(13, 0)), 0);  // shorter than its header
  EXPECT_EQ(Unit(1, Payload(14, 10, 4, 0x44)), 0);
  EXPECT_EQ(Unit(1, badFragment), 0);  // fragment says more than it holds
  EXPECT_EQ(c.Collector(1)->items, 10);
  EXPECT_TRUE(sent.empty());
  uint8_t tiny[8] = {};
  EXPECT_EQ(c.HandleUnit(tiny, sizeof(tiny), sink), 0);
}

std::vector<std::string> g_trace;

// Broadcast numbers at the edge of their types: each drops its unit with a
// trace line, and the collectors go on as before.
TEST_F(Tpeg, OutOfRangeNumbersDropTheUnitWithATraceLine) {
  g_trace.clear();
  nxlib_SetTraceSink([](const char* line) { g_trace.push_back(line); });
  ASSERT_EQ(Unit(1, Payload(14, 10, 4, 0x44)), 0);  // a record in the making
  Bytes lowest = Payload(14, 1, 4, 0x55);
  Put32(lowest, 4, INT32_MIN);  // fragment length below any length
  EXPECT_EQ(Unit(1, lowest), 0);
  EXPECT_EQ(c.Collector(1)->items, 10);
  // One group with one decimal text item and no entries.
  auto type33 = [](const char* number) {
    Bytes p(25, 0);
    Put16(p, 8, 1);
    p[20] = 1;
    p[21] = 0, p[22] = 7, Put16(p, 23, (uint16_t)strlen(number));
    p.insert(p.end(), number, number + strlen(number));
    p.push_back(0);
    return p;
  };
  EXPECT_EQ(Unit(33, type33("999999999999999999")), 1);  // 18 digits fit
  EXPECT_EQ(Unit(33, type33("9999999999999999999")), 0);
  nxlib_SetTraceSink(nullptr);
  ASSERT_EQ(g_trace.size(), 2u);
  EXPECT_NE(g_trace[0].find("fragment length -2147483654 malformed"), std::string::npos) << g_trace[0];
  EXPECT_NE(g_trace[1].find("type 33 number out of range, dropped"), std::string::npos) << g_trace[1];
}

TEST_F(Tpeg, CollectorNeverOverflowsItsBuffer) {
  // Four 60000-byte fragments of one item each do not fit 204800 bytes: the
  // collected record is sent when the next one would not fit.
  for (int i = 0; i < 4; i++) Unit(1, Payload(14, 1, 60000, (uint8_t)i));
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& r = sent[0].data;
  EXPECT_LE(r.size(), (size_t)TPEG_BUFFER_SIZE);
  EXPECT_EQ((size_t)Get32(r, 4), r.size() - 2 - 8);
  EXPECT_EQ(r[8], 3);
  EXPECT_EQ(c.Collector(1)->items, 1);
  // A payload that alone exceeds the buffer is dropped.
  Bytes huge = Payload(14, 9000, TPEG_BUFFER_SIZE, 0x77);
  EXPECT_EQ(Unit(2, huge), 0);
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
