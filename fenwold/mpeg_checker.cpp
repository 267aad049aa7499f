// The MPEG program-stream check (extensions mpeg, mpg): the first sequence
// header within the first 128 KiB gives picture size, frame rate and bitrate.
#include <cstring>
#include <memory>

#include "media_check.h"
#include "media_file.h"

namespace {

const DWORD kScanBytes = 131072;
const size_t kLastStart = 131064;
const BYTE kPackStart[4] = {0x00, 0x00, 0x01, 0xBA};
const BYTE kSequenceStart[4] = {0x00, 0x00, 0x01, 0xB3};
const uint32_t kVariableBitrate = 0x3FFFF;
const uint32_t kMpeg1MaxBitrate = 0x800000;
const uint32_t kMpeg2MaxBitrate = 0xA00000;

// Frames per second by frame-rate code (rounded down); codes outside 1..8
// stand for themselves.
uint32_t FrameRateOfCode(uint32_t code) {
  static const uint32_t kRates[] = {0, 23, 24, 25, 29, 30, 50, 59, 60};
  return code >= 1 && code <= 8 ? kRates[code] : code;
}

class TMpegPsChecker {
 public:
  TMpegPsChecker() = default;
  virtual ~TMpegPsChecker() = default;
  int Check(const wchar_t* path);

 private:
  bool Parse(const wchar_t* path);

  int m_bMpeg1 = 0;
  int m_bMpeg2 = 0;
  uint32_t m_dwWidth = 0;
  uint32_t m_dwHeight = 0;
  uint32_t m_dwBitrate = 0;  // bits per second
  uint32_t m_dwFrameRate = 0;
  int m_bVariableBitrate = 0;
};

bool TMpegPsChecker::Parse(const wchar_t* path) {
  TMediaFile file;
  if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ) || file.Size() < MEDIA_MIN_FILE_SIZE) return false;
  BYTE head[12];
  if (!file.ReadAt(0, head, sizeof head) || std::memcmp(head, kPackStart, 4) != 0) return false;

  std::unique_ptr<BYTE[]> buf(new BYTE[kScanBytes]);
  const DWORD got = file.ReadUpTo(0, buf.get(), kScanBytes);
  // The start code must be followed by the two words read below.
  const long at = got >= 8 ? FindBytes(buf.get(), got - 8, kSequenceStart, 4, 0, kLastStart) : -1;
  if (at < 0) return false;
  const uint32_t size = Be32(buf.get() + at + 4);
  const uint32_t rate = Be32(buf.get() + at + 8);
  m_dwWidth = size >> 20;
  m_dwHeight = (size >> 8) & 0xFFF;
  m_dwFrameRate = FrameRateOfCode(size & 0xF);
  const uint32_t bitRateField = rate >> 14;
  m_bVariableBitrate = bitRateField == kVariableBitrate;
  m_dwBitrate = bitRateField * 400;

  if (head[4] == 0x21)
    m_bMpeg1 = 1;
  else if (head[4] == 0x44)
    m_bMpeg2 = 1;
  else
    return false;
  return true;
}

int TMpegPsChecker::Check(const wchar_t* path) {
  if (!Parse(path)) return MEDIA_ERR_FORMAT;
  if (static_cast<uint64_t>(m_dwWidth) * m_dwHeight > MEDIA_MAX_PIXELS) return MEDIA_ERR_RESOLUTION;
  if (m_dwFrameRate > MEDIA_MAX_FPS) return MEDIA_ERR_FRAMERATE;
  if (!m_bVariableBitrate &&
      ((m_bMpeg1 && m_dwBitrate > kMpeg1MaxBitrate) || (m_bMpeg2 && m_dwBitrate > kMpeg2MaxBitrate)))
    return MEDIA_ERR_BITRATE;
  return MEDIA_OK;
}

}  // namespace

int CheckMpegFile(const wchar_t* path) {
  TMpegPsChecker checker;
  return checker.Check(path);
}
