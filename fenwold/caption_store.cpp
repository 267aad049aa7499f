// The caption store: four language lists that own their caption records,
// and the cursor-based lookup by playback position.
#include "caption.h"

#include <cstdint>

// Keeps the captions in four lists and finds the one due at a position. Each list has a cursor on
// the caption found last; a lookup starts there, or at the head when it is null, and steps back or
// forward, which works only while the list is sorted by start. A cursor points into its list, so
// emptying the list must also null it. The store owns the records, so pointers handed out by a
// lookup die with Clear.
TCaptionStore::TCaptionStore() {
  for (void*& cursor : m_pCursor) cursor = nullptr;
}

TCaptionStore::~TCaptionStore() { Clear(); }

void FreeCaption(TCaptionInfo* caption) {
  if (caption == nullptr) return;
  delete[] caption->text;
  delete caption;
}

void TCaptionStore::Clear() {
  for (int i = 0; i < CAPTION_LANGUAGES; ++i) {
    TList<TCaptionInfo*>& list = m_lists[i];
    for (void* pos = list.GetHeadPosition(); pos != nullptr;) FreeCaption(list.GetNext(pos));
    list.RemoveAll();
    m_pCursor[i] = nullptr;
  }
}

void TCaptionStore::AddCaption(int list, TCaptionInfo* caption) {
  // The caption belongs to the store from here on: when it cannot be appended it is freed, so the
  // caller must not touch it afterwards. The list index is not checked and must be 0 to 3.
  if (m_lists[list].AddTail(caption) == nullptr) FreeCaption(caption);
}

int TCaptionStore::GetLanguageCount() const {
  int count = 0;
  for (const TList<TCaptionInfo*>& list : m_lists)
    if (list.GetCount() > 0) ++count;
  return count;
}

int TCaptionStore::GetFirstLanguage() const {
  for (int i = 0; i < CAPTION_LANGUAGES; ++i)
    if (m_lists[i].GetCount() > 0) return i;
  return -1;
}

TList<TCaptionInfo*>* TCaptionStore::GetList(int list) {
  if (list < 0 || list >= CAPTION_LANGUAGES) return nullptr;
  return &m_lists[list];
}

void TCaptionStore::ResetCursors() {
  for (void*& cursor : m_pCursor) cursor = nullptr;
}

TCaptionInfo* TCaptionStore::FindCaption(int list, int positionMs, int intervalMs) {
  if (list < 0 || list >= CAPTION_LANGUAGES) return nullptr;
  TList<TCaptionInfo*>& captions = m_lists[list];
  if (captions.GetCount() == 0) return nullptr;
  // A negative interval would let the walk below step back and forth for
  // ever between two captions; it counts as no lead time.
  if (intervalMs < 0) intervalMs = 0;
  // With an interval of 500, a caption at 1000 is due from 750, since 750 + 250 = 1000. The sum is
  // 64-bit so that a late position cannot overflow.
  const int64_t limit = static_cast<int64_t>(positionMs) + intervalMs / 2;

  void* pos = m_pCursor[list] != nullptr ? m_pCursor[list] : captions.GetHeadPosition();
  for (;;) {
    while (captions.GetAt(pos)->start > limit) {
      void* prev = pos;
      captions.GetPrev(prev);
      if (prev == nullptr) {
        m_pCursor[list] = nullptr;
        return nullptr;
      }
      pos = prev;
    }
    void* next = pos;
    captions.GetNext(next);
    // Going forward ignores the lead time: the next caption takes over only at its own start. Of
    // captions with equal starts, the walk moves on to the last.
    if (next == nullptr || positionMs < captions.GetAt(next)->start) {
      m_pCursor[list] = pos;
      return captions.GetAt(pos);
    }
    pos = next;
  }
}

int CompareCaptionStart(const void* a, const void* b) {
  const TCaptionInfo* x = *static_cast<TCaptionInfo* const*>(a);
  const TCaptionInfo* y = *static_cast<TCaptionInfo* const*>(b);
  // Two comparisons instead of a subtraction, which could overflow for distant starts; 3000
  // against 1000 gives 1 - 0 = 1.
  return (x->start > y->start) - (x->start < y->start);
}
