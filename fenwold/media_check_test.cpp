// The media pre-check: every branch of each container check on crafted
// files, the real sample files, and the DivX codec rewrite.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media_check.h"
#include "media_samples_testing.h"
#include "pl_platform.h"

namespace {

// One crafted file and the verdict expected for it. make is a function, so a file's bytes are
// built only when RunCases reaches its row.
struct Case {
  const char* name;  // file name with its extension
  std::function<ByteVec()> make;
  int result;
};

int Check(const std::wstring& path, int* isVideo) { return CheckMediaFile(path.c_str(), isVideo); }

// Writes each file, checks it, and compares both the code and the flag. videoFlag is 1 for a table
// of video extensions and 0 for a table of audio ones.
void RunCases(const std::vector<Case>& cases, int videoFlag) {
  for (const Case& c : cases) {
    std::wstring path = PutSample(c.name, c.make());
    // CheckMediaFile stores only 0 or 1, so a flag still at -1 shows that it was left alone.
    int isVideo = -1;
    EXPECT_EQ(Check(path, &isVideo), c.result) << c.name;
    // A refused audio file leaves the flag alone, while a video extension sets it even when the
    // file is refused. So untagged.mp3 in a table with flag 0 expects -1, and h264.wmv in a table
    // with flag 1 expects 1.
    EXPECT_EQ(isVideo, c.result == MEDIA_ERR_FORMAT && videoFlag == 0 ? -1 : videoFlag) << c.name;
  }
}

// Starts from the sample's defaults and applies change to them; an empty function gives the plain
// sample.
AviSample Avi(std::function<void(AviSample&)> change = nullptr) {
  AviSample s;
  if (change) change(s);
  return s;
}

// Captures change by value, because the maker is called later, from RunCases, when this call's
// argument is gone.
std::function<ByteVec()> AviOf(std::function<void(AviSample&)> change) {
  return [change] { return MakeAvi(Avi(change)); };
}

TEST(AviCheck, VerdictByCodecAndLimits) {
  // The limits are inclusive: 721 x 577 is 416,017 pixels and passes, 800 x 600 is 480,000 and
  // does not. A rate of 30000 over 1001 is about 29.97 frames a second, under 30. In riffsize
  // rows, 4,375,000 bytes over 10 s are 3.5 Mbit/s. The same maximum data rate of 600,000 bytes a
  // second gives code 14 with the default codec and 18 with DX50, so the two rows hold apart the
  // rules of the codecs.
  RunCases(
      {
          {"plain.avi", AviOf(nullptr), MEDIA_OK},
          {"large.avi", AviOf([](AviSample& s) { s.width = 800, s.height = 600; }), MEDIA_ERR_RESOLUTION},
          {"limit.avi", AviOf([](AviSample& s) { s.width = 721, s.height = 577; }), MEDIA_OK},
          {"fps60.avi", AviOf([](AviSample& s) { s.rate = 60; }), MEDIA_ERR_FRAMERATE},
          {"ntsc.avi", AviOf([](AviSample& s) { s.rate = 30000, s.scale = 1001; }), MEDIA_OK},
          // 512 MiB over 10 s: the bit count wraps to 0 in 32 bits.
          {"riff512m.avi", AviOf([](AviSample& s) { s.riffSize = 0x20000000; }), MEDIA_ERR_BITRATE},
          {"maxrate.avi", AviOf([](AviSample& s) { s.maxBytesPerSec = 600000; }), MEDIA_ERR_RESOLUTION},
          {"maxwrap.avi", AviOf([](AviSample& s) { s.maxBytesPerSec = 0x20000000; }), MEDIA_ERR_RESOLUTION},
          {"ac3.avi", AviOf([](AviSample& s) { s.audio = true, s.audioTag = 0x2000; }), MEDIA_OK_AC3},
          {"mp3audio.avi", AviOf([](AviSample& s) { s.audio = true; }), MEDIA_OK},
          {"dx50.avi", AviOf([](AviSample& s) { s.compression = "DX50", s.maxBytesPerSec = 600000; }),
           MEDIA_ERR_BITRATE},
          {"dx50ac3.avi", AviOf([](AviSample& s) { s.compression = "dx50", s.audio = true, s.audioTag = 0x2000; }),
           MEDIA_OK},
          {"other.avi", AviOf([](AviSample& s) { s.compression = "MP42", s.handler = "MP42"; }), MEDIA_OK},
          {"otherac3.avi", AviOf([](AviSample& s) { s.compression = "MP42", s.audio = true, s.audioTag = 0x2000; }),
           MEDIA_OK_AC3},
          {"nolength.avi", AviOf([](AviSample& s) { s.compression = "MP42", s.length = 0; }), MEDIA_ERR_FORMAT},
          // DivX codecs are judged only when the stream handler is DivX.
          {"divxcode.avi", AviOf([](AviSample& s) { s.compression = "DIVX", s.rate = 60; }), MEDIA_OK},
          {"div3.avi", AviOf([](AviSample& s) { s.compression = "DIV3", s.rate = 60; }), MEDIA_OK},
          {"div3divx.avi", AviOf([](AviSample& s) { s.compression = "DIV3", s.handler = "divx", s.rate = 60; }),
           MEDIA_ERR_FRAMERATE},
          // 3.5 Mbit/s: over the DIV3 limit, under the others.
          {"div3rate.avi",
           AviOf([](AviSample& s) { s.compression = "DIV3", s.handler = "DIVX", s.riffSize = 4375000; }),
           MEDIA_ERR_BITRATE},
          // A form size past the end of the file reads as a cut-off file
          // without index: under the limit it gets 15.
          {"xvidrate.avi", AviOf([](AviSample& s) { s.riffSize = 4375000; }), MEDIA_ERR_AVI_INDEX},
      },
      1);
}

TEST(AviCheck, UntimedAndShortStreamsGetAVerdict) {
  // A rate of 1 over a scale of 2 is half a frame a second, which is 0 in whole numbers, and is
  // expected to end like a rate of 0. In shortbig.avi 600,000 bytes counted over one second make
  // 4.8 Mbit/s, above the limit.
  RunCases(
      {
          // A scale or rate of 0 used to divide by zero.
          {"scale0.avi", AviOf([](AviSample& s) { s.scale = 0; }), MEDIA_ERR_FORMAT},
          {"rate0.avi", AviOf([](AviSample& s) { s.rate = 0; }), MEDIA_ERR_FORMAT},
          {"slow.avi", AviOf([](AviSample& s) { s.rate = 1, s.scale = 2; }), MEDIA_ERR_FORMAT},
          // A clip under one second counts as one second.
          {"short.avi", AviOf([](AviSample& s) { s.length = 10; }), MEDIA_OK},
          {"shortbig.avi", AviOf([](AviSample& s) { s.length = 10, s.riffSize = 600000; }), MEDIA_ERR_BITRATE},
      },
      1);
}

TEST(AviCheck, IndexAndContainerKinds) {
  // 5,000 bytes is above the 4,096 minimum, so these files are refused for what they hold and not
  // for their size.
  const std::string text(5000, 't');
  // A missing index is the last thing reported: noindex60.avi still gets the frame rate code and
  // noindexbig.avi the resolution code. A high maximum data rate without an index gives 18, where
  // the same file with its index gives 14.
  RunCases(
      {
          {"noindex.avi", AviOf([](AviSample& s) { s.index = false; }), MEDIA_ERR_AVI_INDEX},
          {"noindex60.avi", AviOf([](AviSample& s) { s.index = false, s.rate = 60; }), MEDIA_ERR_FRAMERATE},
          {"noindexmax.avi", AviOf([](AviSample& s) { s.index = false, s.maxBytesPerSec = 600000; }),
           MEDIA_ERR_BITRATE},
          {"noindexac3.avi", AviOf([](AviSample& s) { s.index = false, s.audio = true, s.audioTag = 0x2000; }),
           MEDIA_ERR_AVI_INDEX},
          {"noindexbig.avi", AviOf([](AviSample& s) { s.index = false, s.width = 1280, s.height = 720; }),
           MEDIA_ERR_RESOLUTION},
          {"oddindex.avi", AviOf([](AviSample& s) { s.indexLastId = "ix00"; }), MEDIA_OK},
          {"wbindex.avi", AviOf([](AviSample& s) { s.indexLastId = "01wb"; }), MEDIA_OK},
          {"nomovi.avi", AviOf([](AviSample& s) { s.movi = false, s.index = false; }), MEDIA_ERR_CONTAINER},
          // A walk that fails after the movi list: no index.
          {"cut.avi",
           [] {
             ByteVec d = MakeAvi(Avi([](AviSample& s) { s.index = false; }));
             // The chunk sizes written before the cut stay as they were, so they now reach beyond
             // the end of the file.
             d.resize(d.size() - 100);
             return d;
           },
           MEDIA_ERR_AVI_INDEX},
          {"text.avi", [text] { return ByteVec(text.begin(), text.end()); }, MEDIA_ERR_CONTAINER},
          {"text.AVI", [text] { return ByteVec(text.begin(), text.end()); }, MEDIA_ERR_CONTAINER},
          {"text.divx", [text] { return ByteVec(text.begin(), text.end()); }, MEDIA_ERR_CONTAINER},
          {"zeros.Avi", [] { return ByteVec(5000, 0); }, MEDIA_ERR_CONTAINER},
          {"small.avi",
           [] {
             ByteVec d = MakeAvi(AviSample());
             // One byte under MEDIA_MIN_FILE_SIZE, the largest file that is refused for its size
             // alone.
             d.resize(4095);
             return d;
           },
           MEDIA_ERR_CONTAINER},
      },
      1);
  // An absent file cannot stand in the table, because RunCases writes a file for each row. The
  // flag is expected to be 1 all the same, since the extension decides it.
  int isVideo = -1;
  EXPECT_EQ(Check(L"\\Temp\\media\\absent.avi", &isVideo), MEDIA_ERR_CONTAINER);
  EXPECT_EQ(isVideo, 1);
}

// Patches a little-endian word of an AVI made from s.
ByteVec AviWithWord(const AviSample& s, size_t at, uint32_t v) {
  ByteVec d = MakeAvi(s);
  // Lowest byte first, as RIFF stores its numbers: 0x7FFFFFF0 is written as F0 FF FF 7F. The four
  // bytes from at must lie inside the sample, as nothing here checks it.
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  return d;
}

TEST(AviCheck, HostileSizesEndTheWalk) {
  // Chunk layout of the sample: RIFF 0, hdrl 12, avih 24, strl 88, strh 100,
  // strf 164, then the movi list at 212.
  const AviSample plain;
  // A size word lies 4 bytes after its chunk's id, so 168 belongs to strf at 164. With 0xFFFFFFF8
  // there, the next chunk would be at 164 + 8 + 0xFFFFFFF8, which is 164 again in 32 bits, and a
  // walk without a guard would not end. The makers hold plain by reference, which works because
  // RunCases calls them before the test returns.
  RunCases(
      {
          // A size whose next offset wraps to the chunk itself in 32 bits.
          {"wrapstrf.avi", [&] { return AviWithWord(plain, 168, 0xFFFFFFF8u); }, MEDIA_OK},
          {"wrapstrl.avi", [&] { return AviWithWord(plain, 92, 0xFFFFFFF4u); }, MEDIA_OK},
          {"hugehdrl.avi", [&] { return AviWithWord(plain, 16, 0x7FFFFFF0u); }, MEDIA_OK},
          // A stream header too short for its fields.
          {"shortstrh.avi", AviOf([](AviSample& s) { s.strhSize = 20; }), MEDIA_ERR_FORMAT},
          {"shortstrf.avi", AviOf([](AviSample& s) { s.strfSize = 8; }), MEDIA_OK},
          // An id of zero is a read failure before the movi list.
          {"zeroid.avi", [&] { return AviWithWord(plain, 88, 0); }, MEDIA_ERR_CONTAINER},
          {"nesting.avi",
           [] {
             // Two hundred thousand nested lists, each inside the one before.
             ByteVec d = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
             // A walk that called itself for each list would need 200,000 nested calls here. The
             // expected code is the container one, since no movi list is ever reached.
             const int depth = 200000;
             for (int i = 0; i < depth; ++i) {
               // The 4 bytes of the list's own type plus 12 for each list still inside it. The
               // outermost gets 4 + 12 * 199,999 = 2,399,992 and the innermost 4. The largest fits
               // in three bytes, which is why the fourth size byte below is a plain 0.
               uint32_t size = static_cast<uint32_t>(4 + 12 * (depth - 1 - i));
               ByteVec l = {'L',
                            'I',
                            'S',
                            'T',
                            static_cast<uint8_t>(size),
                            static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size >> 16),
                            0,
                            'n',
                            'e',
                            's',
                            't'};
               d.insert(d.end(), l.begin(), l.end());
             }
             // A RIFF size leaves out the 8 bytes of its own id and size: 12 + 2,400,000 bytes in
             // all give 2,400,004.
             uint32_t riff = static_cast<uint32_t>(d.size() - 8);
             for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
             return d;
           },
           MEDIA_ERR_CONTAINER},
      },
      1);
}

TEST(AviCheck, Mp4AndAsfUnderAnAviName) {
  // Makes an ASF file from the three words that the AVI path is tested on. The inner lambda copies
  // them, so it can be called after this one has returned.
  auto asf = [](uint32_t last, uint32_t before, uint32_t data = 0) {
    return [=] {
      AsfSample s;
      s.lastWord = last, s.wordBeforeEnd = before, s.dataObjectSize = data;
      return MakeAsf(s);
    };
  };
  // Files of another container under an AVI name are judged by their own headers, not refused
  // outright. Rows that differ in one argument show what decides: avc1 at 152 gives MEDIA_ERR_AVC1
  // and mp4v at the same place passes. For ASF either a last word of 0x30000 or a word before the
  // end of 0x10000 is enough, both 0 give the container code, and 0x1234 gives the format code.
  RunCases(
      {
          {"isom.avi", [] { return MakeFtypHead("isom", "isom", "iso2"); }, MEDIA_OK},
          {"mp41set.avi", [] { return MakeFtypHead("isom", "mp41", "", 24, "\1"); }, MEDIA_OK},
          {"mp41zero.avi", [] { return MakeFtypHead("isom", "mp41", ""); }, MEDIA_ERR_AVC1},
          {"isomh264.avi", [] { return MakeFtypHead("isom", "avc1", "mp41"); }, MEDIA_ERR_AVC1},
          {"mp42avc.avi", [] { return MakeFtypHead("mp42", "mp41", "avc1"); }, MEDIA_ERR_AVC1},
          {"msnv132.avi", [] { return MakeFtypHead("MSNV", "MSNV", "", 132, "avc1"); }, MEDIA_ERR_AVC1},
          {"msnvwalk.avi", [] { return MakeFtypHead("MSNV", "MSNV", ""); }, MEDIA_ERR_CONTAINER},
          {"mp42isom.avi", [] { return MakeFtypHead("mp42", "mp42", "isom"); }, MEDIA_ERR_AVC1},
          {"mp42at152.avi", [] { return MakeFtypHead("mp42", "mp41", "", 152, "avc1"); }, MEDIA_ERR_AVC1},
          {"mp4v152.avi", [] { return MakeFtypHead("mp42", "mp41", "", 152, "mp4v"); }, MEDIA_OK},
          {"otherbrand.avi", [] { return MakeFtypHead("3gp4", "isom", ""); }, MEDIA_ERR_CONTAINER},
          {"asfwhole.avi", asf(0x30000, 0), MEDIA_OK},
          {"asfidx.avi", asf(0, 0x10000), MEDIA_OK},
          {"asfcut.avi", asf(0, 0), MEDIA_ERR_CONTAINER},
          {"asfodd.avi", asf(0x1234, 0), MEDIA_ERR_FORMAT},
          {"asfdata.avi", asf(0x30000, 0, 0x7FFFFFFF), MEDIA_ERR_CONTAINER},
          {"asfhead.avi",
           [] {
             ByteVec d = MakeAsf(AsfSample());
             // The size follows the 16-byte GUID of the header object, lowest byte first, so these
             // bytes make its low word 0x7FFFFFF0.
             d[16] = 0xF0, d[17] = 0xFF, d[18] = 0xFF, d[19] = 0x7F;  // header size far past the end
             return d;
           },
           MEDIA_ERR_CONTAINER},
      },
      1);
}

TEST(MpegCheck, ProgramStreams) {
  // Wraps a change to the default sample into a maker for the table, holding it by value as AviOf
  // does.
  auto mpeg = [](std::function<void(MpegSample&)> change) {
    return [change] {
      MpegSample s;
      change(s);
      return MakeMpeg(s);
    };
  };
  // The bit rate field counts units of 400 bit/s, hence the divisions: 10,000,000 is stored as
  // 25,000. 9 Mbit/s is too much with the default pack byte, while with 0x44, an MPEG-2 pack, 10
  // Mbit/s passes and 11 does not. 0x3FFFF, all 18 bits set, marks a variable rate and is not held
  // against the limit. Rate code 5 stands for 30 frames a second and 6 for 50. Both edge rows
  // leave 6 bytes after sequenceAt: the 4 of the start code and 2 of the fields behind it. In
  // short.mpg the sequence header is moved to 100 to fit the smaller file.
  RunCases(
      {
          {"m1.mpg", mpeg([](MpegSample&) {}), MEDIA_OK},
          {"m1.MPEG", mpeg([](MpegSample&) {}), MEDIA_OK},
          {"fps50.mpg", mpeg([](MpegSample& s) { s.rateCode = 6; }), MEDIA_ERR_FRAMERATE},
          {"fps30.mpg", mpeg([](MpegSample& s) { s.rateCode = 5; }), MEDIA_OK},
          {"code12.mpg", mpeg([](MpegSample& s) { s.rateCode = 12; }), MEDIA_OK},
          {"code15.mpg", mpeg([](MpegSample& s) { s.rateCode = 15; }), MEDIA_OK},
          {"big.mpg", mpeg([](MpegSample& s) { s.width = 800, s.height = 600; }), MEDIA_ERR_RESOLUTION},
          {"m1fast.mpg", mpeg([](MpegSample& s) { s.bitRateField = 9000000 / 400; }), MEDIA_ERR_BITRATE},
          {"m2ok.mpg", mpeg([](MpegSample& s) { s.packByte = 0x44, s.bitRateField = 10000000 / 400; }), MEDIA_OK},
          {"m2fast.mpg", mpeg([](MpegSample& s) { s.packByte = 0x44, s.bitRateField = 11000000 / 400; }),
           MEDIA_ERR_BITRATE},
          {"m2vbr.mpg", mpeg([](MpegSample& s) { s.packByte = 0x44, s.bitRateField = 0x3FFFF; }), MEDIA_OK},
          {"pack31.mpg", mpeg([](MpegSample& s) { s.packByte = 0x31; }), MEDIA_ERR_FORMAT},
          {"noseq.mpg", mpeg([](MpegSample& s) { s.sequence = false; }), MEDIA_ERR_FORMAT},
          {"lateseq.mpg", mpeg([](MpegSample& s) { s.sequenceAt = 131072, s.size = 140000; }), MEDIA_ERR_FORMAT},
          // A start code in the last bytes read, its words beyond them.
          {"edgeseq.mpg", mpeg([](MpegSample& s) { s.sequenceAt = 131064, s.size = 131070; }), MEDIA_ERR_FORMAT},
          {"edgefile.mpg", mpeg([](MpegSample& s) { s.sequenceAt = 8186, s.size = 8192; }), MEDIA_ERR_FORMAT},
          {"short.mpg", mpeg([](MpegSample& s) { s.size = 4095, s.sequenceAt = 100; }), MEDIA_ERR_FORMAT},
          {"notps.mpg", [] { return MakeAvi(AviSample()); }, MEDIA_ERR_FORMAT},
      },
      1);
}

TEST(Mp4Check, FirstTrackHeader) {
  // Same pattern as in the MPEG test: the change is copied into the maker and applied to a fresh
  // sample on each call.
  auto mp4 = [](std::function<void(Mp4Sample&)> change) {
    return [change] {
      Mp4Sample s;
      change(s);
      return MakeMp4(s);
    };
  };
  // A version 1 track header has 64-bit times, so its width and height lie 12 bytes further on
  // than in version 0; v1.mp4 fails if they are read at the old place. A version the check does
  // not know is not measured, so v2.mp4 passes at 800 x 600, and so does tinychild.mp4, whose
  // first child has a size of only 8 bytes. An iods box is accepted when a free box stands before
  // moov, and refused without one.
  RunCases(
      {
          {"plain.mp4", mp4([](Mp4Sample&) {}), MEDIA_OK},
          {"large.mp4", mp4([](Mp4Sample& s) { s.width = 800, s.height = 600; }), MEDIA_ERR_RESOLUTION},
          {"nofree.mp4", mp4([](Mp4Sample& s) { s.freeAfterFtyp = false, s.width = 1920, s.height = 1080; }),
           MEDIA_ERR_RESOLUTION},
          {"v1.mp4", mp4([](Mp4Sample& s) { s.tkhdVersion = 1, s.width = 800, s.height = 600; }), MEDIA_ERR_RESOLUTION},
          {"v1small.mp4", mp4([](Mp4Sample& s) { s.tkhdVersion = 1; }), MEDIA_OK},
          {"v2.mp4", mp4([](Mp4Sample& s) { s.tkhdVersion = 2, s.width = 800, s.height = 600; }), MEDIA_OK},
          // The index first is refused: only files written in one pass pass.
          {"moovfirst.mp4", mp4([](Mp4Sample& s) { s.moovFirst = true; }), MEDIA_ERR_FORMAT},
          {"freemoov.mp4", mp4([](Mp4Sample& s) { s.freeBeforeMoov = true, s.width = 800, s.height = 600; }),
           MEDIA_ERR_RESOLUTION},
          {"freeiods.mp4",
           mp4([](Mp4Sample& s) { s.freeBeforeMoov = true, s.iods = true, s.width = 800, s.height = 600; }),
           MEDIA_ERR_RESOLUTION},
          {"iods.mp4", mp4([](Mp4Sample& s) { s.iods = true; }), MEDIA_ERR_FORMAT},
          {"hugechild.mp4", mp4([](Mp4Sample& s) { s.trackChildSize = 0xFFFFFFF0u; }), MEDIA_ERR_FORMAT},
          {"tinychild.mp4", mp4([](Mp4Sample& s) { s.trackChildSize = 8, s.width = 800, s.height = 600; }), MEDIA_OK},
          {"notftyp.mp4", [] { return MakeMpeg(MpegSample()); }, MEDIA_ERR_FORMAT},
          {"wrapmdat.mp4",
           [] {
             ByteVec d = MakeMp4(Mp4Sample());
             // All four bytes are 0xFF, so byte order plays no part. The size becomes 0xFFFFFFFF,
             // and the next box, at 32 plus that, would wrap to 31 in 32 bits, back before this
             // one.
             d[32] = d[33] = d[34] = d[35] = 0xFF;  // media data size
             return d;
           },
           MEDIA_ERR_FORMAT},
      },
      1);
}

TEST(AsfCheck, VideoStreamProperties) {
  // Turns a change to the default ASF sample into a maker, again copying the change.
  auto asf = [](std::function<void(AsfSample&)> change) {
    return [change] {
      AsfSample s;
      change(s);
      return MakeAsf(s);
    };
  };
  // 65536 x 65536 is 2 to the 32nd, which is 0 in 32-bit arithmetic, so wrap.asf passes wrongly if
  // the pixels are not counted in a wider type. A file without a video stream passes, but still
  // counts as video because of its extension. A file that is too short gets MEDIA_ERR_FILE here,
  // where the MPEG check gives MEDIA_ERR_FORMAT and the AVI check MEDIA_ERR_CONTAINER.
  RunCases(
      {
          {"pal.wmv", asf([](AsfSample&) {}), MEDIA_OK},
          {"svga.wmv", asf([](AsfSample& s) { s.width = 800, s.height = 600; }), MEDIA_ERR_RESOLUTION},
          {"wrap.asf", asf([](AsfSample& s) { s.width = 65536, s.height = 65536; }), MEDIA_ERR_RESOLUTION},
          {"wmv1.asf", asf([](AsfSample& s) { s.codec = "WMV1"; }), MEDIA_OK},
          {"mp43.WMV", asf([](AsfSample& s) { s.codec = "MP43"; }), MEDIA_OK},
          {"h264.wmv", asf([](AsfSample& s) { s.codec = "H264"; }), MEDIA_ERR_FORMAT},
          {"audio.wmv", asf([](AsfSample& s) { s.video = false; }), MEDIA_OK},
          {"notasf.wmv", [] { return MakeAvi(AviSample()); }, MEDIA_ERR_FORMAT},
          {"short.wmv", asf([](AsfSample& s) { s.size = 4095; }), MEDIA_ERR_FILE},
      },
      1);
  int isVideo = -1;
  // The same code as for the short file above: the ASF check does not tell a missing file from one
  // under the minimum.
  EXPECT_EQ(Check(L"\\Temp\\media\\absent.wmv", &isVideo), MEDIA_ERR_FILE);
  EXPECT_EQ(isVideo, 1);
}

TEST(AsfCheck, StreamAtTheEndOfTheScanIsBounded) {
  // The video GUID in the last bytes of the 64 KiB read, its bitmap header
  // beyond them: no stream is taken from there.
  ByteVec d = MakeAsf(AsfSample());
  // Takes the stream type GUID out of a sample with video: 30 bytes of header object, 104 of file
  // properties, then 24 for the GUID and size of the stream properties object, so bytes 158 to
  // 173.
  const ByteVec guid(d.begin() + 30 + 104 + 24, d.begin() + 30 + 104 + 24 + 16);
  d = MakeAsf([] {
    AsfSample s;
    // Without a video stream of its own, the file has only the GUID copied in below for the scan
    // to find.
    s.video = false;
    // Longer than 65,536 bytes, so the scan's read is full and file bytes really follow it.
    s.size = 70000;
    return s;
  }());
  // 65,520 + 16 = 65,536: the GUID just fits into the read, and the bitmap header it announces
  // starts right after it.
  std::copy(guid.begin(), guid.end(), d.begin() + 65520);
  int isVideo = 0;
  EXPECT_EQ(Check(PutSample("edge.wmv", d), &isVideo), MEDIA_OK);
}

TEST(AudioCheck, TagsOggAndRefusals) {
  // Outside the video extensions the content decides and the name does not: a tagged file passes
  // as .aac or with no extension at all. id3v1.mp3 has its tag only at the end, which exercises
  // the second read in CheckId3. short.mp3 has a tag but is one byte under the minimum, and is
  // refused with the same code as an untagged file.
  RunCases(
      {
          {"id3v2.mp3", [] { return MakeMp3(true, false); }, MEDIA_OK},
          {"id3v1.mp3", [] { return MakeMp3(false, true); }, MEDIA_OK},
          {"song.MP3", [] { return MakeMp3(true, true); }, MEDIA_OK},
          {"music.ogg", [] { return MakeOgg(); }, MEDIA_OK},
          {"music.wma",
           [] {
             // An ASF file without video under a name that is not on the video list reaches the
             // audio checks, so the flag comes out as 0 where audio.wmv gets 1.
             AsfSample s;
             s.video = false;
             return MakeAsf(s);
           },
           MEDIA_OK},
          {"tagged.aac", [] { return MakeMp3(true, false); }, MEDIA_OK},
          // Kept as the decoders expect: no tag, no pass; WAV is refused.
          {"untagged.mp3", [] { return MakeMp3(false, false); }, MEDIA_ERR_FORMAT},
          {"tone.wav", [] { return MakeWav(); }, MEDIA_ERR_FORMAT},
          {"short.mp3", [] { return MakeMp3(true, false, 4095); }, MEDIA_ERR_FORMAT},
          {"noextension", [] { return MakeMp3(true, false); }, MEDIA_OK},
          {"untaggedext", [] { return MakeMp3(false, false); }, MEDIA_ERR_FORMAT},
      },
      0);
}

TEST(MediaCheck, MissingFilesByExtension) {
  // The code for a missing file depends on the extension, as each container check reports an open
  // failure in its own way. An absent .mkv passes because that extension is accepted without
  // opening the file. In the last row the last dot is in the folder's name, so the extension reads
  // as "dir\absent", matches no video type, and goes to the audio checks.
  struct Missing {
    const wchar_t* path;
    int result;
    int isVideo;
  } cases[] = {
      {L"\\Temp\\media\\absent.mkv", MEDIA_OK, 1},
      {L"\\Temp\\media\\absent.wmv", MEDIA_ERR_FILE, 1},
      {L"\\Temp\\media\\absent.asf", MEDIA_ERR_FILE, 1},
      {L"\\Temp\\media\\absent.avi", MEDIA_ERR_CONTAINER, 1},
      {L"\\Temp\\media\\absent.divx", MEDIA_ERR_CONTAINER, 1},
      {L"\\Temp\\media\\absent.mpg", MEDIA_ERR_FORMAT, 1},
      {L"\\Temp\\media\\absent.mpeg", MEDIA_ERR_FORMAT, 1},
      {L"\\Temp\\media\\absent.mp4", MEDIA_ERR_FORMAT, 1},
      {L"\\Temp\\media\\absent.mp3", MEDIA_ERR_FORMAT, -1},
      {L"\\Temp\\media.dir\\absent", MEDIA_ERR_FORMAT, -1},
  };
  for (const Missing& c : cases) {
    // Set anew for each row, so that a flag stored for one file cannot hide a missing store for
    // the next.
    int isVideo = -1;
    EXPECT_EQ(CheckMediaFile(c.path, &isVideo), c.result) << c.path;
    EXPECT_EQ(isVideo, c.isVideo) << c.path;
  }
}

// ---- real files made by real tools ------------------------------------------------

std::wstring Fixture(const std::string& name, const std::string& as = "") {
  // Gives the copy another name when as is set, which lets the same bytes be checked under a
  // foreign extension; an empty as keeps the fixture's own name.
  return PutSample(as.empty() ? name : as, ReadHostFile(std::string(FENWOLD_FIXTURES) + "/" + name));
}

TEST(MediaCheck, RealFiles) {
  // Pins the verdicts on files from real encoders, whose layout can differ from that of the
  // crafted samples. The two H.264 files show the order of the boxes deciding: with moov first the
  // format code comes back, otherwise the file passes.
  struct Real {
    const char* name;
    int result;
    int isVideo;
  } cases[] = {
      {"divx.avi", MEDIA_OK, 1},
      {"xvid.avi", MEDIA_OK, 1},
      {"div3.avi", MEDIA_OK, 1},
      {"xvid_ac3.avi", MEDIA_OK_AC3, 1},
      {"mpeg1.mpg", MEDIA_OK, 1},
      {"mpeg2.mpg", MEDIA_OK, 1},
      {"mp4v.mp4", MEDIA_OK, 1},
      {"h264.mp4", MEDIA_OK, 1},
      {"h264_moov_first.mp4", MEDIA_ERR_FORMAT, 1},
      {"wmv2.wmv", MEDIA_OK, 1},
      {"id3v2.mp3", MEDIA_OK, 0},
      {"id3v1.mp3", MEDIA_OK, 0},
      {"audio.ogg", MEDIA_OK, 0},
      {"untagged.mp3", MEDIA_ERR_FORMAT, -1},
      {"audio.wav", MEDIA_ERR_FORMAT, -1},
  };
  for (const Real& c : cases) {
    int isVideo = -1;
    EXPECT_EQ(Check(Fixture(c.name), &isVideo), c.result) << c.name;
    EXPECT_EQ(isVideo, c.isVideo) << c.name;
  }
  // Real files under an AVI name: MP4 and ASF content is recognised and passes, MPEG content is
  // not and gets the container code.
  int isVideo = -1;
  EXPECT_EQ(Check(Fixture("h264.mp4", "h264_as.avi"), &isVideo), MEDIA_OK);  // isom brand: MP4 flag
  EXPECT_EQ(Check(Fixture("wmv2.wmv", "wmv2_as.avi"), &isVideo), MEDIA_OK);
  EXPECT_EQ(Check(Fixture("mpeg1.mpg", "mpeg1_as.avi"), &isVideo), MEDIA_ERR_CONTAINER);
}

// ---- the DivX rewrite ----------------------------------------------------------------

class DivxRewrite : public ::testing::Test {
 protected:
  // Faults are cleared on both sides of a test, so one left set by a test that ended early cannot
  // reach the next.
  void SetUp() override { pl_fault_clear(); }
  void TearDown() override { pl_fault_clear(); }

  // Checks a copy of bytes and returns the verdict; after holds the file.
  int CheckCopy(const std::string& name, const ByteVec& bytes, ByteVec* after) {
    std::wstring path = PutSample(name, bytes);
    int isVideo = 0;
    // The host file is read back only after this call, so after holds whatever the check wrote
    // into the copy.
    int result = CheckMediaFile(path.c_str(), &isVideo);
    *after = ReadHostFile(SampleHostPath(name));
    return result;
  }
  // Lists the differing offsets in rising order. Only the common length is compared, so a change
  // of size has to be tested apart.
  static std::vector<size_t> Differences(const ByteVec& a, const ByteVec& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) at.push_back(i);
    return at;
  }
};

TEST_F(DivxRewrite, ChangesExactlyTheTwoCodecFields) {
  const ByteVec before = ReadHostFile(std::string(FENWOLD_FIXTURES) + "/divx.avi");
  ByteVec after;
  EXPECT_EQ(CheckCopy("rewrite.avi", before, &after), MEDIA_OK);
  // Needed before the offsets are compared, since Differences ignores bytes beyond the shorter
  // file.
  ASSERT_EQ(after.size(), before.size());
  // Both places follow from the usual layout. strh at 100 has its data at 108 and its handler 4
  // bytes in, at 112. strf at 164 has its data at 172 and the compression field 16 bytes in, at
  // 188.
  EXPECT_EQ(Differences(before, after), (std::vector<size_t>{112, 113, 114, 115, 188, 189, 190, 191}));
  EXPECT_EQ(std::string(after.begin() + 112, after.begin() + 116), "xvid");
  EXPECT_EQ(std::string(after.begin() + 188, after.begin() + 192), "xvid");
  // A second check sees Xvid in both fields and changes nothing more.
  ByteVec again;
  // Feeds the rewritten bytes in again under the same name, to show that the rewrite is done once
  // and then stays stable.
  EXPECT_EQ(CheckCopy("rewrite.avi", after, &again), MEDIA_OK);
  EXPECT_EQ(again, after);
}

TEST_F(DivxRewrite, JudgedAsXvidWhetherOrNotTheFileChanges) {
  // A maximum data rate over the limit is refused under Xvid, not DivX.
  AviSample s;
  // The data rate tells the two rule sets apart: 600,000 bytes a second gives MEDIA_ERR_RESOLUTION
  // under Xvid and passes under DivX. The verdict alone thus shows how a file was judged.
  s.handler = "DIVX", s.compression = "divx", s.maxBytesPerSec = 600000;
  ByteVec after;
  const ByteVec usual = MakeAvi(s);
  EXPECT_EQ(CheckCopy("divxmax.avi", usual, &after), MEDIA_ERR_RESOLUTION);
  // Two fields of four bytes each. "divx" and "xvid" differ in each position, in capitals too, so
  // a complete rewrite counts exactly 8.
  EXPECT_EQ(Differences(usual, after).size(), 8u);

  // Layouts that differ from the usual one in a single point. The first two expect the Xvid
  // verdict although no byte of the file may change; the other three expect the DivX verdict.
  struct Layout {
    const char* name;
    std::function<void(AviSample&)> change;
    int result;
  } layouts[] = {
      {"moved.avi", [](AviSample& a) { a.junkBeforeStreams = true; }, MEDIA_ERR_RESOLUTION},
      {"strf44.avi", [](AviSample& a) { a.strfSize = 44; }, MEDIA_ERR_RESOLUTION},
      // Not rewritten at all: judged as DivX, whose rules skip the data rate.
      {"quality.avi", [](AviSample& a) { a.quality = 10000; }, MEDIA_OK},
      {"strh64.avi", [](AviSample& a) { a.strhSize = 64; }, MEDIA_OK},
      {"handler.avi", [](AviSample& a) { a.handler = "Divx"; }, MEDIA_OK},
  };
  for (const Layout& l : layouts) {
    // A fresh copy of s for each layout, so the changes of one row do not add up with those of the
    // next.
    AviSample v = s;
    l.change(v);
    const ByteVec before = MakeAvi(v);
    EXPECT_EQ(CheckCopy(l.name, before, &after), l.result) << l.name;
    EXPECT_EQ(after, before) << l.name;  // the file is left alone
  }
}

TEST_F(DivxRewrite, FailedWriteLeavesTheFileAndTheVerdict) {
  const ByteVec before = ReadHostFile(std::string(FENWOLD_FIXTURES) + "/divx.avi");
  // Runs once with the first WriteFile failing and once with the second. The second run is the
  // harder one: a field may already be written by then, and the file still has to come out as it
  // was, not with one codec field new and the other old.
  for (int nth : {1, 2}) {
    pl_fault_set("WriteFile", nth, ERROR_WRITE_FAULT, false, L"failwrite");
    ByteVec after;
    EXPECT_EQ(CheckCopy("failwrite.avi", before, &after), MEDIA_OK) << nth;
    EXPECT_EQ(after, before) << nth;
    // Cleared inside the loop, so that the next round sets its fault from a clean state.
    pl_fault_clear();
  }
}

TEST_F(DivxRewrite, ReadOnlyFileIsCheckedAndLeftAlone) {
  const ByteVec before = ReadHostFile(std::string(FENWOLD_FIXTURES) + "/divx.avi");
  std::wstring path = PutSample("readonly.avi", before);
  // Set only after PutSample has written the file, which the attribute would otherwise prevent.
  ASSERT_TRUE(SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY));
  int isVideo = 0;
  // The rewrite cannot be made here, but that must not turn into a failed check.
  EXPECT_EQ(CheckMediaFile(path.c_str(), &isVideo), MEDIA_OK);
  EXPECT_EQ(ReadHostFile(SampleHostPath("readonly.avi")), before);
  // Every video check reads a read-only file.
  for (const char* name : {"mpeg1.mpg", "mp4v.mp4", "wmv2.wmv", "xvid.avi"}) {
    // The prefix keeps these copies apart from those of other tests, and leaves the extension, on
    // which the choice of check depends, unchanged.
    std::wstring ro = Fixture(name, std::string("ro_") + name);
    ASSERT_TRUE(SetFileAttributes(ro.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CheckMediaFile(ro.c_str(), &isVideo), MEDIA_OK) << name;
    SetFileAttributes(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // Back to normal, so that a later run can write the sample again.
  SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
