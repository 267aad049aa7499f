// Fuzz target: the GPS receiver's NMEA text, byte by byte, as the receiver
// driver hands it over.
#include <cstdint>

#include "nmea_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GpsPosition position = {};
  NmeaParser parser(&position);
  parser.Parse(reinterpret_cast<const char*>(data), size);
  return 0;
}
