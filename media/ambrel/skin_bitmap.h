// Skin pictures of the browser: a picture fitted into the screen, or a
// picture drawn over a region of another bitmap so that the result can be
// copied opaquely; and the bitmap object that holds either.
#pragma once

#include <windows.h>

// Loads path fitted (aspect kept, never enlarged) into box[0] x box[1]; on
// success *out is the new bitmap (the old one deleted) and box the size
// made. 1 or 0.
int LoadImageFitted(const wchar_t* path, unsigned int box[2], HBITMAP* out);

// A (right - left) x (bottom - top) bitmap holding background's region at
// (left, top) with path's picture drawn over it at (x, y) in its own size.
// A null or empty path or no background gives 0 with *out unchanged. 1 or 0.
int LoadImageComposited(const wchar_t* path, int x, int y, HBITMAP background, int left, int top, int right, int bottom,
                        HBITMAP* out);

class TSkinBitmap {
 public:
  TSkinBitmap() = default;
  virtual ~TSkinBitmap();
  TSkinBitmap(const TSkinBitmap&) = delete;
  TSkinBitmap& operator=(const TSkinBitmap&) = delete;

  int LoadFitted(const wchar_t* path);
  int LoadComposited(const wchar_t* path, int x, int y, HBITMAP background, int left, int top, int right, int bottom);
  void Free();

  // Plain copy at (x, y); cx or cy of -1 stands for the own size.
  void Draw(HDC hdc, int x, int y, int cx = -1, int cy = -1) const;
  // The whole bitmap at (x, y) with key as the transparent colour.
  void DrawKeyed(HDC hdc, int x, int y, COLORREF key) const;

  HBITMAP GetBitmap() const { return m_hBitmap; }
  unsigned int GetWidth() const { return m_nWidth; }
  unsigned int GetHeight() const { return m_nHeight; }

 private:
  HBITMAP m_hBitmap = nullptr;
  unsigned int m_nWidth = 0;
  unsigned int m_nHeight = 0;
};
