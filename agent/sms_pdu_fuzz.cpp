// Fuzz target: the PDU line of a received short message, as the modem
// prints it after "+CMGR:" or "+CMGL:".
#include <cstdint>
#include <cstring>
#include <string>

#include "sms_pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  char number[21];
  char text[97];
  DecodeSmsPdu(line.c_str(), number, text);
  // Both outputs are always terminated within their buffers.
  if (strnlen(number, sizeof number) == sizeof number || strnlen(text, sizeof text) == sizeof text) __builtin_trap();
  HexToInt(line.c_str(), size < 8 ? int(size) : 8);
  return 0;
}
