/*
 * Keeps three SulmetItem objects in left, center and right slots and loads songs into them with
 * one shared size and stretch setting. Moves only exchange pointers, so loaded items change place
 * without being read again. The manager owns the objects until it is destroyed; emptying a slot
 * unloads its item but keeps the object.
 */
#include "sulmet.h"

SulmetManager::SulmetManager(int stretch, int width, int height)
    : m_pItems{new SulmetItem, new SulmetItem, new SulmetItem},
      m_nWidth(width),
      m_nHeight(height),
      m_nStretch(stretch) {}

SulmetManager::~SulmetManager() {
  for (SulmetItem* item : m_pItems) delete item;
}

int SulmetManager::SetItem(const wchar_t* path, ITEM_POSITION position) {
  return m_pItems[position]->Load(path, m_nStretch, m_nWidth, m_nHeight);
}

SulmetItem* SulmetManager::GetItem(ITEM_POSITION position) { return m_pItems[position]; }

void SulmetManager::DeleteItem(ITEM_POSITION position) { m_pItems[position]->UnLoad(); }

int SulmetManager::AddItemToLeft(const wchar_t* path) {
  // The right item is the one that would drop out, so its object is reused; a failed load returns
  // before any slot moves.
  if (!SetItem(path, ITEM_RIGHT)) return 0;
  RotateItemsToRight();
  return 1;
}

int SulmetManager::AddItemToRight(const wchar_t* path) {
  if (!SetItem(path, ITEM_LEFT)) return 0;
  RotateItemsToLeft();
  return 1;
}

void SulmetManager::MoveItemsToLeft() {
  RotateItemsToLeft();
  // The old left item has come round to the right: ABC turns into BCA, then BC and an empty slot.
  m_pItems[ITEM_RIGHT]->UnLoad();
}

void SulmetManager::MoveItemsToRight() {
  RotateItemsToRight();
  m_pItems[ITEM_LEFT]->UnLoad();
}

// (left, center, right) becomes (center, right, left).
void SulmetManager::RotateItemsToLeft() {
  SulmetItem* left = m_pItems[ITEM_LEFT];
  m_pItems[ITEM_LEFT] = m_pItems[ITEM_CENTER];
  m_pItems[ITEM_CENTER] = m_pItems[ITEM_RIGHT];
  m_pItems[ITEM_RIGHT] = left;
}

// (left, center, right) becomes (right, left, center).
void SulmetManager::RotateItemsToRight() {
  SulmetItem* right = m_pItems[ITEM_RIGHT];
  m_pItems[ITEM_RIGHT] = m_pItems[ITEM_CENTER];
  m_pItems[ITEM_CENTER] = m_pItems[ITEM_LEFT];
  m_pItems[ITEM_LEFT] = right;
}
