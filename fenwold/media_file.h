// A media file opened for the pre-check: reads at 64-bit offsets with the
// position kept here, and the byte-order helpers of the container formats.
#pragma once

#include <windows.h>

#include <cstdint>

class TMediaFile {
 public:
  TMediaFile() = default;
  ~TMediaFile() { Close(); }

  // Opens an existing file; access is GENERIC_READ, or with GENERIC_WRITE
  // for the one place that changes a file. Returns false when it cannot.
  bool Open(const wchar_t* path, DWORD access, DWORD share);
  void Close();
  bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  uint64_t Size() const { return m_nSize; }
  uint64_t Tell() const { return m_nPos; }

  // Moves the position; an offset past the end is allowed (reads there fail).
  bool Seek(uint64_t offset);
  // Reads exactly n bytes at the position and moves past them; false on a
  // short read.
  bool Read(void* buf, DWORD n);
  bool ReadAt(uint64_t offset, void* buf, DWORD n) { return Seek(offset) && Read(buf, n); }
  // Reads up to n bytes from offset; returns how many were read.
  DWORD ReadUpTo(uint64_t offset, void* buf, DWORD n);
  bool WriteAt(uint64_t offset, const void* buf, DWORD n);

 private:
  TMediaFile(const TMediaFile&) = delete;
  TMediaFile& operator=(const TMediaFile&) = delete;

  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  uint64_t m_nSize = 0;
  uint64_t m_nPos = 0;
};

inline uint32_t Le32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Be32(const BYTE* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
// A four-character code as stored in a RIFF file.
inline constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<BYTE>(s[0])) | (static_cast<uint32_t>(static_cast<BYTE>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<BYTE>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<BYTE>(s[3])) << 24);
}
// The first bytes of an ASF file (of its header object's GUID).
inline constexpr BYTE kAsfMagic[4] = {0x30, 0x26, 0xB2, 0x75};

// Whether the four bytes at p are the characters of tag (exactly).
bool BytesAre(const BYTE* p, const char* tag);
// The same for a four-character code, ignoring case.
bool FourCCIs(uint32_t code, const char* tag);
// First position of pattern (n bytes) in data[0..last+n), or -1.
long FindBytes(const BYTE* data, size_t size, const BYTE* pattern, size_t n, size_t from, size_t last);
