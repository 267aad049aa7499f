// The ASF check (extensions wmv, asf): the video stream's bitmap header,
// found by its GUIDs within the first 64 KiB, gives codec and picture size.
#include <cstring>
#include <memory>

#include "media_check.h"
#include "media_file.h"

namespace {

const DWORD kScanBytes = 65536;
const size_t kLastStart = 65528;
// First and second halves of the file properties and video media GUIDs.
const BYTE kFileProperties[8] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11};
const BYTE kVideoMedia[8] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11};
const BYTE kVideoMediaRest[8] = {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// From the stream type GUID to the bitmap header's fields.
const size_t kWidthAt = 69;
const size_t kHeightAt = 73;
const size_t kCodecAt = 81;

bool IsWindowsMediaCodec(const BYTE* p) {
  return BytesAre(p, "WMV1") || BytesAre(p, "WMV2") || BytesAre(p, "WMV3") || BytesAre(p, "MP43");
}

}  // namespace

int CheckAsfFile(const wchar_t* path) {
  TMediaFile file;
  if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ) || file.Size() < MEDIA_MIN_FILE_SIZE) return MEDIA_ERR_FILE;
  BYTE head[12];
  if (!file.ReadAt(0, head, sizeof head)) return MEDIA_ERR_FILE;
  if (std::memcmp(head, kAsfMagic, 4) != 0) return MEDIA_ERR_FORMAT;

  std::unique_ptr<BYTE[]> buf(new BYTE[kScanBytes]);
  const DWORD got = file.ReadUpTo(0, buf.get(), kScanBytes);
  uint32_t width = 0, height = 0;
  const long props = FindBytes(buf.get(), got, kFileProperties, 8, 0, kLastStart);
  for (long at = props; at >= 0;) {
    at = FindBytes(buf.get(), got, kVideoMedia, 8, static_cast<size_t>(at), kLastStart);
    if (at < 0) break;
    const size_t g = static_cast<size_t>(at);
    if (g + kCodecAt + 4 <= got && std::memcmp(buf.get() + g + 8, kVideoMediaRest, 8) == 0) {
      if (!IsWindowsMediaCodec(buf.get() + g + kCodecAt)) return MEDIA_ERR_FORMAT;
      width = Le32(buf.get() + g + kWidthAt);
      height = Le32(buf.get() + g + kHeightAt);
      break;
    }
    ++at;
  }
  return static_cast<uint64_t>(width) * height > MEDIA_MAX_PIXELS ? MEDIA_ERR_RESOLUTION : MEDIA_OK;
}
