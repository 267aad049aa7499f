/*
 * Fills record fields by name and reads them back at fixed byte offsets, so a moved or resized
 * member fails here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shared/records.h"

// The records cross programs as raw bytes: check a filled record's bytes.
TEST(Records, AgentRequestSmsLayout) {
  AgentRequest r{};
  r.id = REQ_SEND_SMS;
  std::strcpy(r.sms.number, "01012345678");
  std::strcpy(r.sms.text, "hi");
  r.sms.encoding = 2;
  EXPECT_EQ(r.bytes[0], 22);
  // Twelve bytes: eleven digits and the terminating zero.
  EXPECT_EQ(std::memcmp(r.bytes + 4, "01012345678", 12), 0);
  EXPECT_EQ(std::memcmp(r.bytes + 28, "hi", 3), 0);
  EXPECT_EQ(r.bytes[220], 2);
}

TEST(Records, GpsPositionLayout) {
  GpsPosition p{};
  p.latitude = 37.5;
  // Index 2 makes the offset depend on the element size as well as the array's start.
  p.counter[2] = 7;
  double lat;
  std::memcpy(&lat, reinterpret_cast<const uint8_t*>(&p) + 32, 8);
  EXPECT_EQ(lat, 37.5);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&p)[80], 7);
}
