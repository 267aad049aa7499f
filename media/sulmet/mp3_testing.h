// Byte-exact MP3 files for the tag tests: ID3v2.3 frames, ID3v1 tags and a
// little audio, built in memory and written under the device root.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace mp3test {

using Bytes = std::vector<unsigned char>;

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A frame: id, 32-bit big-endian size, two flag bytes, data.
inline Bytes Frame(const std::string& id, const Bytes& data) {
  Bytes f = Str(id);
  uint32_t n = static_cast<uint32_t>(data.size());
  f.insert(f.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                     static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n), 0, 0});
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// A text frame with encoding byte 0.
inline Bytes Text(const std::string& id, const Bytes& text) { return Frame(id, Cat({Bytes{0}, text})); }

inline Bytes Apic(const std::string& mime, const Bytes& description, const Bytes& picture, unsigned char enc = 0) {
  Bytes d{enc};
  Bytes m = Str(mime);
  d.insert(d.end(), m.begin(), m.end());
  d.push_back(0);
  d.push_back(3);  // front cover
  d.insert(d.end(), description.begin(), description.end());
  d.push_back(0);
  if (enc == 1 || enc == 2) d.push_back(0);
  d.insert(d.end(), picture.begin(), picture.end());
  return Frame("APIC", d);
}

// An ID3v2 tag around frames; the size is written as four 7-bit bytes.
inline Bytes Id3v2(const Bytes& frames, unsigned char major = 3) {
  uint32_t n = static_cast<uint32_t>(frames.size());
  Bytes h = {'I',
             'D',
             '3',
             major,
             0,
             0,
             static_cast<unsigned char>((n >> 21) & 0x7F),
             static_cast<unsigned char>((n >> 14) & 0x7F),
             static_cast<unsigned char>((n >> 7) & 0x7F),
             static_cast<unsigned char>(n & 0x7F)};
  return Cat({h, frames});
}

struct V1 {
  std::string title, artist, album, year, comment;
  int zeroByte = 0;  // the byte before the track (ID3v1.1: 0)
  int track = 0;
  int genre = 255;
};

inline Bytes Id3v1(const V1& v) {
  Bytes t(128, 0);
  t[0] = 'T', t[1] = 'A', t[2] = 'G';
  auto put = [&](int at, const std::string& s, size_t len) {
    for (size_t i = 0; i < s.size() && i < len; ++i) t[at + i] = static_cast<unsigned char>(s[i]);
  };
  put(3, v.title, 30);
  put(33, v.artist, 30);
  put(63, v.album, 30);
  put(93, v.year, 4);
  put(97, v.comment, 30);
  t[125] = static_cast<unsigned char>(v.zeroByte);
  t[126] = static_cast<unsigned char>(v.track);
  t[127] = static_cast<unsigned char>(v.genre);
  return t;
}

// Some MPEG-1 layer III frame headers with silence after them.
inline Bytes Audio(size_t bytes = 64) {
  Bytes a(bytes, 0);
  a[0] = 0xFF, a[1] = 0xFB, a[2] = 0x90, a[3] = 0x00;
  return a;
}

// Writes bytes to a CE path; false on failure.
inline bool Save(const wchar_t* cePath, const Bytes& bytes) {
  FILE* f = _wfopen(cePath, L"wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline Bytes Load(const wchar_t* cePath) {
  Bytes out;
  FILE* f = _wfopen(cePath, L"rb");
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return out;
}

}  // namespace mp3test
