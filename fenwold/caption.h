// Captions of the playback library: the caption record, the store of up to
// four language lists read from a SAMI file, and the lookup by time.
#pragma once

#include <windows.h>

#include "shared/tlist.h"

// One caption: shown from its start until the next caption of its list.
struct TCaptionInfo {
  int start;       // milliseconds from the start of the media
  wchar_t* text;   // owned, allocated with new[]
  COLORREF color;  // 0: the playback object's subtitle colour
};

#define CAPTION_LANGUAGES 4
#define CAPTION_TEXT_MAX 1023  // bytes of one caption's SAMI text kept

class TCaptionStore {
 public:
  TCaptionStore();
  virtual ~TCaptionStore();

  // Reads a SAMI file: captions of class "ENCC" into list 1, every other
  // class into list 0, each list sorted by start. Returns 1 when at least one
  // caption was found. A file that cannot be opened leaves the store as it
  // is and returns 0.
  int LoadSami(const wchar_t* path);
  // Frees every caption and its text, empties the lists, resets the cursors.
  void Clear();
  // Number of non-empty lists; index of the first one (-1 when none).
  int GetLanguageCount() const;
  int GetFirstLanguage() const;
  // The caption shown at positionMs in list, or null: a caption shows from
  // half an interval before its start until the position reaches the next
  // caption's start. Moves the list's cursor, so that normal playback looks
  // at one or two captions per call.
  TCaptionInfo* FindCaption(int list, int positionMs, int intervalMs);
  // Forgets the four cursors (after a seek to the start).
  void ResetCursors();
  // The list of a language, or null outside 0..3.
  TList<TCaptionInfo*>* GetList(int list);

 private:
  TCaptionStore(const TCaptionStore&) = delete;
  TCaptionStore& operator=(const TCaptionStore&) = delete;
  int ReadSami(FILE* file);
  void AddCaption(int list, TCaptionInfo* caption);

  TList<TCaptionInfo*> m_lists[CAPTION_LANGUAGES];
  void* m_pCursor[CAPTION_LANGUAGES];
};

// Comparator for TList::Sort: orders TCaptionInfo* by start.
int CompareCaptionStart(const void* a, const void* b);
// Frees a caption record and its text.
void FreeCaption(TCaptionInfo* caption);
// Removes leading spaces, tabs and line feeds in place.
void TrimCaptionText(char* text);
