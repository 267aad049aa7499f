// Sulmet: what an MP3 file shows (seven tag texts and its album picture) and
// a manager of three such items (left, center, right) for the media players.
#pragma once

#include <windows.h>

#include "tarrow.h"

#define SULMET_API __attribute__((visibility("default")))

enum ITEM_POSITION { ITEM_LEFT = 0, ITEM_CENTER = 1, ITEM_RIGHT = 2 };

// The album picture goes through this file (plus ".jpg", ".png" or ".bmp").
inline constexpr const wchar_t* AlbumArtTempFile = L"\\Temp\\test";

class SULMET_API SulmetItem {
 public:
  static constexpr int kText = 260;

  SulmetItem();
  virtual ~SulmetItem();
  // An item owns its picture bitmap; copies would free it twice.
  SulmetItem(const SulmetItem&) = delete;
  SulmetItem& operator=(const SulmetItem&) = delete;

  // 1 when the file could be opened (the item then shows it), else 0 and the
  // item keeps what it held. Loads of every item in the process are serialised.
  int Load(const wchar_t* path, int stretch, int width, int height);
  void UnLoad();

  wchar_t* GetFileName() { return m_szFileName; }
  wchar_t* GetTitle() { return m_szTitle; }
  wchar_t* GetArtist() { return m_szArtist; }
  wchar_t* GetAlbum() { return m_szAlbum; }
  wchar_t* GetTrack() { return m_szTrack; }
  wchar_t* GetYear() { return m_szYear; }
  wchar_t* GetGenre() { return m_szGenre; }
  wchar_t* GetComment() { return m_szComment; }

  void DrawAlbumImage(HDC hdc, int x, int y);
  int GetAlbumImageWidth();
  int GetAlbumImageHeight();
  HBITMAP GetAlbumImageHBitmap();

 private:
  wchar_t m_szFileName[kText];
  wchar_t m_szTitle[kText];
  wchar_t m_szArtist[kText];
  wchar_t m_szAlbum[kText];
  wchar_t m_szTrack[kText];
  wchar_t m_szYear[kText];
  wchar_t m_szGenre[kText];
  wchar_t m_szComment[kText];
  Tarrow m_AlbumImage;
};

class SULMET_API SulmetManager {
 public:
  SulmetManager(int stretch = 1, int width = 240, int height = 240);
  virtual ~SulmetManager();
  SulmetManager(const SulmetManager&) = delete;
  SulmetManager& operator=(const SulmetManager&) = delete;

  int SetItem(const wchar_t* path, ITEM_POSITION position);
  SulmetItem* GetItem(ITEM_POSITION position);
  void DeleteItem(ITEM_POSITION position);
  // Loads path into a spare item that then enters at the left (or right);
  // 0 and nothing moved when the file cannot be opened.
  int AddItemToLeft(const wchar_t* path);
  int AddItemToRight(const wchar_t* path);
  // Shifts the items one place; the item that leaves is emptied.
  void MoveItemsToLeft();
  void MoveItemsToRight();

 protected:
  void RotateItemsToLeft();
  void RotateItemsToRight();

 private:
  SulmetItem* m_pItems[3];
  int m_nWidth;
  int m_nHeight;
  int m_nStretch;
};
