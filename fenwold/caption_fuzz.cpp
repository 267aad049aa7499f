// Any SAMI text as a player shows it: read into the caption store, then at
// each caption's start (and just before and after) the caption of every
// language is selected, all languages are merged, and each text is drawn
// the way the subtitle area draws it (measured, outlined, centred, word
// wrapped) on an 800 x 120 bitmap.
#include <cstdint>
#include <vector>

#include "caption.h"
#include "caption_select.h"
#include "fuzz_file.h"

namespace {

void draw(HDC mem, const TCaptionInfo* caption) {
  if (caption == nullptr || caption->text == nullptr || caption->text[0] == L'\0') return;
  RECT measure{0, 0, 800, 0};
  DrawTextW(mem, caption->text, -1, &measure, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  RECT text{measure.left, 0, measure.right, 120};
  SetTextColor(mem, caption->color);
  for (int d : {-1, 1}) {
    RECT r{text.left + d, text.top + d, text.right + d, text.bottom + d};
    DrawTextW(mem, caption->text, -1, &r, DT_WORDBREAK | DT_CENTER);
  }
  DrawTextW(mem, caption->text, -1, &text, DT_WORDBREAK | DT_CENTER);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteFile(L"\\fuzz.smi", data, size)) return 0;
  TCaptionStore store;
  if (!store.LoadSami(L"\\fuzz.smi")) return 0;
  std::vector<int> times;
  for (int list = 0; list < CAPTION_LANGUAGES; ++list) {
    TList<TCaptionInfo*>* captions = store.GetList(list);
    void* pos = captions->GetHeadPosition();
    for (int n = 0; pos != nullptr && n < 100; ++n) {
      int start = captions->GetNext(pos)->start;
      for (int d : {-1, 0, 1}) times.push_back(CaptionPosition(start, d));
    }
  }
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(mem, 800, 120);
  HGDIOBJ old = SelectObject(mem, bitmap);
  SetBkMode(mem, TRANSPARENT);
  TCaptionInfo* current[CAPTION_LANGUAGES] = {};
  TCaptionInfo merged{0, nullptr, 0};
  for (int t : times) {
    for (int list = 0; list < CAPTION_LANGUAGES; ++list)
      if (SelectCaption(&store, list, t, 500, &current[list]) == SUBTITLE_DRAW) draw(mem, current[list]);
    if (MergeCaptions(&store, t, 500, &merged) == SUBTITLE_DRAW) draw(mem, &merged);
  }
  delete[] merged.text;
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  return 0;
}
