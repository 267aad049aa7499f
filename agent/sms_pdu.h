// The modem's CDMA short-message PDU text: building an outgoing message for
// "AT+CMGS" and decoding the PDU line of a received or listed message.
#pragma once

#include <string>

// Value of 1 to 8 hexadecimal digits (either case); 0 for an empty text, a
// longer one or any other character.
unsigned HexToInt(const char* text, int count);
// Swaps the two characters of each pair in place, after appending 'F' to an
// odd count. buf must have room for count + 1 characters. Returns the new
// (even) count.
int SwapSemiOctets(char* buf, int count);

// Builds the PDU hex text of a message to destination with callback number.
// encoding 2: text is already hexadecimal (at most 160 characters are used);
// else at most 80 bytes of text are sent as hex pairs. The numbers are used as
// given (the caller checks them). pduLength receives the octet count for
// "AT+CMGS=%d": the octets after the destination block. A number written
// "+<digits>" goes as an international number (type 0x91, the digits).
std::string BuildSmsPdu(const char* destination, const char* callback, const char* text, int encoding, int* pduLength);

// Decodes the PDU line of a received message into the sender number (at most
// 20 characters) and the text (at most 96 characters); both are always
// NUL-terminated. Every read is bounded by the line: a PDU that ends early
// or carries impossible lengths gives what could be read and returns false.
bool DecodeSmsPdu(const char* line, char number[21], char text[97]);
