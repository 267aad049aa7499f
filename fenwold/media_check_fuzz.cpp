// Fuzz target: the media pre-check on a whole file under each extension it
// knows. The first byte of the input picks the extension, the rest is the
// file.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "media_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const wchar_t* const kNames[] = {L"\\fuzz.avi", L"\\fuzz.divx", L"\\fuzz.mpeg", L"\\fuzz.mpg",
                                          L"\\fuzz.mp4", L"\\fuzz.wmv",  L"\\fuzz.asf",  L"\\fuzz.mkv",
                                          L"\\fuzz.mp3", L"\\fuzz.wma",  L"\\fuzz.ogg",  L"\\fuzz.wav"};
  if (size < 1) return 0;
  const wchar_t* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  if (!FuzzWriteFile(name, data + 1, size - 1)) return 0;
  int isVideo = -1;
  CheckMediaFile(name, &isVideo);
  return 0;
}
