/*
 * Feeds sentences built by Nmea() through the parser into a GpsPosition and checks the record
 * after them. The fixture ties one parser to one record, and the tests read its fields directly,
 * compare it by memcmp or read its raw bytes. One RMC sentence raises counter[0] by one, so that
 * counter shows how many were applied across a longer input. The parameterized suite puts a fix in
 * the record first and then shows that a faulty sentence alters no byte of it.
 */
#include "nmea_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "nmea_testing.h"

namespace {

const char* kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W";
// One second later than kRmc, so a test that feeds both can tell which sentence set the time: the
// second stays 19, not 20.
const char* kGga = "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

// pos must stay declared before parser: members are initialized in declaration order, and the
// parser's constructor already writes the valid field through the pointer it gets here.
struct ParserFixture {
  GpsPosition pos = {};
  NmeaParser parser{&pos};
  void Feed(const std::string& text) { parser.Parse(text.data(), text.size()); }
};

TEST(NmeaParser, RmcFillsTimeDatePositionSpeedAndCourse) {
  ParserFixture f;
  f.Feed(Nmea(kRmc));
  EXPECT_EQ(f.pos.valid, 1);
  EXPECT_EQ(f.pos.year, 2024);
  EXPECT_EQ(f.pos.month, 3);
  EXPECT_EQ(f.pos.day, 23);
  EXPECT_EQ(f.pos.hour, 12);
  EXPECT_EQ(f.pos.minute, 35);
  EXPECT_EQ(f.pos.second, 19);
  EXPECT_DOUBLE_EQ(f.pos.latitude, 48 + 7.038 / 60);
  EXPECT_DOUBLE_EQ(f.pos.longitude, 11 + 31.0 / 60);
  EXPECT_DOUBLE_EQ(f.pos.speed, 22.4);
  EXPECT_DOUBLE_EQ(f.pos.course, 84.4);
  EXPECT_EQ(f.pos.counter[0], 1);
}

// The altitude 123.9 tells cutting off from rounding: 123.0 is expected where rounding would give
// 124. kGga's 545.4 gives 545 either way, so it could not show this.
TEST(NmeaParser, GgaFillsFixQualitySatellitesAndWholeAltitude) {
  ParserFixture f;
  f.Feed(Nmea("GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,123.9,M,46.9,M,,"));
  EXPECT_EQ(f.pos.counter[1], 1);
  EXPECT_EQ(f.pos.counter[2], 8);
  EXPECT_DOUBLE_EQ(f.pos.altitude, 123.0);
  EXPECT_EQ(f.pos.valid, 0);  // GGA never sets valid
}

TEST(NmeaParser, SouthernAndWesternHemispheresAreNegative) {
  ParserFixture f;
  // The empty field after the speed 0.0 is the course, and the sentence is still applied. 3352.128
  // S is 33 degrees and 52.128 minutes, so -33.8688.
  f.Feed(Nmea("GPRMC,010203,A,3352.128,S,15112.558,W,0.0,,010125,,"));
  EXPECT_DOUBLE_EQ(f.pos.latitude, -(33 + 52.128 / 60));
  EXPECT_DOUBLE_EQ(f.pos.longitude, -(151 + 12.558 / 60));
  EXPECT_EQ(f.pos.year, 2025);
  EXPECT_EQ(f.pos.valid, 1);
}

// Each input changes nothing in a record that already holds a fix.
struct Rejected {
  const char* what;
  std::string text;
};

class NmeaRejected : public ::testing::TestWithParam<Rejected> {};

TEST_P(NmeaRejected, LeavesTheRecordUntouched) {
  ParserFixture f;
  f.Feed(Nmea(kRmc) + Nmea(kGga));
  // Both sentence types come first, so the copy holds nonzero time, position, altitude and
  // counters. The memcmp covers the counters too, so a rejected sentence that was merely counted
  // would also fail.
  GpsPosition before = f.pos;
  f.Feed(GetParam().text);
  EXPECT_EQ(std::memcmp(&before, &f.pos, sizeof before), 0) << GetParam().what;
}

std::string WithChecksum(const std::string& body, const char* sum) { return "$" + body + "*" + sum + "\r\n"; }

// Its time, date and position all differ from kRmc's, so the record would change if this sentence
// were applied.
const char* kOther = "GPRMC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,";

// A correct sentence with its checksum digits in lower case.
std::string LowerSum(const std::string& body) {
  std::string s = Nmea(body);
  // The sentence ends in two digits, CR and LF, so the digits sit at size - 4 and size - 3. The
  // body must have a sum containing a letter, or nothing changes: the table's GPGGA body sums to
  // 2E and becomes 2e.
  for (size_t i = s.size() - 4; i < s.size() - 2; ++i) s[i] = static_cast<char>(std::tolower(s[i]));
  return s;
}

// A correct sentence with one more character before its CR.
std::string ExtraBeforeCr(const std::string& body) {
  std::string s = Nmea(body);
  std::string end = s.substr(s.size() - 2);  // "\r\n"
  s.resize(s.size() - 2);
  return s.append("x").append(end);
}

// Rows built with Nmea() carry a matching checksum, so the named fault has to cause the rejection
// and not the sum. A new row should keep to one fault and use values unlike those of kRmc and
// kGga.
INSTANTIATE_TEST_SUITE_P(
    Table, NmeaRejected,
    ::testing::Values(
        Rejected{"bad checksum", WithChecksum("GPRMC,000000,A,1000.000,N,02000.000,E,1.0,2.0,010203,,", "00")},
        Rejected{"lower-case checksum digits", LowerSum("GPGGA,18,1000.000,N,02000.000,E,1,05,1.0,10.0,M,,")},
        Rejected{"status V, empty position", Nmea("GPRMC,000001,V,,,,,,,010203,,")},
        Rejected{"empty status", Nmea("GPRMC,000001,,1000.000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"wrong latitude letter", Nmea("GPRMC,000001,A,1000.000,X,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"two-letter hemisphere", Nmea("GPRMC,000001,A,1000.000,NN,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"wrong longitude letter", Nmea("GPRMC,000001,A,1000.000,N,02000.000,N,1.0,2.0,010203,,")},
        Rejected{"one digit before the point", Nmea("GPRMC,000001,A,0.5,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"no magnetic variation field", Nmea("GPRMC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203")},
        Rejected{"short time", Nmea("GPRMC,0001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"GGA altitude in feet", Nmea("GPGGA,1,1000.000,N,02000.000,E,2,05,1.0,99.0,F,,")},
        Rejected{"GGA without fix", Nmea("GPGGA,000001,,,,,0,00,99.9,,,,,,")},
        Rejected{"field longer than 15", Nmea("GPRMC,000001,A,1000.0000000000000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"other sentence type", Nmea("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00")},
        Rejected{"other talker", Nmea("GNRMC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"other type with M fourth", Nmea("GPMMM,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"digit in the name", Nmea("GP1MC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,")},
        Rejected{"line break inside", "$GPRMC,000001,A,1000.000,N\r\n,02000.000,E,1.0,2.0,010203,,*00\r\n"},
        Rejected{"too long", Nmea("GPRMC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,," + std::string(40, '0'))},
        Rejected{"garbage after checksum", ExtraBeforeCr(kOther)},
        Rejected{"nothing but noise", std::string("\x01\xff GPRMC,,,\r\n")}));

TEST(NmeaParser, EightyCharactersIsTheLimit) {
  // The sentence after '$' counts through its CR: exactly 80 is applied, 81 is not.
  std::string base = "GPRMC,000001,A,1000.000,N,02000.000,E,1.0,2.0,010203,,";
  ParserFixture f;
  // The 4 stands for the star, two checksum digits and CR. base has 54 characters, so 22 zeros
  // give a body of 76 and a sentence of 80; the second feed has 23 zeros and reaches 81.
  std::string body80 = base + std::string(80 - base.size() - 4, '0');
  f.Feed(Nmea(body80));
  EXPECT_EQ(f.pos.counter[0], 1);
  f.Feed(Nmea(base + std::string(81 - base.size() - 4, '0')));
  EXPECT_EQ(f.pos.counter[0], 1);
}

// A '$' starts a new sentence in any state, so a cut-off sentence does not
// take the next one with it.
TEST(NmeaParser, RecoversOnTheNextSentenceAfterAnAbort) {
  ParserFixture f;
  // Non-hex checksum digits, a sentence of another type and a cut inside the name come before one
  // whole RMC, which alone is counted.
  f.Feed("$GPRMC,garbage*ZZ" + Nmea("GPGSV,1,1,00") + "$GPR" + Nmea(kRmc));
  EXPECT_EQ(f.pos.counter[0], 1);
  // The first cut falls inside the data and the second right after the star, where the first
  // checksum digit is due. Both following RMC sentences count, from 1 to 3.
  f.Feed("$GPRMC,123519,A,48" + Nmea(kRmc) + "$GPGGA,1,2*" + Nmea(kRmc));
  EXPECT_EQ(f.pos.counter[0], 3);
  // This cut leaves the parser waiting for the second checksum digit.
  f.Feed("$GPRMC,1*4" + Nmea(kRmc));
  EXPECT_EQ(f.pos.counter[0], 4);
  EXPECT_EQ(f.pos.valid, 1);
}

TEST(NmeaParser, ByteAtATimeEqualsWholeBuffer) {
  ParserFixture a, b;
  std::string text = Nmea(kRmc) + Nmea(kGga);
  a.Feed(text);
  // Parser state has to last between calls, since received data may be split at any byte.
  for (char c : text) b.parser.ParseNmeaByte(c);
  EXPECT_EQ(std::memcmp(&a.pos, &b.pos, sizeof a.pos), 0);
}

TEST(GpsPositionRecord, BytesAreLittleEndianAtTheirOffsets) {
  ParserFixture f;
  f.Feed(Nmea(kRmc) + Nmea(kGga));
  uint8_t bytes[88];
  // A field added to or removed from the record stops the build here if it changes the size,
  // before the offsets below can mislead.
  static_assert(sizeof(GpsPosition) == sizeof bytes);
  std::memcpy(bytes, &f.pos, sizeof bytes);
  auto i32 = [&](int off) {
    return static_cast<int32_t>(bytes[off] | bytes[off + 1] << 8 | bytes[off + 2] << 16 |
                                static_cast<uint32_t>(bytes[off + 3]) << 24);
  };
  auto f64 = [&](int off) {
    uint64_t v = 0;
    // Going from the highest byte down puts bytes[off] in the lowest eight bits, so the result
    // does not depend on the byte order of the machine running the test.
    for (int i = 7; i >= 0; --i) v = v << 8 | bytes[off + i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  };
  EXPECT_EQ(i32(0), 1);
  EXPECT_EQ(i32(4), 2024);
  EXPECT_EQ(i32(8), 3);
  EXPECT_EQ(i32(12), 23);
  EXPECT_EQ(i32(16), 12);
  EXPECT_EQ(i32(20), 35);
  EXPECT_EQ(i32(24), 19);
  EXPECT_EQ(i32(28), 0);
  EXPECT_NEAR(f64(32), 48.1173, 1e-4);
  EXPECT_NEAR(f64(40), 11.5167, 1e-4);
  EXPECT_EQ(f64(48), 545.0);
  EXPECT_EQ(f64(56), 22.4);
  EXPECT_EQ(f64(64), 84.4);
  EXPECT_EQ(i32(72), 1);
  EXPECT_EQ(i32(76), 1);
  EXPECT_EQ(i32(80), 8);
  EXPECT_EQ(i32(84), 0);
}

}  // namespace
