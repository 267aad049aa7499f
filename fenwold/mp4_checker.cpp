// The MP4 check (extension mp4): follows the boxes after "ftyp" to the
// first track's header for the picture size. Only files whose media data
// comes before the movie box pass the parse.
#include <memory>

#include "media_check.h"
#include "media_file.h"

namespace {

const DWORD kMaxTrackRead = 65536;  // tkhd is the track's first box

class TMp4Checker {
 public:
  TMp4Checker() = default;
  virtual ~TMp4Checker() = default;
  int Check(const wchar_t* path);

 private:
  bool Parse(TMediaFile& file);
  bool FindTrack(TMediaFile& file, uint64_t movieType, bool allowIods, uint64_t* trackChild, uint32_t* childSize);
  bool ReadTrackHeader(TMediaFile& file, uint64_t at, uint32_t size);

  uint32_t m_dwWidth = 0;
  uint32_t m_dwHeight = 0;
  uint64_t m_nDuration = 0;
};

int TMp4Checker::Check(const wchar_t* path) {
  TMediaFile file;
  if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ) || file.Size() < MEDIA_MIN_FILE_SIZE) return MEDIA_ERR_FORMAT;
  if (!Parse(file)) return MEDIA_ERR_FORMAT;
  return static_cast<uint64_t>(m_dwWidth) * m_dwHeight > MEDIA_MAX_PIXELS ? MEDIA_ERR_RESOLUTION : MEDIA_OK;
}

bool TMp4Checker::Parse(TMediaFile& file) {
  uint64_t movieType = 0;
  bool afterFree = false;
  BYTE b[24];
  {
    BYTE head[24];
    if (!file.ReadAt(0, head, sizeof head) || !BytesAre(head + 4, "ftyp")) return false;
    uint64_t pos = Be32(head);  // the box after "ftyp"
    BYTE box[8];
    if (!file.ReadAt(pos, box, 8)) return false;
    if (BytesAre(box + 4, "free")) {
      const uint32_t size = Be32(box);
      if (size > 8)
        pos += size;
      else
        pos += 8;
      if (!file.ReadAt(pos, box, 8)) return false;
    }
    // After the media data we stand at the type field of the box after it;
    // anywhere else right after the header just read.
    pos = BytesAre(box + 4, "mdat") ? pos + Be32(box) + 4 : pos + 8;
    if (!file.ReadAt(pos, b, sizeof b)) return false;
    movieType = pos;
  }
  if (BytesAre(b, "free")) {
    // A free box between the media data and the movie box.
    BYTE size[4];
    if (!file.ReadAt(movieType - 4, size, 4)) return false;
    movieType = movieType - 4 + Be32(size) + 4;
    if (!file.ReadAt(movieType, b, sizeof b)) return false;
    afterFree = true;
  }
  if (!BytesAre(b, "moov")) return false;
  uint64_t child = 0;
  uint32_t childSize = 0;
  if (!FindTrack(file, movieType, afterFree, &child, &childSize)) return false;
  return ReadTrackHeader(file, child, childSize);
}

// From the movie box's type field: the second child must be the track
// (after an object descriptor box, when allowIods). Gives the position of
// the type field of the track's first child and that child's size.
bool TMp4Checker::FindTrack(TMediaFile& file, uint64_t movieType, bool allowIods, uint64_t* trackChild,
                            uint32_t* childSize) {
  BYTE w[8];
  if (!file.ReadAt(movieType + 4, w, 4)) return false;
  uint64_t second = movieType + 4 + Be32(w);  // start of the movie box's second child
  if (!file.ReadAt(second + 4, w, 8)) return false;
  if (allowIods && BytesAre(w, "iods")) {
    BYTE size[4];
    if (!file.ReadAt(second, size, 4)) return false;
    second += Be32(size);
    if (!file.ReadAt(second + 4, w, 8)) return false;
  }
  if (!BytesAre(w, "trak")) return false;
  *childSize = Be32(w + 4);
  *trackChild = second + 12;
  return true;
}

bool TMp4Checker::ReadTrackHeader(TMediaFile& file, uint64_t at, uint32_t size) {
  // The size comes from the file: it must lie within it, and only its first
  // 64 KiB are searched.
  if (at > file.Size() || size > file.Size() - at) return false;
  const DWORD want = size < kMaxTrackRead ? size : kMaxTrackRead;
  if (want == 0) return true;
  std::unique_ptr<BYTE[]> data(new BYTE[want]);
  if (!file.ReadAt(at, data.get(), want)) return false;
  static const BYTE kTkhd[4] = {'t', 'k', 'h', 'd'};
  const long p = FindBytes(data.get(), want, kTkhd, 4, 0, want);
  if (p < 0 || static_cast<DWORD>(p) + 5 > want) return true;
  const BYTE* t = data.get() + p;
  const DWORD left = want - static_cast<DWORD>(p);
  // The width and height words hold the integer parts of the 16.16 values.
  if (t[4] == 0 && left >= 86) {
    m_nDuration = Be32(t + 24);
    m_dwWidth = Be32(t + 78);
    m_dwHeight = Be32(t + 82);
  } else if (t[4] == 1 && left >= 98) {
    // Version 1 has 64-bit times, so everything after them lies 12 bytes on.
    m_nDuration = (static_cast<uint64_t>(Be32(t + 32)) << 32) | Be32(t + 36);
    m_dwWidth = Be32(t + 90);
    m_dwHeight = Be32(t + 94);
  }
  return true;
}

}  // namespace

int CheckMp4File(const wchar_t* path) {
  TMp4Checker checker;
  return checker.Check(path);
}
