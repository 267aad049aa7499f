/*
 * Checks the packed value against a table of lines, and the record against a short and an overlong
 * line.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "caller_number.h"

// The quoted line gives 821 from its trailing 128, because the comma before those digits ends the
// number.
TEST(CallerNumber, ValueTable) {
  struct Case {
    const char* line;
    uint32_t value;
  } cases[] = {
      {"#CNIP: 01012345678", 0x87654321u},
      {"#CNIP: 123", 0x321EEEEEu},
      {"#CNIP: \"0101234\",128", 0x821EEEEEu},
      {"#CNIP:", 0xEEEEEEEEu},
      {"12", 0x21EEEEEEu},
      {"", 0xEEEEEEEEu},
  };
  for (const auto& c : cases) EXPECT_EQ(CallerNumberValue(c.line), c.value) << c.line;
}

TEST(CallerNumber, RecordCopiesToTheLineEndAndZeroFills) {
  CallerNumberRecord r = CallerNumberRecordOf("#CNIP: 0101234");
  EXPECT_EQ(std::memcmp(r.data, " 0101234", 8), 0);
  for (size_t i = 8; i < sizeof r.data; ++i) EXPECT_EQ(r.data[i], 0) << i;

  // A long line gives its first 24 bytes after the prefix.
  r = CallerNumberRecordOf("#CNIP: 0123456789012345678901234567");
  // The space takes the first byte, so only 23 digits fit.
  EXPECT_EQ(std::memcmp(r.data, " 01234567890123456789012", 24), 0);
}
