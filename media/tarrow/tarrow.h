// Tarrow: loads an image file into a screen-compatible bitmap of a requested
// size (exact, or fitted with its aspect kept), turns it by quarter turns and
// draws it; and BitBltForSlide, a slide from the picture on the screen to a
// new one. Exported to the media players and used by the tag library.
#pragma once

#include <windows.h>

#define TARROW_API __attribute__((visibility("default")))

// Fits a w0 x h0 picture into a W x H box keeping its aspect (never
// enlarging): the width first, then the height from the picture's own size.
TARROW_API void TarrowAspectFit(unsigned int boxW, unsigned int boxH, unsigned int w0, unsigned int h0, unsigned int* w,
                                unsigned int* h);

class TARROW_API Tarrow {
 public:
  Tarrow();
  virtual ~Tarrow();
  // Each object owns its bitmap; copies would delete it twice, so none are made.
  Tarrow(const Tarrow&) = delete;
  Tarrow& operator=(const Tarrow&) = delete;

  // Loads path: stretch nonzero gives exactly width x height, 0 the aspect
  // fit inside that box. 1 on success; on failure the object is unloaded.
  int Load(const wchar_t* path, int stretch, int width, int height);
  void UnLoad();
  int IsLoaded() const;
  unsigned int Width() const { return m_nWidth; }
  unsigned int Height() const { return m_nHeight; }
  HBITMAP GetHBitmap() const { return m_hBitmap; }
  unsigned int GetImageWidth() const { return m_nImageWidth; }
  unsigned int GetImageHeight() const { return m_nImageHeight; }
  wchar_t* GetFileName() { return m_szFileName; }
  int GetRotation() const { return m_nRotation; }
  // A quarter turn clockwise (right) or anticlockwise (left), decoded afresh
  // from the file. 0 when nothing is loaded or the rebuild fails.
  int RotateLeft();
  int RotateRight();
  // Copies the bitmap to hdc at (x, y); nothing when there is none.
  void Draw(HDC hdc, int x, int y);

 protected:
  int Rotate();

 private:
  wchar_t m_szFileName[MAX_PATH];
  unsigned int m_nWidth;
  unsigned int m_nHeight;
  HBITMAP m_hBitmap;
  int m_nRotation;
  int m_nStretch;
  unsigned int m_nImageWidth;
  unsigned int m_nImageHeight;
  unsigned int m_nReqWidth;
  unsigned int m_nReqHeight;
};

// Slides src's picture into dst over rc from the right, in steps frames of
// about 10 ms each. 0 when steps is 0, else 1.
extern "C" TARROW_API int BitBltForSlide(HDC dst, RECT rc, HDC src, unsigned int steps);
