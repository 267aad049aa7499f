/*
 * Converts between SMS messages and their PDU form as hex text, two characters per octet. Building
 * writes the destination and callback address blocks, a fixed part, the text length and the text;
 * decoding reads the sender, skips nine octets and unpacks the text. Phone digits are stored
 * swapped in pairs, with F filling an odd count. Encoding 2 differs by direction: the builder
 * takes text that is already hex, while the decoder unpacks seven-bit characters.
 */
#include "sms_pdu.h"

#include <cstdio>
#include <cstring>

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

unsigned HexToInt(const char* text, int count) {
  // Eight digits fill the 32-bit result. Bad input gives 0, which a caller cannot tell from a real
  // zero.
  if (!text || count <= 0 || count > 8) return 0;
  unsigned v = 0;
  for (int i = 0; i < count; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return 0;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  return v;
}

int SwapSemiOctets(char* buf, int count) {
  // The buffer needs room for one more character when count is odd: "123" becomes "123F" and then
  // "21F3".
  if (count % 2) buf[count++] = 'F';
  for (int i = 0; i + 1 < count; i += 2) {
    char c = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = c;
  }
  return count;
}

// Appends one address block: length octet, type, swapped digits. The type
// is "80"; a number written "+<digits>" is international: type "91" and the
// digits without the "+".
static void AppendAddress(std::string& pdu, const char* number, int* lengthValue) {
  const bool international = number[0] == '+';
  if (international) ++number;
  char digits[24];
  int n = static_cast<int>(strnlen(number, 20));
  std::memcpy(digits, number, n);
  // Counts the type octet and the digit octets, but not itself: 11 digits give 6 + 1 = 7.
  int len = (n + 1) / 2 + 1;
  char head[8];
  std::snprintf(head, sizeof head, "%02X%s", len, international ? "91" : "80");
  pdu += head;
  pdu.append(digits, SwapSemiOctets(digits, n));
  if (lengthValue) *lengthValue = len;
}

std::string BuildSmsPdu(const char* destination, const char* callback, const char* text, int encoding, int* pduLength) {
  std::string pdu;
  int destLength = 0;
  AppendAddress(pdu, destination, &destLength);
  AppendAddress(pdu, callback, nullptr);
  pdu += "10020010";
  char hex[4];
  if (encoding == 2) {
    size_t n = strnlen(text, 160);
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(n / 2));
    pdu += hex;
    pdu.append(text, n);
  } else {
    size_t n = strnlen(text, 80);
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(n));
    pdu += hex;
    for (size_t i = 0; i < n; ++i) {
      // Without the unsigned cast, a byte above 7F could be sign-extended and print as FFFFFFxx.
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[i]));
      pdu += hex;
    }
  }
  // Leaves out the destination block with its length octet. With two 11-digit numbers and the text
  // "A" the PDU has 22 octets, and 22 - 7 - 1 = 14.
  if (pduLength) *pduLength = static_cast<int>(pdu.size() / 2) - destLength - 1;
  return pdu;
}

bool DecodeSmsPdu(const char* line, char number[21], char text[97]) {
  number[0] = 0;
  text[0] = 0;
  const int octets = static_cast<int>(std::strlen(line) / 2);
  auto octet = [&](int i) { return static_cast<int>(HexToInt(line + 2 * i, 2)); };
  if (octets < 2) return false;

  // Sender: octet 0 counts the type octet and the digit octets.
  int a = octet(0);
  int digitOctets = a > 0 ? a - 1 : 0;
  bool whole = a > 0;
  // A line cut inside the sender still yields the digits that are there, but the function then
  // returns false.
  if (2 + digitOctets > octets) {
    digitOctets = octets - 2;
    whole = false;
  }
  int n = digitOctets * 2;
  if (n > 20) n = 20;
  for (int i = 0; i + 1 < n; i += 2) {
    number[i] = line[4 + i + 1];
    number[i + 1] = line[4 + i];
  }
  if (n > 0 && (number[n - 1] == 'F' || number[n - 1] == 'f')) --n;
  number[n] = 0;

  // Nine unused octets, then the encoding and the user-data length.
  int pos = 2 + digitOctets + 9;
  if (!whole || pos + 2 > octets) return false;
  int encoding = octet(pos);
  int length = octet(pos + 1);
  pos += 2;
  bool complete = pos + length <= octets;
  // A cut-off text is decoded as far as it goes, again with a false result.
  if (!complete) length = octets - pos;

  int out = 0;
  if (encoding == 2) {
    int ch = 0, bits = 0;
    for (int i = 0; i < length && out < 96; ++i) {
      int v = octet(pos + i);
      for (int b = 7; b >= 0 && out < 96; --b) {
        // Bits are taken from the highest down and run on across octets: 83 08 gives 1000001 and
        // 1000010, "AB". Fewer than seven bits left at the end are dropped.
        ch = (ch << 1) | ((v >> b) & 1);
        if (++bits == 7) {
          text[out++] = static_cast<char>(ch);
          ch = 0;
          bits = 0;
        }
      }
    }
  } else {
    for (int i = 0; i < length && out < 96; ++i) text[out++] = static_cast<char>(octet(pos + i));
  }
  text[out] = 0;
  return complete;
}
