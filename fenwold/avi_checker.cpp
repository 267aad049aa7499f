// The AVI check. The file is only read here; the one change it may make,
// the DivX codec rewrite, happens after the walk through a second handle
// opened for writing.
#include "avi_checker.h"

#include <cstring>

#include "media_check.h"

namespace {

// Container kinds found by the sniffing.
const int kKindAvi = 0;         // walked, with an index or a recognised tail
const int kKindUnreadable = 1;  // cannot be opened, too short
const int kKindNotAvi = 2;      // an ".avi" file that is not RIFF AVI
const int kKindWalkFailed = 3;  // the chunk walk failed before any movi list
const int kKindNoMovi = 4;      // nothing playable found
const int kKindNoIndex = 5;     // a movi list without an index
const int kKindAsfOk = 6;       // an ASF file under an AVI name that looks whole
const int kKindAvc1 = 16;       // an MP4 file with H.264 under an AVI name
const int kKindWalk = -1;       // not decided: walk the chunks

const int kReadFailure = 3;
const int kMaxListDepth = 8;  // real files nest four deep; deeper lists are skipped
const uint64_t kDivxHandlerOffset = 112;
const uint64_t kDivxHeaderStart = 100;

bool IsDivxCode(const BYTE* p) { return BytesAre(p, "divx") || BytesAre(p, "DIVX"); }

// How a codec is judged: the checks in order, and what passing gives.
struct CodecRule {
  const char* codec;      // null: any other codec
  bool handlerOnly;       // checked only when the stream handler is DivX
  bool lengthCheck;       // a stream without frames is refused
  uint32_t bitrateLimit;  // bits per second
  int maxrateCode;        // result for a maximum data rate over the limit; 0: not checked
  bool ac3Check;          // AC3 audio gives MEDIA_OK_AC3
};

const CodecRule kIndexedRules[] = {
    {"DX50", false, false, 0x400000, MEDIA_ERR_BITRATE, false},
    {"DIVX", true, false, 0x400000, 0, false},
    {"DIV3", true, false, 0x300000, 0, false},
    {"XVID", false, false, 0x400000, MEDIA_ERR_RESOLUTION, true},
    {nullptr, false, true, 0x400000, MEDIA_ERR_RESOLUTION, true},
};
const CodecRule kUnindexedRules[] = {
    {"DX50", false, false, 0x400000, MEDIA_ERR_BITRATE, false},
    {"DIVX", true, false, 0x400000, 0, false},
    {"DIV3", true, false, 0x300000, 0, false},
    {"XVID", false, false, 0x400000, MEDIA_ERR_BITRATE, false},
    {nullptr, false, true, 0x400000, MEDIA_ERR_RESOLUTION, false},
};
const uint64_t kMaxDataRate = 0x400000;  // bits per second, avih maximum data rate
const uint16_t kAudioTagAc3 = 0x2000;

}  // namespace

int CheckAviFile(const wchar_t* path) {
  TAviChecker checker;
  return checker.Check(path);
}

int TAviChecker::Check(const wchar_t* path) {
  int kind = kKindUnreadable;
  {
    TMediaFile file;
    if (file.Open(path, GENERIC_READ, FILE_SHARE_READ) && file.Size() >= MEDIA_MIN_FILE_SIZE) kind = Sniff(file, path);
  }
  if (m_bRewriteDue) RewriteDivx(path);
  return Verdict(kind);
}

int TAviChecker::Sniff(TMediaFile& file, const wchar_t* path) {
  BYTE head[12];
  if (!file.ReadAt(0, head, sizeof head)) return kKindUnreadable;
  int kind = kKindWalk;
  if (BytesAre(head + 4, "ftyp")) {
    kind = SniffMp4(file, head);
  } else if (std::memcmp(head, kAsfMagic, 4) == 0) {
    return SniffAsf(file);
  } else if (!(BytesAre(head, "RIFF") && (BytesAre(head + 8, "AVI ") || BytesAre(head + 8, "AVIX")))) {
    // Only the exact spellings name a file that must be AVI; "divx" files
    // and other spellings are walked all the same.
    const wchar_t* ext = MediaExtension(path);
    if (wcscmp(ext, L"avi") == 0 || wcscmp(ext, L"AVI") == 0) return kKindNotAvi;
  }
  return kind != kKindWalk ? kind : WalkFile(file);
}

int TAviChecker::SniffMp4(TMediaFile& file, const BYTE* head) {
  const BYTE* brand = head + 8;
  const bool mp42 = BytesAre(brand, "mp42") || BytesAre(brand, "MSNV");
  const bool isom = BytesAre(brand, "isom");
  if (!mp42 && !isom) return kKindWalk;
  m_bMp4 = 1;
  BYTE b[12];  // file bytes 12 to 23
  if (!file.ReadAt(12, b, sizeof b)) return kKindUnreadable;
  if (mp42) {
    if (BytesAre(b + 8, "avc1")) return kKindAvc1;
    if (BytesAre(b + 4, "MSNV")) {
      BYTE at[12];
      if (!file.ReadAt(132, at, sizeof at)) return kKindUnreadable;
      return BytesAre(at, "avc1") ? kKindAvc1 : kKindWalk;
    }
    if (BytesAre(b + 4, "mp42") && BytesAre(b + 8, "isom")) return kKindAvc1;
    BYTE at[12];
    if (!file.ReadAt(152, at, sizeof at)) return kKindUnreadable;
    if (BytesAre(at, "avc1")) return kKindAvc1;
    if (BytesAre(at, "mp4v")) return kKindAvi;
    return kKindWalk;
  }
  if (BytesAre(b + 4, "isom")) return kKindAvi;
  if (BytesAre(b + 4, "mp41")) {
    BYTE at[12];
    if (!file.ReadAt(24, at, sizeof at)) return kKindUnreadable;
    return Le32(at) != 0 ? kKindAvi : kKindAvc1;
  }
  return kKindAvc1;
}

int TAviChecker::SniffAsf(TMediaFile& file) {
  BYTE w[4];
  if (!file.ReadAt(16, w, 4)) return kKindNoMovi;
  const uint64_t headerSize = Le32(w);  // low word of the header object's size
  if (!file.ReadAt(headerSize + 16, w, 4)) return kKindNoMovi;
  const uint64_t dataSize = Le32(w);  // low word of the data object's size
  const uint64_t size = file.Size();
  if (dataSize > size - 78) return kKindNoMovi;
  if (!file.ReadAt(size - 4, w, 4)) return kKindNoMovi;
  const uint32_t tail = Le32(w);
  if (tail == 0x20000 || tail == 0x30000 || tail == 0x40000 || tail == 0x50000) return kKindAsfOk;
  if (tail != 0) return kKindNoIndex;
  if (!file.ReadAt(size - 12, w, 4)) return kKindNoMovi;
  return Le32(w) == 0x10000 ? kKindAsfOk : kKindNoMovi;
}

int TAviChecker::WalkFile(TMediaFile& file) {
  if (!file.Seek(0) || WalkChunks(file, file.Size(), 0) != 0) return m_nMoviCount > 0 ? kKindNoIndex : kKindWalkFailed;
  // The last index entry's chunk id, or a frame chunk near the end.
  const uint64_t size = file.Size();
  BYTE id[4];
  if (file.ReadAt(size - 16, id, 4) && (BytesAre(id, "00dc") || BytesAre(id, "01wb"))) return kKindAvi;
  if (file.ReadAt(size - 1964, id, 4) && (BytesAre(id, "00dc") || BytesAre(id, "01wb"))) return kKindAvi;
  if (m_nIndexCount > 0) return kKindAvi;
  return m_nMoviCount > 0 ? kKindNoIndex : kKindNoMovi;
}

// Walks the chunks from the file position up to end. Offsets are 64-bit and
// every chunk moves the walk forward by at least its 8-byte header, so the
// walk ends; a list's contents are walked only up to its parent's end.
int TAviChecker::WalkChunks(TMediaFile& file, uint64_t end, int depth) {
  while (file.Tell() < end) {
    const uint64_t start = file.Tell();
    BYTE hdr[8];
    if (!file.Read(hdr, sizeof hdr)) return kReadFailure;
    const uint32_t id = Le32(hdr);
    const uint32_t size = Le32(hdr + 4);
    if (id == 0) return kReadFailure;
    const uint64_t chunkEnd = start + 8 + size + (size & 1);
    // The first level may end past the file (a cut-off recording): its
    // reads fail there. Below it, nothing is read beyond the parent.
    const uint64_t contentEnd = depth == 0 || chunkEnd < end ? chunkEnd : end;

    if (id == FourCC("RIFF") || id == FourCC("LIST")) {
      BYTE type[4];
      if (!file.Read(type, 4)) return kReadFailure;
      if (id == FourCC("RIFF")) m_dwRiffSize = size;
      if (id == FourCC("LIST") && BytesAre(type, "movi")) {
        ++m_nMoviCount;
        BYTE first[4];
        file.Read(first, 4);  // the first frame chunk's id; not used
      } else if (depth < kMaxListDepth) {
        int rc = WalkChunks(file, contentEnd, depth + 1);
        if (rc != 0) return rc;
      }
    } else if (id == FourCC("idx1") || id == FourCC("indx")) {
      ++m_nIndexCount;
    } else if (id == FourCC("strh")) {
      if (!ReadStreamHeader(file, start, size)) return kReadFailure;
    } else if (id == FourCC("strf")) {
      if (!ReadStreamFormat(file, start, size)) return kReadFailure;
    } else if (id == FourCC("avih")) {
      if (!ReadMainHeader(file, size)) return kReadFailure;
    }
    if (!file.Seek(chunkEnd)) return kReadFailure;
  }
  return 0;
}

// Reads min(size, n) bytes of chunk data into buf and zeroes the rest.
static bool ReadChunkData(TMediaFile& file, uint32_t size, BYTE* buf, uint32_t n) {
  std::memset(buf, 0, n);
  const uint32_t take = size < n ? size : n;
  return take == 0 || file.Read(buf, take);
}

bool TAviChecker::ReadStreamHeader(TMediaFile& file, uint64_t chunkStart, uint32_t size) {
  BYTE d[56];
  if (!ReadChunkData(file, size, d, sizeof d)) return false;
  m_dwStreamType = Le32(d);
  if (m_dwStreamType != FourCC("vids")) return true;
  if (IsDivxCode(d + 4)) m_bDivxHandler = 1;
  const uint32_t scale = Le32(d + 20);
  const uint32_t rate = Le32(d + 24);
  m_dwFrameRate = scale != 0 ? rate / scale : 0;
  m_dwVideoHeaderSize = size;
  m_dwLength = Le32(d + 32);
  m_dwQuality = Le32(d + 40);
  m_nVideoHeaderStart = chunkStart;
  return true;
}

bool TAviChecker::ReadStreamFormat(TMediaFile& file, uint64_t chunkStart, uint32_t size) {
  if (m_dwStreamType == FourCC("auds")) {
    BYTE d[2];
    if (!ReadChunkData(file, size, d, sizeof d)) return false;
    m_wAudioTag = Le16(d);
    return true;
  }
  if (m_dwStreamType != FourCC("vids")) return true;
  BYTE d[20];  // a bitmap header up to its compression field
  if (!ReadChunkData(file, size, d, sizeof d)) return false;
  m_dwCompression = Le32(d + 16);
  if (m_bDivxHandler && IsDivxCode(d + 16) && m_dwVideoHeaderSize == 56 && m_dwQuality == 0) {
    // The decoder takes DivX as Xvid. The file is changed only where the
    // fields are known to lie: a bare 40-byte bitmap header, and the video
    // stream header right after a 56-byte main header.
    if (size == 40 && m_nVideoHeaderStart == kDivxHeaderStart) {
      m_bRewriteDue = true;
      m_nRewriteCodecOffset = chunkStart + 8 + 16;
    }
    m_dwCompression = FourCC("xvid");
  }
  return true;
}

bool TAviChecker::ReadMainHeader(TMediaFile& file, uint32_t size) {
  BYTE d[56];
  if (!ReadChunkData(file, size, d, sizeof d)) return false;
  m_dwMaxBytesPerSec = Le32(d + 4);
  m_dwWidth = Le32(d + 32);
  m_dwHeight = Le32(d + 36);
  return true;
}

// Writes "xvid" over the bitmap header's compression field and the stream
// header's handler field. Both must still read DivX; when the second write
// fails the first is undone, so the file is either rewritten or as it was.
void TAviChecker::RewriteDivx(const wchar_t* path) {
  TMediaFile file;
  if (!file.Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ)) return;
  BYTE handler[4], codec[4];
  if (!file.ReadAt(kDivxHandlerOffset, handler, 4) || !file.ReadAt(m_nRewriteCodecOffset, codec, 4)) return;
  if (!IsDivxCode(handler) || !IsDivxCode(codec)) return;
  if (!file.WriteAt(m_nRewriteCodecOffset, "xvid", 4)) {
    file.WriteAt(m_nRewriteCodecOffset, codec, 4);
    return;
  }
  if (!file.WriteAt(kDivxHandlerOffset, "xvid", 4)) {
    file.WriteAt(kDivxHandlerOffset, handler, 4);
    file.WriteAt(m_nRewriteCodecOffset, codec, 4);
  }
}

int TAviChecker::Verdict(int kind) const {
  if (kind == kKindAsfOk) return MEDIA_OK;
  if (kind == kKindAvc1) return MEDIA_ERR_AVC1;
  if (kind != kKindAvi && kind != kKindNoIndex) return MEDIA_ERR_CONTAINER;
  const int pass = kind == kKindAvi ? MEDIA_OK : MEDIA_ERR_AVI_INDEX;
  if (kind == kKindAvi && m_bMp4) return MEDIA_OK;
  if (static_cast<uint64_t>(m_dwWidth) * m_dwHeight > MEDIA_MAX_PIXELS) return MEDIA_ERR_RESOLUTION;

  const CodecRule* rule = kind == kKindAvi ? kIndexedRules : kUnindexedRules;
  while (rule->codec != nullptr && !FourCCIs(m_dwCompression, rule->codec)) ++rule;
  if (rule->handlerOnly && !m_bDivxHandler) return pass;
  if (rule->lengthCheck && m_dwLength < 1) return MEDIA_ERR_FORMAT;
  if (m_dwFrameRate > MEDIA_MAX_FPS) return MEDIA_ERR_FRAMERATE;
  // Without a frame rate (a scale of 0, or rate below scale) the stream
  // has no duration to judge its data rate by.
  if (m_dwFrameRate == 0) return MEDIA_ERR_FORMAT;
  // A clip under one second counts as one second.
  uint64_t seconds = m_dwLength / m_dwFrameRate;
  if (seconds == 0) seconds = 1;
  const uint64_t bitrate = static_cast<uint64_t>(m_dwRiffSize) * 8 / seconds;
  if (bitrate > rule->bitrateLimit) return MEDIA_ERR_BITRATE;
  if (rule->maxrateCode != 0 && static_cast<uint64_t>(m_dwMaxBytesPerSec) * 8 > kMaxDataRate) return rule->maxrateCode;
  if (rule->ac3Check && m_wAudioTag == kAudioTagAc3) return MEDIA_OK_AC3;
  return pass;
}
