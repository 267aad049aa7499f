/*
 * Checks both directions of the PDU text against fixed strings: building goes from numbers and
 * text to hex, decoding from a hex line to number and text. The builder tests compare a whole
 * message or count back from its end, where the text sits. The decoder tests mostly assemble their
 * line with Received, so that a case spells out just the sender block, encoding, length and data
 * it is about.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sms_pdu.h"

TEST(SmsPdu, BuildsTheExampleMessage) {
  int length = 0;
  std::string pdu = BuildSmsPdu("01012345678", "0101234", "Hi", 0, &length);
  // 07 counts the type octet 80 and six number octets, 05 the type and four. The last 02 counts
  // the two text octets 48 69.
  EXPECT_EQ(pdu, "07801010325476F80580101032F410020010024869");
  // The message has 42 hex digits, 21 octets; the destination block 07801010325476F8 takes 8 of
  // them, and 21 - 8 = 13.
  EXPECT_EQ(length, 13);
}

TEST(SmsPdu, BuildCutsTextByEncoding) {
  std::string longText(100, 'a');
  std::string pdu = BuildSmsPdu("1234", "5678", longText.c_str(), 0, nullptr);
  // 80 bytes: length octet 0x50 and 160 hex digits after it.
  size_t ud = pdu.size() - 160;
  EXPECT_EQ(pdu.substr(ud - 2, 2), "50");
  // 170 digits are cut to 160, which are 80 octets, so the length octet is again 0x50.
  std::string hex(170, 'A');
  pdu = BuildSmsPdu("1234", "5678", hex.c_str(), 2, nullptr);
  ud = pdu.size() - 160;
  EXPECT_EQ(pdu.substr(ud - 2, 2), "50");
  EXPECT_EQ(pdu.substr(ud), std::string(160, 'A'));
}

TEST(SmsPdu, SwapSemiOctets) {
  char buf[16] = "0101234";
  // The odd count gets its F first, 0101234F, then each pair is swapped: 10 10 32 F4.
  EXPECT_EQ(SwapSemiOctets(buf, 7), 8);
  EXPECT_EQ(std::string(buf, 8), "101032F4");
  char even[8] = "1234";
  EXPECT_EQ(SwapSemiOctets(even, 4), 4);
  EXPECT_EQ(std::string(even, 4), "2143");
}

TEST(SmsPdu, HexToInt) {
  struct Case {
    const char* text;
    unsigned value;
  } cases[] = {{"0", 0}, {"7F", 0x7F},     {"ff", 0xFF}, {"aB", 0xAB}, {"FFFFFFFF", 0xFFFFFFFFu},
               {"", 0},  {"123456789", 0}, {"1G", 0},    {"-1", 0}};
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text, static_cast<int>(std::strlen(c.text))), c.value) << c.text;
}

// A received PDU: sender block, nine unused octets, encoding, length, data.
static std::string Received(const std::string& senderBlock, const std::string& encoding, const std::string& length,
                            const std::string& data) {
  return senderBlock + std::string(18, '0') + encoding + length + data;
}

struct DecodeCase {
  const char* name;
  std::string pdu;
  const char* number;
  const char* text;
  // Expected return value; number and text are compared even when it is false.
  bool complete;
};

TEST(SmsPdu, DecodeTable) {
  // A sender length of 03 counts the type octet and two number octets. Encoding 02 packs 7-bit
  // characters from the high bit down: 91A4 is 1001000 1101001 00, H and i with two bits left
  // over. Encoding 00 takes each octet as one character.
  const DecodeCase cases[] = {
      {"7-bit Hi",
       Received("0780"
                "1010325476F8",
                "02", "02", "91A4"),
       "01012345678", "Hi", true},
      {"8-bit",
       Received("0380"
                "2143",
                "00", "03", "414243"),
       "1234", "ABC", true},
      {"lower case",
       Received("0380"
                "2143",
                "00", "02", "6162"),
       "1234", "ab", true},
      // 7 octets of 7-bit data hold 8 characters "ABCDEFGH".
      {"7 octets",
       Received("0380"
                "2143",
                "02", "07", "830A1C48B1A3C8"),
       "1234", "ABCDEFGH", true},
      {"odd sender",
       Received("0380"
                "21F3",
                "00", "01", "41"),
       "123", "A", true},
      {"lower filler",
       Received("0380"
                "21f3",
                "00", "01", "41"),
       "123", "A", true},
      // Lengths that point past the line: read what is there.
      {"length past end",
       Received("0380"
                "2143",
                "00", "09", "4142"),
       "1234", "AB", false},
      {"sender length 0", "0080" + std::string(30, '0'), "", "", false},
      {"sender past end",
       "FF80"
       "2143",
       "1234", "", false},
      {"cut in header",
       "0380"
       "2143"
       "0000",
       "1234", "", false},
      {"empty", "", "", "", false},
  };
  for (const DecodeCase& c : cases) {
    char number[21], text[97];
    // Filled with x so that a terminator the decoder fails to write shows up as a wrong string.
    std::memset(number, 'x', sizeof number);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(DecodeSmsPdu(c.pdu.c_str(), number, text), c.complete) << c.name;
    EXPECT_STREQ(number, c.number) << c.name;
    EXPECT_STREQ(text, c.text) << c.name;
  }
}

TEST(SmsPdu, DecodeStopsAt96Characters) {
  // 90 octets of 7-bit data would give 102 characters.
  std::string data;
  // 0x5A is 90 octets, 720 bits, and 720 / 7 gives 102 whole characters. Stopping at 96 still
  // counts as a complete decode.
  for (int i = 0; i < 90; ++i) data += "FF";
  char number[21], text[97];
  EXPECT_TRUE(DecodeSmsPdu(Received("0380"
                                    "2143",
                                    "02", "5A", data)
                               .c_str(),
                           number, text));
  EXPECT_EQ(std::strlen(text), 96u);
  // A 24-digit sender keeps its first 20 digits.
  EXPECT_TRUE(DecodeSmsPdu(Received("0D80" + std::string(24, '1'), "00", "01", "41").c_str(), number, text));
  // 0D is 13: the type octet and 12 number octets, which hold the 24 digits.
  EXPECT_STREQ(number, std::string(20, '1').c_str());
}

TEST(SmsPdu, RoundTripThroughBuild) {
  // The text part of an outgoing PDU decodes with the same octet rules.
  std::string pdu = BuildSmsPdu("1234", "5678", "hello", 0, nullptr);
  std::string ud = pdu.substr(pdu.size() - 12);  // length + 5 octets
  char number[21], text[97];
  // Encoding 00 fits here because the builder wrote one octet per character.
  ASSERT_TRUE(DecodeSmsPdu(Received("0380"
                                    "2143",
                                    "00", ud.substr(0, 2), ud.substr(2))
                               .c_str(),
                           number, text));
  EXPECT_STREQ(text, "hello");
}
