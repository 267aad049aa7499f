// Fuzz target: a SAMI caption file (".smi" beside the media file), read
// into the caption store, then looked up by time as playback does.
#include <cstdint>

#include "caption.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteFile(L"\\fuzz.smi", data, size)) return 0;
  TCaptionStore store;
  store.LoadSami(L"\\fuzz.smi");
  int first = store.GetFirstLanguage();
  if (first >= 0) {
    for (int ms = -1000; ms < 600000; ms += 997) store.FindCaption(first, ms, 500);
    store.ResetCursors();
    store.FindCaption(first, 0x7FFFFFFF, 500);
  }
  return 0;
}
