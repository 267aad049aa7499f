// NMEA reader of the GPS receiver: a byte state machine that checks each
// sentence's checksum, and the GGA and RMC field readers that fill the
// Agent's GpsPosition. Sentences of other types and talkers are dropped.
#pragma once

#include <cstddef>

#include "shared/records.h"

class NmeaParser {
 public:
  // Longest sentence accepted, in characters after '$' (through the CR).
  static constexpr int kMaxSentence = 80;

  // Fills *position from now on; clears its valid field.
  explicit NmeaParser(GpsPosition* position);
  virtual ~NmeaParser() = default;

  // Feeds one received byte; a complete, checked sentence is applied at once.
  void ParseNmeaByte(char c);
  void Parse(const char* data, size_t count) {
    for (size_t i = 0; i < count; ++i) ParseNmeaByte(data[i]);
  }

  // Apply one sentence text (name, comma, fields; as after '$'). Each returns
  // false and leaves the record untouched when a field is missing or wrong.
  bool ParseRMC(const char* sentence, int length);
  bool ParseGGA(const char* sentence, int length);

 private:
  enum State { IDLE = 1, NAME, DATA, SUM1, SUM2, END };

  void Abort() { state_ = IDLE; }
  bool Store(char c);
  void Dispatch();

  GpsPosition* pos_;
  State state_ = IDLE;
  char sentence_[kMaxSentence + 1] = {};
  int length_ = 0;
  char name_[10] = {};
  int nameLength_ = 0;
  unsigned char checksum_ = 0;
};
