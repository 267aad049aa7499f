// The MP3 tag reader: ID3v2 (up to 2.3 frame layout) and ID3v1 tags, the
// attached picture, and a probe for the first MPEG audio frame sync.
// One reader exists per process (Mp3TagReader()); loads must not overlap.
#pragma once

#include <windows.h>

#include <cstdio>
#include <vector>

class TMp3TagReader {
 public:
  static constexpr int kSlot = 260;  // characters per text slot, with the terminator

  enum PictureType { kPictureNone = 0, kPictureJpeg = 1, kPictureBmp = 3, kPicturePng = 4 };

  TMp3TagReader();
  ~TMp3TagReader();
  TMp3TagReader(const TMp3TagReader&) = delete;
  TMp3TagReader& operator=(const TMp3TagReader&) = delete;

  // Clears the reader, then reads both tags and probes for MPEG audio.
  // 1 when the file could be opened, else 0 (the reader stays cleared).
  int ParseFile(const wchar_t* path);
  // Writes the picture to name plus the extension of its type (name is
  // extended in place, bounded by capacity). 1 when written and closed.
  int SaveAlbumPicture(wchar_t* name, int capacity);
  void ClearTags();

  // ID3v2 texts.
  wchar_t m_szArtist[kSlot];
  wchar_t m_szTitle[kSlot];
  wchar_t m_szAlbum[kSlot];
  wchar_t m_szGenre[kSlot];
  wchar_t m_szYear[kSlot];
  // ID3v1 texts.
  wchar_t m_szV1Title[kSlot];
  wchar_t m_szV1Artist[kSlot];
  wchar_t m_szV1Album[kSlot];
  wchar_t m_szV1Year[kSlot];
  wchar_t m_szV1Comment[kSlot];
  wchar_t m_szV1Genre[kSlot];
  unsigned int m_nV1Track;

  int PictureType() const { return m_nPictureType; }
  const std::vector<BYTE>& PictureBytes() const { return m_picture; }
  // Candidates the last MPEG probe examined, and whether it found a sync.
  int ProbeCandidates() const { return m_nProbeCandidates; }
  bool ProbeFoundSync() const { return m_bProbeSync; }

 private:
  long ReadId3v2(FILE* f, long fileSize);
  void ReadId3v1(FILE* f, long fileSize);
  void ReadMpegHeader(FILE* f, long start);
  DWORD ParseId3v2Frame(const BYTE* tag, DWORD tagSize, DWORD pos);
  void ReadTextFrame(const BYTE* text, DWORD len, wchar_t* slot, const wchar_t* fallback);
  void ReadPictureFrame(const BYTE* data, DWORD size);
  int ConvertNarrow(const BYTE* text, DWORD len, wchar_t* slot, int maxChars);

  UINT m_nCodePage;
  wchar_t m_szPath[kSlot];
  int m_nPictureType;
  std::vector<BYTE> m_picture;
  int m_nProbeCandidates;
  bool m_bProbeSync;
};

// The process-wide reader.
TMp3TagReader& Mp3TagReader();

// The ID3v1 genre names, 0 to 79.
extern const wchar_t* const Id3GenreTable[80];
