// Fuzz target: the MP3 tag reader on a whole file (ID3v2 frames, the
// attached picture, the ID3v1 tag and the MPEG frame probe), then the
// picture written out as the browser asks for it.
#include <cstdint>

#include "fuzz_file.h"
#include "mp3_tag_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (CreateDirectory(L"\\Temp", nullptr), true);
  (void)ready;
  if (!FuzzWriteFile(L"\\fuzz.mp3", data, size)) return 0;
  TMp3TagReader& reader = Mp3TagReader();
  if (reader.ParseFile(L"\\fuzz.mp3") != 1) __builtin_trap();  // the file is there
  wchar_t name[260] = L"\\Temp\\test";
  reader.SaveAlbumPicture(name, 260);
  return 0;
}
