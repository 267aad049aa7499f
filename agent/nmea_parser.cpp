/*
 * Reads NMEA text a byte at a time and writes the fields of intact GGA and RMC sentences into the
 * caller's GpsPosition. A state machine collects the sentence, its name and a running XOR; when
 * the two hex digits match and a carriage return follows, Dispatch passes the buffer to the parser
 * for that name. Both parsers read into locals and store only after the last check, so a rejected
 * sentence leaves the position unchanged. State lasts between bytes, so a sentence may arrive in
 * pieces.
 */
#include "nmea_parser.h"

#include <cstdlib>
#include <cstring>

#include "agent_log.h"

// Keeps the pointer, so the position must outlive the parser. Only valid is reset here; an
// accepted RMC sets it later.
NmeaParser::NmeaParser(GpsPosition* position) : pos_(position) { pos_->valid = 0; }

// ---- byte state machine ----------------------------------------------------------

bool NmeaParser::Store(char c) {
  // END writes a zero at sentence_[length_] without counting it, so the buffer needs one byte
  // beyond kMaxSentence. After a false return the caller must stop, as the sentence has been given
  // up.
  if (length_ >= kMaxSentence) {
    Abort();
    return false;
  }
  sentence_[length_++] = c;
  return true;
}

// Lower-case digits are not accepted, so a checksum written as "4a" drops the sentence.
static bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
static int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

void NmeaParser::ParseNmeaByte(char c) {
  // '$' never occurs inside a sentence: it always starts a new one, so a
  // cut-off sentence does not swallow the one after it.
  if (c == '$') state_ = IDLE;
  switch (state_) {
    case IDLE:
      if (c == '$') {
        length_ = 0;
        nameLength_ = 0;
        name_[0] = 0;
        checksum_ = 0;
        state_ = NAME;
      }
      return;
    case NAME:
      // Only GGA and RMC are read: their fourth character is 'G' or 'M'.
      if (length_ == 3 && c != 'G' && c != 'M') return Abort();
      if (!Store(c)) return;
      // Runs before the comma test, so the comma after the name is included: the checksum covers
      // everything between '$' and '*'.
      checksum_ ^= static_cast<unsigned char>(c);
      if (c == ',') {
        state_ = DATA;
      } else if (nameLength_ < 9 && c >= 'A' && c <= 'Z') {
        name_[nameLength_++] = c;
        name_[nameLength_] = 0;
      } else {
        Abort();
      }
      return;
    case DATA:
      if (!Store(c)) return;
      // A line end before '*' means that no checksum came, so the sentence cannot be verified.
      if (c == '\r' || c == '\n') {
        AgentLog("[E] NMEA Sentence Error!");
        Abort();
      } else if (c == '*') {
        state_ = SUM1;
      } else {
        checksum_ ^= static_cast<unsigned char>(c);
      }
      return;
    case SUM1:
      if (!IsHexDigit(c)) return Abort();
      if (Store(c)) state_ = SUM2;
      return;
    case SUM2:
      if (!IsHexDigit(c)) return Abort();
      if (!Store(c)) return;
      // The second digit has just been stored, so the first is at length_ - 2. For "47" this gives
      // 4 * 16 + 7 = 71, or 0x47.
      if (HexValue(sentence_[length_ - 2]) * 16 + HexValue(c) == checksum_) {
        state_ = END;
      } else {
        AgentLog("[E] NMEA Checksum Error!");
        Abort();
      }
      return;
    case END:
      if (c == '\n') return;
      // The carriage return completes the sentence; the '\n' after it arrives in IDLE and is
      // ignored there.
      if (c != '\r') return Abort();
      if (!Store(c)) return;
      sentence_[length_] = 0;
      Dispatch();
      state_ = IDLE;
      return;
  }
}

// The filter on the fourth character also lets through names such as GNGGA; they match neither
// comparison and are dropped here.
void NmeaParser::Dispatch() {
  if (std::strcmp(name_, "GPGGA") == 0)
    ParseGGA(sentence_, length_);
  else if (std::strcmp(name_, "GPRMC") == 0)
    ParseRMC(sentence_, length_);
}

// ---- field reading -----------------------------------------------------------------

namespace {

// Walks the comma-separated fields of one sentence. Each field is copied to
// a 16-byte work buffer; a missing field, or one that does not fit, fails.
class FieldReader {
 public:
  FieldReader(const char* s, int length) : s_(s), length_(length) {}

  // A field counts only if a comma follows it, so the last one before '*' cannot be read. Two
  // commas in a row give an empty field, which succeeds with length 0.
  bool Next() {
    if (pos_ >= length_) return false;
    const char* comma = static_cast<const char*>(std::memchr(s_ + pos_, ',', length_ - pos_));
    if (!comma) return false;
    int n = static_cast<int>(comma - (s_ + pos_));
    // At most 15 characters fit, leaving one byte for the terminating zero.
    if (n >= static_cast<int>(sizeof field_)) return false;
    std::memcpy(field_, s_ + pos_, n);
    field_[n] = 0;
    fieldLength_ = n;
    pos_ += n + 1;
    return true;
  }
  const char* text() const { return field_; }
  int length() const { return fieldLength_; }

 private:
  const char* s_;
  int length_;
  int pos_ = 6;  // after "GPxxx,"
  char field_[16] = {};
  int fieldLength_ = 0;
};

// A text shorter than n fails at its terminating zero, which is no digit.
bool Digits(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Does no checking of its own; callers run Digits over the text first.
int TwoDigits(const char* s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

// ddmm.mmmm or dddmm.mmmm: whole degrees before the last two digits ahead of
// the point, minutes from there on.
bool ReadAngle(FieldReader& f, double* degrees) {
  if (!f.Next()) return false;
  const char* t = f.text();
  const char* point = std::strchr(t, '.');
  int whole = point ? static_cast<int>(point - t) : f.length();
  // An empty field has whole 0 and fails here. For "12658.6800" whole is 5: "126" gives the
  // degrees and 58.68 / 60 = 0.978 the rest, together 126.978.
  if (whole < 2 || !Digits(t, whole)) return false;
  char deg[16] = {};
  std::memcpy(deg, t, whole - 2);
  *degrees = std::atoi(deg) + std::strtod(t + whole - 2, nullptr) / 60.0;
  return true;
}

// A hemisphere letter: exactly one character, positive or negative.
bool ReadHemisphere(FieldReader& f, char positive, char negative, double* value) {
  // Changes the sign in place, so the angle must already be in value.
  if (!f.Next() || f.length() != 1) return false;
  if (f.text()[0] == negative)
    *value = -*value;
  else if (f.text()[0] != positive)
    return false;
  return true;
}

bool ReadNumber(FieldReader& f, double* value) {
  // An empty field still counts as read and yields 0, so an RMC with a blank course is accepted
  // with course 0.
  if (!f.Next()) return false;
  *value = std::strtod(f.text(), nullptr);
  return true;
}

}  // namespace

bool NmeaParser::ParseRMC(const char* sentence, int length) {
  if (length <= 6) return false;
  FieldReader f(sentence, length);
  // Only hhmmss is used: "081503.00" gives 8, 15 and 3, and the fraction is ignored.
  if (!f.Next() || f.length() < 6 || !Digits(f.text(), 6)) return false;
  int hour = TwoDigits(f.text()), minute = TwoDigits(f.text() + 2), second = TwoDigits(f.text() + 4);
  if (!f.Next() || f.length() == 0) return false;
  // Any other status still goes on, and is stored with valid 0 if the remaining fields can be
  // read.
  int valid = f.text()[0] == 'A' ? 1 : 0;
  double latitude = 0, longitude = 0, speed = 0, course = 0;
  // The reader only moves forward, so these calls must keep the order of the fields in the
  // sentence.
  if (!ReadAngle(f, &latitude) || !ReadHemisphere(f, 'N', 'S', &latitude)) return false;
  if (!ReadAngle(f, &longitude) || !ReadHemisphere(f, 'E', 'W', &longitude)) return false;
  if (!ReadNumber(f, &speed) || !ReadNumber(f, &course)) return false;
  if (!f.Next() || f.length() < 6 || !Digits(f.text(), 6)) return false;
  // "170524" is day 17, month 5, year 2024.
  int day = TwoDigits(f.text()), month = TwoDigits(f.text() + 2), year = TwoDigits(f.text() + 4) + 2000;
  if (!f.Next()) return false;  // magnetic variation: present, not used

  pos_->latitude = latitude;
  pos_->longitude = longitude;
  pos_->speed = speed;
  pos_->course = course;
  pos_->year = year;
  pos_->month = month;
  pos_->day = day;
  pos_->hour = hour;
  pos_->minute = minute;
  pos_->second = second;
  pos_->valid = valid;
  // Counts accepted RMC sentences, including those with valid 0.
  pos_->counter[0] += 1;
  return true;
}

bool NmeaParser::ParseGGA(const char* sentence, int length) {
  if (length <= 6) return false;
  FieldReader f(sentence, length);
  double latitude = 0, longitude = 0, unused = 0;
  if (!f.Next()) return false;  // time
  if (!ReadAngle(f, &latitude) || !ReadHemisphere(f, 'N', 'S', &latitude)) return false;
  if (!ReadAngle(f, &longitude) || !ReadHemisphere(f, 'E', 'W', &longitude)) return false;
  if (!f.Next()) return false;
  // An empty field becomes 0, as it does for the satellites and the altitude below.
  int quality = std::atoi(f.text());
  if (!f.Next()) return false;
  int satellites = std::atoi(f.text());
  if (!ReadNumber(f, &unused)) return false;  // horizontal DOP
  if (!f.Next()) return false;
  // atoi stops at the point, so "38.5" is stored as 38 and "-3.7" as -3.
  int altitude = std::atoi(f.text());
  // The unit must be metres. Fields after it are not read, so their content does not matter.
  if (!f.Next() || std::strcmp(f.text(), "M") != 0) return false;

  // Slots 1 and 2 hold the latest values, unlike slot 0, which counts up. valid is left to RMC.
  pos_->counter[1] = quality;
  pos_->counter[2] = satellites;
  pos_->altitude = altitude;
  return true;
}
