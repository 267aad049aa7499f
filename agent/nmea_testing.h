// Builds NMEA sentences with their checksums for the GPS tests.
#pragma once

#include <cstdio>
#include <string>

// "$" body "*" checksum CR LF; the checksum covers body.
inline std::string Nmea(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}
