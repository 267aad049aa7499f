// Builders of byte-exact media files (little-endian RIFF and ASF,
// big-endian MPEG and MP4).
#include "media_samples_testing.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pl_platform.h"

namespace {

// Builds sample media files in memory, byte by byte, and stores them on disk. Out appends to d in
// the byte order asked for; a chunk or box starts with a zero size, and the offset returned on
// opening it is handed back on closing to patch the size in. Nested ones must therefore be closed
// innermost first. The Make functions return the finished bytes, which PutSample writes under
// Temp/media, returning the path in backslash form.
class Out {
 public:
  ByteVec d;
  size_t Size() const { return d.size(); }
  void U8(uint8_t v) { d.push_back(v); }
  void Le16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void Le32(uint32_t v) {
    Le16(v & 0xFFFF);
    Le16(v >> 16);
  }
  void Le64(uint64_t v) {
    Le32(static_cast<uint32_t>(v));
    Le32(static_cast<uint32_t>(v >> 32));
  }
  void Be16(uint32_t v) {
    U8((v >> 8) & 0xFF);
    U8(v & 0xFF);
  }
  void Be32(uint32_t v) {
    Be16(v >> 16);
    Be16(v & 0xFFFF);
  }
  // Takes up exactly four bytes: a shorter string is filled with spaces, a longer one is cut.
  void Tag(const std::string& s) {
    for (size_t i = 0; i < 4; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : ' ');
  }
  void Bytes(const uint8_t* p, size_t n) { d.insert(d.end(), p, p + n); }
  void Zeros(size_t n) { d.insert(d.end(), n, 0); }
  // Only grows the buffer; one already at or past n is left as it is.
  void PadTo(size_t n) {
    if (d.size() < n) Zeros(n - d.size());
  }
  void PatchLe32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PatchBe32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // Opens a RIFF chunk or list; Close patches its size and pads it.
  size_t Open(const std::string& id, const char* type = nullptr) {
    size_t at = Size();
    Tag(id);
    Le32(0);
    if (type) Tag(type);
    return at;
  }
  void Close(size_t at) {
    // The size leaves out the 8 bytes of id and size field but counts a list's type. It is taken
    // before the pad byte, so a 5-byte payload records 5 yet occupies 6.
    PatchLe32(at + 4, static_cast<uint32_t>(Size() - at - 8));
    if (Size() & 1) U8(0);
  }
  size_t OpenBox(const std::string& type) {
    size_t at = Size();
    Be32(0);
    Tag(type);
    return at;
  }
  // Unlike a RIFF chunk, a box counts its own 8-byte header, so an empty box records 8, and no
  // padding follows.
  void CloseBox(size_t at) { PatchBe32(at, static_cast<uint32_t>(Size() - at)); }
};

// The body is built apart in h so that it can be cut or zero-extended to size. The fields add up
// to 56 bytes; a size of 48 drops just the frame rectangle. The chunk header is written with the
// same size, so both agree.
void StreamHeader(Out& o, const std::string& type, const std::string& handler, uint32_t size, uint32_t scale,
                  uint32_t rate, uint32_t length, uint32_t quality) {
  o.Tag("strh");
  o.Le32(size);
  Out h;
  h.Tag(type);
  h.Tag(handler);
  h.Le32(0);  // flags
  h.Le32(0);  // priority, language
  h.Le32(0);  // initial frames
  h.Le32(scale);
  h.Le32(rate);
  h.Le32(0);  // start
  h.Le32(length);
  h.Le32(0);  // suggested buffer size
  h.Le32(quality);
  h.Le32(0);   // sample size
  h.Zeros(8);  // frame rectangle
  h.d.resize(size, 0);
  o.Bytes(h.d.data(), h.d.size());
  if (o.Size() & 1) o.U8(0);
}

}  // namespace

static ByteVec BuildAvi(const AviSample& s, uint32_t filler) {
  Out o;
  size_t riff = o.Open("RIFF", "AVI ");
  size_t hdrl = o.Open("LIST", "hdrl");
  size_t avih = o.Open("avih");
  o.Le32(40000);  // microseconds per frame
  o.Le32(s.maxBytesPerSec);
  o.Le32(0);
  o.Le32(0x10);  // has index
  o.Le32(s.frames);
  o.Le32(0);
  o.Le32(s.audio ? 2 : 1);
  o.Le32(0);
  o.Le32(s.width);
  o.Le32(s.height);
  o.Zeros(16);
  o.Close(avih);
  if (s.junkBeforeStreams) {
    size_t junk = o.Open("JUNK");
    o.Zeros(12);
    o.Close(junk);
  }
  size_t strl = o.Open("LIST", "strl");
  StreamHeader(o, "vids", s.handler, s.strhSize, s.scale, s.rate, s.length, s.quality);
  size_t strf = o.Open("strf");
  Out bih;
  bih.Le32(40);
  bih.Le32(s.width);
  bih.Le32(s.height);
  bih.Le16(1);
  bih.Le16(24);
  bih.Tag(s.compression);
  bih.Le32(s.width * s.height * 3);
  bih.Zeros(16);
  // The structure's own size field stays 40 even when strfSize makes the chunk shorter or longer.
  bih.d.resize(s.strfSize, 0);
  o.Bytes(bih.d.data(), bih.d.size());
  o.Close(strf);
  o.Close(strl);
  if (s.audio) {
    size_t astrl = o.Open("LIST", "strl");
    StreamHeader(o, "auds", "", 56, 1, 44100, 0, 0);
    size_t af = o.Open("strf");
    o.Le16(s.audioTag);
    o.Le16(2);
    o.Le32(44100);
    o.Le32(16000);
    o.Le16(4);
    o.Le16(16);
    o.Le16(0);
    o.Close(af);
    o.Close(astrl);
  }
  o.Close(hdrl);
  if (filler != 0) {
    size_t junk = o.Open("JUNK");
    o.Zeros(filler);
    o.Close(junk);
  }
  std::vector<uint32_t> offsets;
  if (s.movi) {
    size_t movi = o.Open("LIST", "movi");
    for (uint32_t i = 0; i < s.frames; ++i) {
      // Index offsets count from the list's "movi" type, which lies 8 bytes after the start of the
      // list. The first frame thus gets 4, and with 100-byte frames the second gets 4 + 8 + 100 =
      // 112.
      offsets.push_back(static_cast<uint32_t>(o.Size() - movi - 8));
      size_t f = o.Open("00dc");
      o.Zeros(s.frameBytes);
      o.Close(f);
    }
    o.Close(movi);
  }
  if (s.index) {
    size_t idx = o.Open("idx1");
    for (size_t i = 0; i < offsets.size(); ++i) {
      const uint32_t off = offsets[i];
      // Only the last entry takes its id from the sample; without a movi list there are no offsets
      // and the index chunk stays empty.
      o.Tag(i + 1 == offsets.size() ? s.indexLastId : std::string("00dc"));
      o.Le32(0x10);
      o.Le32(off);
      o.Le32(s.frameBytes);
    }
    o.Close(idx);
  } else {
    // Keeps the tail (16 and 1,964 bytes before the end) free of chunk ids.
    size_t junk = o.Open("JUNK");
    o.Zeros(2048);
    o.Close(junk);
  }
  o.Close(riff);
  // Must come after Close, which would overwrite it. Zero keeps the computed size.
  if (s.riffSize != 0) o.PatchLe32(4, s.riffSize);
  return o.d;
}

ByteVec MakeAvi(const AviSample& s) {
  ByteVec d = BuildAvi(s, 0);
  // A short file gets a JUNK chunk inside the form, so that nothing
  // follows the form.
  return d.size() >= 4096 ? d : BuildAvi(s, static_cast<uint32_t>(4096 - d.size()));
}

ByteVec MakeMpeg(const MpegSample& s) {
  Out o;
  o.Be32(0x000001BA);
  o.U8(s.packByte);
  o.Zeros(7);
  // The pack header above takes 12 bytes, so a sequenceAt below 12 puts the sequence header right
  // after it.
  o.PadTo(s.sequenceAt);
  if (s.sequence) {
    o.Be32(0x000001B3);
    // Packs 12 bits of width, 12 of height, 4 of aspect ratio and 4 of frame rate code; 352 x 240
    // with code 4 gives 0x1600F014. A height above 4,095 would spill into the width.
    o.Be32((s.width << 20) | (s.height << 8) | (1u << 4) | s.rateCode);
    // 18 bits of bit rate, a marker bit, 10 bits of buffer size and three zero bits.
    o.Be32((s.bitRateField << 14) | (1u << 13) | (20u << 3));
  }
  // Sets the exact length, cutting off even the headers if s.size is smaller than they are.
  o.d.resize(s.size, 0);
  return o.d;
}

ByteVec MakeMp4(const Mp4Sample& s) {
  Out o;
  size_t ftyp = o.OpenBox("ftyp");
  o.Tag(s.brand);
  o.Be32(0x200);
  o.Tag("isom");
  o.Tag("mp41");
  o.CloseBox(ftyp);
  if (s.freeAfterFtyp) o.CloseBox(o.OpenBox("free"));
  auto mdat = [&] {
    size_t at = o.OpenBox("mdat");
    o.Zeros(s.mdatBytes);
    o.CloseBox(at);
  };
  auto moov = [&] {
    size_t mv = o.OpenBox("moov");
    size_t mvhd = o.OpenBox("mvhd");
    o.Zeros(100);
    o.CloseBox(mvhd);
    if (s.iods) {
      size_t io = o.OpenBox("iods");
      o.Zeros(16);
      o.CloseBox(io);
    }
    size_t trak = o.OpenBox("trak");
    size_t tkhd = o.OpenBox("tkhd");
    o.U8(static_cast<uint8_t>(s.tkhdVersion));
    o.Zeros(3);
    // Version 1 of this box has 64-bit times and duration, so it grows from 92 to 104 bytes, and
    // the fields after the times move with it.
    const int timeBytes = s.tkhdVersion == 1 ? 8 : 4;
    o.Zeros(2 * timeBytes);  // creation, modification
    o.Be32(1);               // track id
    o.Be32(0);
    // The high half of the 64-bit duration.
    if (timeBytes == 8) o.Be32(0);
    o.Be32(2000);  // duration
    o.Zeros(8 + 2 + 2 + 2 + 2);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) o.Be32(m);
    // Width and height are 16.16 fixed point: 320 is stored as 0x01400000.
    o.Be32(s.width << 16);
    o.Be32(s.height << 16);
    o.CloseBox(tkhd);
    // Overrides the size in the tkhd header alone, after CloseBox has set it; trak and moov still
    // count the bytes really written.
    if (s.trackChildSize != 0) o.PatchBe32(tkhd, s.trackChildSize);
    size_t mdia = o.OpenBox("mdia");
    o.Zeros(32);
    o.CloseBox(mdia);
    o.CloseBox(trak);
    o.CloseBox(mv);
  };
  if (s.moovFirst) {
    moov();
    mdat();
  } else {
    mdat();
    if (s.freeBeforeMoov) {
      size_t fr = o.OpenBox("free");
      o.Zeros(24);
      o.CloseBox(fr);
    }
    moov();
  }
  // Pad inside the media data when the file is short, keeping the layout.
  if (o.Size() < 4096) {
    // Each added mdat byte lengthens the file by one, so a 1,000-byte result gains 3,096 and the
    // second call returns exactly 4,096 bytes, ending the recursion.
    Mp4Sample bigger = s;
    bigger.mdatBytes += static_cast<uint32_t>(4096 - o.Size());
    return MakeMp4(bigger);
  }
  return o.d;
}

ByteVec MakeAsf(const AsfSample& s) {
  static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const uint8_t kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  static const uint8_t kStreamProps[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  static const uint8_t kVideo[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                     0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
  static const uint8_t kAudio[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                     0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
  static const uint8_t kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  Out o;
  o.Bytes(kHeader, 16);
  o.Le64(0);  // patched
  o.Le32(2);
  o.U8(1);
  o.U8(2);
  o.Bytes(kFileProps, 16);
  o.Le64(104);
  o.Zeros(104 - 24);
  o.Bytes(kStreamProps, 16);
  // 78 bytes is the fixed part of the stream object, its 24-byte header included. Video adds 11
  // bytes and a 40-byte bitmap header, audio an 18-byte format. These sums must follow any change
  // to the fields written below.
  const size_t streamSize = s.video ? 78 + 11 + 40 : 78 + 18;
  o.Le64(streamSize);
  o.Bytes(s.video ? kVideo : kAudio, 16);
  o.Zeros(16);  // error correction type
  o.Le64(0);
  o.Le32(s.video ? 11 + 40 : 18);
  o.Le32(0);
  o.Le16(1);
  o.Le32(0);
  if (s.video) {
    o.Le32(s.width);
    o.Le32(s.height);
    o.U8(2);
    o.Le16(40);
    o.Le32(40);
    o.Le32(s.width);
    o.Le32(s.height);
    o.Le16(1);
    o.Le16(24);
    o.Tag(s.codec);
    o.Zeros(20);
  } else {
    o.Le16(0x161);
    o.Zeros(16);
  }
  const size_t headerSize = o.Size();
  // Only the low half of the 64-bit size is patched; the high half is already zero.
  o.PatchLe32(16, static_cast<uint32_t>(headerSize));
  o.Bytes(kData, 16);
  // By default the data object reaches to the end of the file. s.size must exceed the header,
  // which is 263 bytes for video and 230 for audio, or the unsigned subtraction wraps.
  const uint32_t dataSize = s.dataObjectSize != 0 ? s.dataObjectSize : static_cast<uint32_t>(s.size - headerSize);
  o.Le64(dataSize);
  // Leaves room for three words at 12, 8 and 4 bytes before the end. For video that needs s.size
  // of at least 263 + 24 + 12 = 299; below that, the words follow the data header directly and the
  // file comes out longer.
  o.PadTo(s.size - 12);
  o.Le32(s.wordBeforeEnd);
  o.Le32(0);
  o.Le32(s.lastWord);
  return o.d;
}

ByteVec MakeMp3(bool id3v2, bool id3v1, uint32_t size) {
  Out o;
  if (id3v2) {
    // The explicit length is needed because the literal contains zero bytes. Its last four bytes
    // give the tag body size, 10, matching the zeros that follow.
    o.Bytes(reinterpret_cast<const uint8_t*>("ID3\x03\x00\x00\x00\x00\x00\x0A"), 10);
    o.Zeros(10);
  }
  // The arithmetic is unsigned, so size must be at least 128 when id3v1 is set.
  while (o.Size() + 4 <= size - (id3v1 ? 128 : 0)) {
    o.Be32(0xFFFB9064);  // MPEG-1 layer III frame header
    o.Zeros(4);
  }
  o.PadTo(size - (id3v1 ? 128 : 0));
  if (id3v1) {
    o.Bytes(reinterpret_cast<const uint8_t*>("TAG"), 3);
    o.Zeros(125);
  }
  return o.d;
}

ByteVec MakeOgg(uint32_t size) {
  Out o;
  o.Bytes(reinterpret_cast<const uint8_t*>("OggS\x00\x02"), 6);
  o.PadTo(size);
  return o.d;
}

ByteVec MakeWav(uint32_t size) {
  Out o;
  size_t riff = o.Open("RIFF", "WAVE");
  size_t fmt = o.Open("fmt ");
  o.Le16(1);
  o.Le16(1);
  o.Le32(11025);
  o.Le32(22050);
  o.Le16(2);
  o.Le16(16);
  o.Close(fmt);
  size_t data = o.Open("data");
  // Pads the whole file, not the chunk: with 44 bytes of headers, a size of 1,000 leaves 956 bytes
  // of data. An odd size gains a pad byte on closing.
  o.PadTo(size);
  o.Close(data);
  o.Close(riff);
  return o.d;
}

ByteVec MakeFtypHead(const std::string& brand, const std::string& at16, const std::string& at20, uint32_t codeAt,
                     const std::string& code, uint32_t size) {
  Out o;
  // The box claims 32 bytes but only 24 are written as fields; the rest comes from the padding, so
  // size should be at least 32.
  o.Be32(32);
  o.Tag("ftyp");
  o.Tag(brand);
  o.Be32(0);
  o.Tag(at16);
  o.Tag(at20);
  o.PadTo(size);
  if (codeAt != 0) {
    // Overwrites in place, so codeAt + 4 must not pass the end of the buffer. Short codes are
    // filled with zeros here, not with spaces as in Tag.
    for (size_t i = 0; i < 4; ++i) o.d[codeAt + i] = i < code.size() ? static_cast<uint8_t>(code[i]) : 0;
  }
  return o.d;
}

bool WriteHostFile(const std::string& hostPath, const ByteVec& bytes) {
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is tested first so that the file is closed even after a short write; a failed final
  // flush also counts as failure.
  return std::fclose(f) == 0 && ok;
}

std::string SampleHostPath(const std::string& name) {
  const std::string dir = pl_fs_dir() + "/Temp/media";
  // Existing directories are fine; a real failure throws.
  std::filesystem::create_directories(dir);
  return dir + "/" + name;
}

std::wstring PutSample(const std::string& name, const ByteVec& bytes) {
  WriteHostFile(SampleHostPath(name), bytes);
  // Widens the name character by character, which suits ASCII names only. A sample of the same
  // name is replaced.
  return L"\\Temp\\media\\" + std::wstring(name.begin(), name.end());
}

ByteVec ReadHostFile(const std::string& hostPath) {
  // A file that cannot be opened yields an empty vector, the same as an empty file.
  std::ifstream in(hostPath, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
