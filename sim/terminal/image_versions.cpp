// Program-file placeholders with an image header and the program's version.
#include "image_versions.h"

#include <cstdint>
#include <cstring>

namespace term {

namespace {

struct ProgramVersion {
  const char* host;
  uint16_t major, minor;
};

// The versions the programs show for themselves; every other program file
// (the stand-ins of the programs beside the system) is 1.0.
const ProgramVersion kVersions[] = {
    {"Pravik", 1, 30},
    {"Quaddle", 1, 31},
    {"Dorvane", 1, 0},
};

// Offsets of the header fields (the "PE" signature at 0x80).
constexpr size_t kPeOffsetField = 0x3C;
constexpr size_t kPeAt = 0x80;
constexpr size_t kMachine = kPeAt + 4;
constexpr size_t kOptionalSize = kPeAt + 20;
constexpr size_t kOptionalMagic = kPeAt + 24;
constexpr size_t kMajorImageVersion = kPeAt + 68;
constexpr size_t kMinorImageVersion = kPeAt + 70;
constexpr size_t kHeaderSize = 0x200;
constexpr uint16_t kMachineArm = 0x01C0;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32OptionalSize = 0xE0;

void put16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xFF);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace

std::string image_program_placeholder(const std::string& host) {
  uint16_t major = 1, minor = 0;
  for (const ProgramVersion& v : kVersions) {
    if (host == v.host) {
      major = v.major;
      minor = v.minor;
    }
  }
  std::string b(kHeaderSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put16(&b, kPeOffsetField, static_cast<uint16_t>(kPeAt));
  std::memcpy(&b[kPeAt], "PE\0\0", 4);
  put16(&b, kMachine, kMachineArm);
  put16(&b, kOptionalSize, kPe32OptionalSize);
  put16(&b, kOptionalMagic, kPe32Magic);
  put16(&b, kMajorImageVersion, major);
  put16(&b, kMinorImageVersion, minor);
  return b + "program file of the emulated terminal: " + host + "\n";
}

}  // namespace term
