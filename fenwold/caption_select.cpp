// Choosing the caption to show at a position, per language or merged.
#include "caption_select.h"

#include <cstdint>

// The last merged text shown, shared by every player of the process.
static wchar_t s_szLastMerged[MERGED_TEXT_MAX + 1];

// An empty remembered text differs from every merge that has characters, so the next one draws.
void ForgetMergedCaption() { s_szLastMerged[0] = L'\0'; }

int CaptionPosition(int positionMs, int syncOffsetMs) {
  // The subtraction runs in 64 bits because a negative offset can carry it past int: INT32_MAX
  // with offset -10 gives 2147483657, which is then held at INT32_MAX.
  int64_t p = static_cast<int64_t>(positionMs) - syncOffsetMs;
  if (p < 0) return 0;
  if (p > INT32_MAX) return INT32_MAX;
  return static_cast<int>(p);
}

int SelectCaption(TCaptionStore* store, int list, int positionMs, int intervalMs, TCaptionInfo** current) {
  TCaptionInfo* found = store->FindCaption(list, positionMs, intervalMs);
  if (found == nullptr) {
    *current = nullptr;
    return SUBTITLE_CLEAR;
  }
  // Records are compared by address, not by text, so two captions with the same words still count
  // as a change.
  if (found == *current) return SUBTITLE_UNCHANGED;
  *current = found;
  return SUBTITLE_DRAW;
}

int MergeCaptions(TCaptionStore* store, int positionMs, int intervalMs, TCaptionInfo* merged) {
  const wchar_t* texts[CAPTION_LANGUAGES];
  int count = 0;
  size_t total = 0;
  COLORREF color = 0;
  for (int list = 0; list < CAPTION_LANGUAGES; ++list) {
    TCaptionInfo* caption = store->FindCaption(list, positionMs, intervalMs);
    if (caption == nullptr || caption->text == nullptr) continue;
    texts[count++] = caption->text;
    total += wcslen(caption->text);
    if (color == 0) color = caption->color;
  }
  if (total == 0) {
    s_szLastMerged[0] = L'\0';
    return SUBTITLE_CLEAR;
  }

  // Room for the texts, a line feed after each and the terminator: "ab" and "c" need 3 + 2 + 1
  // characters.
  wchar_t* text = new wchar_t[total + count + 1];
  size_t len = 0;
  for (int i = 0; i < count; ++i) {
    for (const wchar_t* t = texts[i]; *t != L'\0'; ++t) text[len++] = *t;
    text[len++] = L'\n';
  }
  while (len >= 2 && text[len - 1] == L'\n') --len;  // never the first character
  text[len] = L'\0';
  // merged takes the new text before the comparison below, so it is replaced even when the result
  // is SUBTITLE_UNCHANGED. Its old text must be null or come from new[].
  delete[] merged->text;
  merged->text = text;
  merged->color = color;

  if (_wcsnicmp(text, s_szLastMerged, MERGED_TEXT_MAX) == 0) return SUBTITLE_UNCHANGED;
  StringCchCopy(s_szLastMerged, MERGED_TEXT_MAX + 1, text);
  return SUBTITLE_DRAW;
}
