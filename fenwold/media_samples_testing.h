// Byte-exact media files for the pre-check's tests and benchmark: each
// builder makes the smallest file of its container that the check reads,
// with the fields a test wants to vary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> ByteVec;

struct AviSample {
  uint32_t width = 320, height = 240;
  uint32_t maxBytesPerSec = 100000;
  std::string handler = "XVID";      // video stream header fccHandler
  std::string compression = "XVID";  // bitmap header biCompression
  uint32_t scale = 1, rate = 25, length = 250, quality = 0;
  uint32_t strhSize = 56;          // video stream header chunk size
  uint32_t strfSize = 40;          // video format chunk size
  bool junkBeforeStreams = false;  // moves the stream list off its usual offset
  bool audio = false;
  uint16_t audioTag = 0x55;  // MP3
  bool movi = true;
  bool index = true;                 // "idx1" at the end
  std::string indexLastId = "00dc";  // chunk id of the index's last entry
  uint32_t frames = 4;
  uint32_t frameBytes = 1500;
  uint32_t riffSize = 0;  // 0: the true size
};
ByteVec MakeAvi(const AviSample& s);

struct MpegSample {
  uint8_t packByte = 0x21;  // 0x21 MPEG-1, 0x44 MPEG-2
  uint32_t width = 352, height = 288;
  uint32_t rateCode = 3;                  // 25 frames per second
  uint32_t bitRateField = 1150000 / 400;  // 0x3FFFF: variable
  uint32_t sequenceAt = 2048;             // offset of the sequence header
  uint32_t size = 8192;
  bool sequence = true;
};
ByteVec MakeMpeg(const MpegSample& s);

struct Mp4Sample {
  std::string brand = "isom";
  bool moovFirst = false;
  bool freeAfterFtyp = true;  // ffmpeg's 8-byte free box
  bool freeBeforeMoov = false;
  bool iods = false;  // object descriptor before the track
  int tkhdVersion = 0;
  uint32_t width = 320, height = 240;
  uint32_t mdatBytes = 5000;
  uint32_t trackChildSize = 0;  // 0: the true tkhd size
};
ByteVec MakeMp4(const Mp4Sample& s);

struct AsfSample {
  bool video = true;
  uint32_t width = 720, height = 576;
  std::string codec = "WMV3";
  uint32_t size = 8192;
  uint32_t dataObjectSize = 0;  // 0: up to the end of the file
  uint32_t lastWord = 0x30000;  // the file's last 4 bytes
  uint32_t wordBeforeEnd = 0;   // the 4 bytes 12 bytes before the end
};
ByteVec MakeAsf(const AsfSample& s);

// Audio files: an MP3 with an ID3v2 tag at the start, with an ID3v1 tag at
// the end, without tags; an Ogg stream; a RIFF WAVE file.
ByteVec MakeMp3(bool id3v2, bool id3v1, uint32_t size = 8192);
ByteVec MakeOgg(uint32_t size = 8192);
ByteVec MakeWav(uint32_t size = 8192);
// An "ftyp" head for the MP4-under-AVI sniffing: brand at 8, the given
// words at 16 and 20, and a code at 132, 152 or 24 when set.
ByteVec MakeFtypHead(const std::string& brand, const std::string& at16, const std::string& at20, uint32_t codeAt = 0,
                     const std::string& code = "", uint32_t size = 8192);

// Writes bytes to a host file; false when it cannot.
bool WriteHostFile(const std::string& hostPath, const ByteVec& bytes);

// The test's own folder under the device root ("\Temp\media"), made on
// first use; PutSample writes a file there and returns its CE path.
std::wstring PutSample(const std::string& name, const ByteVec& bytes);
// The host path of a file in that folder.
std::string SampleHostPath(const std::string& name);
// The bytes of a host file (empty when it cannot be read).
ByteVec ReadHostFile(const std::string& hostPath);
