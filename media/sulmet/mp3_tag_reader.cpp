/*
 * Fills one reader object from an MP3 file and later writes out the picture it found. ParseFile
 * clears the old results, then makes three passes over one open handle: the ID3v2 block at the
 * front, the 128-byte ID3v1 tag at the end, and a sync probe starting where the ID3v2 block
 * stopped. Texts of the two tags land in separate slots, so the caller decides which to prefer.
 * Picture bytes stay in memory, so SaveAlbumPicture has to run before ClearTags or the next
 * ParseFile.
 */
#include "mp3_tag_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// An FF with a wrong second byte uses up two bytes but counts once, so the probe may read more
// bytes than this number.
constexpr int kProbeLimit = 10241;  // sync candidates before the probe gives up
constexpr DWORD kFrameHeader = 10;

const wchar_t kNoArtist[] = L"NO ARTIST";
const wchar_t kNoTitle[] = L"NO TITLE";
const wchar_t kNoAlbum[] = L"NO ALBUM";
const wchar_t kNoYear[] = L"NO YEAR";
const wchar_t kNoGenre[] = L" ";

// Text shorter than eight bytes never matches, so seven spaces are kept as real text.
bool StartsWithEightSpaces(const BYTE* p, size_t len) {
  if (len < 8) return false;
  for (int i = 0; i < 8; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// Only the file's bytes are upper-cased, so id must be given in capitals. The caller guarantees
// four readable bytes.
bool IdEquals(const BYTE* p, const char* id) {
  for (int i = 0; i < 4; ++i)
    if (std::toupper(p[i]) != id[i]) return false;
  return true;
}

// Frame sizes use all eight bits of each byte, unlike the tag header's size: 00 00 01 00 gives
// 256.
DWORD BigEndian32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

void CopySlot(wchar_t* slot, const wchar_t* text) {
  wcsncpy(slot, text, TMp3TagReader::kSlot - 1);
  // wcsncpy writes no terminator when text fills the count, so the last character is set by hand.
  slot[TMp3TagReader::kSlot - 1] = 0;
}

// Decodes UTF-16LE code units into wide characters, pairing surrogates;
// stops at a NUL unit or when the slot is full.
void DecodeUtf16Le(const BYTE* p, size_t bytes, wchar_t* slot) {
  int out = 0;
  // Halving drops an odd trailing byte, which keeps both reads below inside the buffer.
  size_t units = bytes / 2;
  for (size_t i = 0; i < units && out < TMp3TagReader::kSlot - 1; ++i) {
    uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      } else {
        // Only the high half is replaced; i stays on it, so the next unit is still decoded in its
        // own right.
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Reached by a low half without a high one, or by a high half that is the last unit.
      u = 0xFFFD;
    }
    slot[out++] = static_cast<wchar_t>(u);
  }
  slot[out] = 0;
}

// The prefix serves twice: it selects the type, and its length tells ReadPictureFrame where the
// MIME text ends.
struct MimeRule {
  const char* prefix;
  int type;
};
const MimeRule kMimeRules[] = {
    {"image/png", TMp3TagReader::kPicturePng},
    {"image/jpeg", TMp3TagReader::kPictureJpeg},
    {"image/jpg", TMp3TagReader::kPictureJpeg},
    {"image/bmp", TMp3TagReader::kPictureBmp},
};

}  // namespace

// The position in the table is the genre byte itself, so entries must not be reordered. ReadId3v1
// checks the byte against the same 80 before indexing.
const wchar_t* const Id3GenreTable[80] = {
    L"Blues",
    L"Classic Rock",
    L"Country",
    L"Dance",
    L"Disco",
    L"Funk",
    L"Grunge",
    L"Hip-Hop",
    L"Jazz",
    L"Metal",
    L"New Age",
    L"Oldies",
    L"Other",
    L"Pop",
    L"R&B",
    L"Rap",
    L"Reggae",
    L"Rock",
    L"Techno",
    L"Industrial",
    L"Alternative",
    L"Ska",
    L"Death Metal",
    L"Pranks",
    L"Soundtrack",
    L"Euro-Techno",
    L"Ambient",
    L"Trip-Hop",
    L"Vocal",
    L"Jazz+Funk",
    L"Fusion",
    L"Trance",
    L"Classical",
    L"Instrumental",
    L"Acid",
    L"House",
    L"Game",
    L"Sound Clip",
    L"Gospel",
    L"Noise",
    L"AlternRock",
    L"Bass",
    L"Soul",
    L"Punk",
    L"Space",
    L"Meditative",
    L"Instrumental Pop",
    L"Instrumental Rock",
    L"Ethnic",
    L"Gothic",
    L"Darkwave",
    L"Techno-Industrial",
    L"Electronic",
    L"Pop-Folk",
    L"Eurodance",
    L"Dream",
    L"Southern Rock",
    L"Comedy",
    L"Cult",
    L"Gangsta",
    L"Top 40",
    L"Christian Rap",
    L"Pop/Funk",
    L"Jungle",
    L"Native American",
    L"Cabaret",
    L"New Wave",
    L"Psychadelic",
    L"Rave",
    L"Showtunes",
    L"Trailer",
    L"Lo-Fi",
    L"Tribal",
    L"Acid Punk",
    L"Acid Jazz",
    L"Polka",
    L"Retro",
    L"Musical",
    L"Rock & Roll",
    L"Hard Rock",
};

TMp3TagReader& Mp3TagReader() {
  static TMp3TagReader reader;
  return reader;
}

// The code page is taken once, at construction. ClearTags leaves m_szPath alone, so it needs its
// own terminator here.
TMp3TagReader::TMp3TagReader() : m_nCodePage(GetACP()) {
  m_szPath[0] = 0;
  ClearTags();
}

TMp3TagReader::~TMp3TagReader() { ClearTags(); }

void TMp3TagReader::ClearTags() {
  for (wchar_t* s : {m_szArtist, m_szTitle, m_szAlbum, m_szGenre, m_szYear, m_szV1Title, m_szV1Artist, m_szV1Album,
                     m_szV1Year, m_szV1Comment, m_szV1Genre})
    s[0] = 0;
  m_nV1Track = 0;
  m_nPictureType = kPictureNone;
  // Swapping with an empty vector releases the picture's memory, which clear() would keep
  // reserved.
  std::vector<BYTE>().swap(m_picture);
  m_nProbeCandidates = 0;
  m_bProbeSync = false;
}

int TMp3TagReader::ParseFile(const wchar_t* path) {
  ClearTags();
  if (!path) return 0;
  CopySlot(m_szPath, path);
  FILE* f = _wfopen(path, L"rb");
  if (!f) return 0;

  // If the size can't be found it stays 0, which skips both tags but still lets the probe run.
  long fileSize = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
  if (fileSize < 0) fileSize = 0;
  std::rewind(f);

  long tagEnd = 0;
  BYTE header[10];
  // The ten-byte minimum also protects ReadId3v2, where fileSize - 10 becomes unsigned. For major
  // version 4 and above tagEnd stays 0, so the probe starts at the top of the file.
  if (fileSize >= 10 && std::fread(header, 1, 10, f) == 10 && std::memcmp(header, "ID3", 3) == 0 && header[3] < 4) {
    tagEnd = 10 + ReadId3v2(f, fileSize);
  }
  ReadId3v1(f, fileSize);
  ReadMpegHeader(f, tagEnd);
  std::fclose(f);
  return 1;
}

// Reads the tag whose header was just read; returns the tag size used. The
// size's bytes carry 7 bits each; a size beyond the file is cut to the file.
long TMp3TagReader::ReadId3v2(FILE* f, long fileSize) {
  BYTE h[10];
  std::rewind(f);
  if (std::fread(h, 1, 10, f) != 10) return 0;
  // Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
  DWORD size = (DWORD(h[6] & 0x7F) << 21) | (DWORD(h[7] & 0x7F) << 14) | (DWORD(h[8] & 0x7F) << 7) | DWORD(h[9] & 0x7F);
  // The cut comes before the allocation, so a false size cannot reserve more memory than the file
  // is long.
  size = std::min<DWORD>(size, static_cast<DWORD>(fileSize - 10));
  std::vector<BYTE> tag(size);
  DWORD got = size ? static_cast<DWORD>(std::fread(tag.data(), 1, size, f)) : 0;
  // Padding and unrecognised frames are crossed one byte at a time. A recognised frame is jumped
  // whole, so its data is not searched for frame ids.
  for (DWORD i = 0; i < got;) {
    DWORD s = 0;
    if (tag[i] >= 'A' && tag[i] <= 'Z') s = ParseId3v2Frame(tag.data(), got, i);
    i += s ? kFrameHeader + s : 1;
  }
  return static_cast<long>(size);
}

// Tries a frame at pos; returns its data size when it is a recognised frame
// lying wholly inside the tag, else 0.
DWORD TMp3TagReader::ParseId3v2Frame(const BYTE* tag, DWORD tagSize, DWORD pos) {
  // The 64-bit sum cannot wrap, as a DWORD sum could with a huge size field.
  if (uint64_t(pos) + kFrameHeader > tagSize) return 0;
  const BYTE* p = tag + pos;
  struct TextFrame {
    const char* id;
    wchar_t* slot;
    const wchar_t* fallback;
  };
  // TRCK has no slot: it is recognised only so that its data gets skipped.
  const TextFrame texts[] = {
      {"TPE1", m_szArtist, kNoArtist}, {"TIT2", m_szTitle, kNoTitle}, {"TALB", m_szAlbum, kNoAlbum},
      {"TYER", m_szYear, kNoYear},     {"TCON", m_szGenre, kNoGenre}, {"TRCK", nullptr, nullptr},
  };
  const TextFrame* text = nullptr;
  for (const TextFrame& t : texts)
    if (IdEquals(p, t.id)) text = &t;
  bool picture = IdEquals(p, "APIC");
  if (!text && !picture) return 0;

  DWORD size = BigEndian32(p + 4);
  // Size 0 is refused because size - 1 below would wrap, and because 0 tells the caller that no
  // frame was found.
  if (size < 1 || uint64_t(pos) + kFrameHeader + size > tagSize) return 0;
  const BYTE* data = p + kFrameHeader;
  if (picture)
    ReadPictureFrame(data, size);
  else if (text->slot)
    ReadTextFrame(data + 1, size - 1, text->slot, text->fallback);
  return size;
}

void TMp3TagReader::ReadTextFrame(const BYTE* text, DWORD len, wchar_t* slot, const wchar_t* fallback) {
  // The first bytes of the text decide the decoding, not the frame's encoding byte. A byte order
  // mark with nothing after it gives an empty slot, not the fallback.
  if (len >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
    DecodeUtf16Le(text + 2, len - 2, slot);
    return;
  }
  if (len >= 1 && text[0] == 0xFF) {
    CopySlot(slot, fallback);
    return;
  }
  // The count is bounded by len because frame text need not end in a zero; anything after a zero
  // is dropped.
  DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(text), len));
  if (n == 0 || StartsWithEightSpaces(text, n)) {
    CopySlot(slot, fallback);
    return;
  }
  ConvertNarrow(text, n, slot, kSlot - 1);
}

// Converts len narrow bytes with the reader's code page into at most
// maxChars characters of slot; returns the characters stored.
int TMp3TagReader::ConvertNarrow(const BYTE* text, DWORD len, wchar_t* slot, int maxChars) {
  // The whole text is converted first and cut afterwards, because MultiByteToWideChar fails
  // outright when its output buffer is too small.
  std::vector<wchar_t> wide(len + 1);
  int n = MultiByteToWideChar(m_nCodePage, 0, reinterpret_cast<const char*>(text), static_cast<int>(len), wide.data(),
                              static_cast<int>(len));
  if (n <= 0) {
    slot[0] = 0;
    return 0;
  }
  n = std::min(n, maxChars);
  std::wmemcpy(slot, wide.data(), n);
  // The slot therefore needs room for maxChars + 1 characters.
  slot[n] = 0;
  return n;
}

// APIC: encoding, MIME type and its zero, picture type, description and its
// terminator (one zero, or two for UTF-16 encodings), picture bytes.
void TMp3TagReader::ReadPictureFrame(const BYTE* data, DWORD size) {
  // More than ten bytes must be present, since the copy below reads data[1] to data[10].
  if (size <= 10) return;
  char mime[11] = {};
  std::memcpy(mime, data + 1, 10);
  const BYTE* m0 = reinterpret_cast<const BYTE*>(mime);
  if (m0[0] == 0xFF || mime[0] == 0 || StartsWithEightSpaces(m0, strnlen(mime, 10))) return;

  int type = kPictureNone;
  DWORD m = 0;
  for (const MimeRule& r : kMimeRules) {
    size_t len = std::strlen(r.prefix);
    if (_strnicmp(mime, r.prefix, len) == 0) {
      type = r.type;
      m = static_cast<DWORD>(len);
      break;
    }
  }
  // Returning here, or at a later check, leaves a picture from an earlier frame in place.
  if (type == kPictureNone) return;

  const BYTE encoding = data[0];
  // Encoding byte, MIME text, its zero and the picture type: for image/jpeg 1 + 10 + 2 = 13.
  const DWORD descStart = 1 + m + 2;
  if (descStart >= size) return;
  DWORD d = 0, term = 0;
  if (encoding == 1 || encoding == 2) {
    // Steps by whole units, so the zero high byte of one character and the zero low byte of the
    // next are not taken for the terminator.
    for (DWORD i = descStart; i + 1 < size; i += 2)
      if (data[i] == 0 && data[i + 1] == 0) {
        d = i - descStart;
        term = 2;
        break;
      }
  } else {
    const void* z = std::memchr(data + descStart, 0, size - descStart);
    if (z) {
      d = static_cast<DWORD>(static_cast<const BYTE*>(z) - (data + descStart));
      term = 1;
    }
  }
  if (term == 0) return;  // the description runs past the frame
  const DWORD start = descStart + d + term;
  if (start >= size) return;

  // A later usable APIC frame replaces an earlier one.
  m_picture.assign(data + start, data + size);
  m_nPictureType = type;
  // The fifth byte of the PNG signature is 0D; a file that carries 0A there gets it put back.
  if (type == kPicturePng && m_picture.size() > 4 && m_picture[4] == 0x0A) m_picture[4] = 0x0D;
}

void TMp3TagReader::ReadId3v1(FILE* f, long fileSize) {
  if (fileSize < 128) return;
  BYTE t[128];
  if (std::fseek(f, fileSize - 128, SEEK_SET) != 0 || std::fread(t, 1, 128, f) != 128) return;
  if (std::memcmp(t, "TAG", 3) != 0) return;

  // A field is used when its first byte is not FF, it is not empty and
  // (where asked) it does not begin with 8 spaces.
  auto field = [&](int offset, int len, wchar_t* slot, bool spacesTest) {
    // The extra zeroed byte terminates a field that fills all 30 bytes.
    char s[31] = {};
    std::memcpy(s, t + offset, len);
    const BYTE* b = reinterpret_cast<const BYTE*>(s);
    size_t n = std::strlen(s);
    if (b[0] == 0xFF || n == 0 || (spacesTest && StartsWithEightSpaces(b, n))) {
      slot[0] = 0;
      return;
    }
    ConvertNarrow(b, static_cast<DWORD>(n), slot, len);
  };
  field(3, 30, m_szV1Title, true);
  field(33, 30, m_szV1Artist, true);
  field(63, 30, m_szV1Album, true);
  field(93, 4, m_szV1Year, false);
  field(97, 30, m_szV1Comment, false);
  // The ID3v1.1 layout: a zero at 125 ends the comment and 126 holds the track. A track byte of FF
  // counts as none.
  m_nV1Track = (t[125] == 0 && t[126] != 0 && t[126] != 0xFF) ? t[126] : 0;
  CopySlot(m_szV1Genre, t[127] < 80 ? Id3GenreTable[t[127]] : L"Unknown Genre");
}

// Looks for an MPEG audio frame sync (FF followed by Fx) from start.
void TMp3TagReader::ReadMpegHeader(FILE* f, long start) {
  m_nProbeCandidates = 0;
  m_bProbeSync = false;
  if (std::fseek(f, start, SEEK_SET) == 0) {
    while (m_nProbeCandidates < kProbeLimit) {
      int c = std::fgetc(f);
      if (c == EOF) break;
      ++m_nProbeCandidates;
      if (c != 0xFF) continue;
      int c2 = std::fgetc(f);
      if (c2 == EOF) break;
      // Consuming the second byte loses no sync: a byte that fails this test cannot be FF, so it
      // cannot start one.
      if ((c2 & 0xF0) == 0xF0) {
        m_bProbeSync = true;
        return;
      }
    }
  }
  OutputDebugString(L"Bitrate Count ERROR \r\n");
}

// The picture is written to a fresh temporary file beside the target, which
// then takes the target's place: a link planted at the target is removed,
// never followed, and the target never holds half a picture.
int TMp3TagReader::SaveAlbumPicture(wchar_t* name, int capacity) {
  const wchar_t* ext = nullptr;
  switch (m_nPictureType) {
    case kPicturePng:
      ext = L".png";
      break;
    case kPictureJpeg:
      ext = L".jpg";
      break;
    case kPictureBmp:
      ext = L".bmp";
      break;
    default:
      return 0;
  }
  if (!name || capacity <= 0) return 0;
  size_t len = wcsnlen(name, capacity);
  // Without a terminator wcsnlen returns capacity, so this test refuses the name before wcscat
  // touches it. Once past it, name keeps its extension even if the write fails.
  if (len + wcslen(ext) + 1 > static_cast<size_t>(capacity)) return 0;
  wcscat(name, ext);

  wchar_t temp[kSlot + 32];
  _snwprintf(temp, sizeof(temp) / sizeof(temp[0]), L"%ls.%u.tmp", name, static_cast<unsigned>(GetCurrentProcessId()));
  // A leftover from an earlier run would make the exclusive open below fail.
  _wremove(temp);
  FILE* f = _wfopen(temp, L"wbx");
  if (!f) return 0;
  bool ok = std::fwrite(m_picture.data(), 1, m_picture.size(), f) == m_picture.size();
  // fclose comes first in the expression so that it runs even after a short write; it can also
  // report errors from flushing buffered data.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) {
    // MoveFile does not overwrite an existing file, so the target has to go first.
    DeleteFile(name);
    if (MoveFile(temp, name)) return 1;
  }
  _wremove(temp);
  return 0;
}
