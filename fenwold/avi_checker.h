// The AVI check: sniffs the container (AVI, or an MP4 or ASF file under an
// AVI name), walks the RIFF chunks for the stream headers, and judges the
// video against the decoders' limits.
#pragma once

#include <cstdint>

#include "media_file.h"

class TAviChecker {
 public:
  TAviChecker() = default;
  virtual ~TAviChecker() = default;

  // The result code for the file at path (extension avi or divx).
  int Check(const wchar_t* path);

 private:
  int Sniff(TMediaFile& file, const wchar_t* path);
  int SniffMp4(TMediaFile& file, const BYTE* head);
  int SniffAsf(TMediaFile& file);
  int WalkFile(TMediaFile& file);
  int WalkChunks(TMediaFile& file, uint64_t end, int depth);
  bool ReadStreamHeader(TMediaFile& file, uint64_t chunkStart, uint32_t size);
  bool ReadStreamFormat(TMediaFile& file, uint64_t chunkStart, uint32_t size);
  bool ReadMainHeader(TMediaFile& file, uint32_t size);
  void RewriteDivx(const wchar_t* path);
  int Verdict(int kind) const;

  // What the walk found.
  int m_bDivxHandler = 0;      // a video stream handler "divx" or "DIVX"
  int m_nIndexCount = 0;       // "idx1" and "indx" chunks
  uint32_t m_dwRiffSize = 0;   // size of the last RIFF form
  uint32_t m_dwFrameRate = 0;  // rate / scale; 0 when the scale is 0
  int m_nMoviCount = 0;
  uint32_t m_dwStreamType = 0;  // of the last stream header
  uint32_t m_dwVideoHeaderSize = 0;
  uint32_t m_dwCompression = 0;
  uint32_t m_dwWidth = 0;
  uint32_t m_dwHeight = 0;
  uint32_t m_dwMaxBytesPerSec = 0;
  uint32_t m_dwLength = 0;  // frames
  uint32_t m_dwQuality = 0;
  uint16_t m_wAudioTag = 0;
  int m_bMp4 = 0;

  // Where the video stream header began, and the DivX rewrite found due.
  uint64_t m_nVideoHeaderStart = 0;
  bool m_bRewriteDue = false;
  uint64_t m_nRewriteCodecOffset = 0;
};
