// The image kit: one decoded picture that a program loads from a file and
// draws into a rectangle of a device context (BMP, GIF, JPEG and PNG).
#pragma once

#include "pl_gdi.h"

// Format codes of CImageKit::Load.
#define IMAGEKIT_FORMAT_UNKNOWN 0  // find the format from the file's content
#define IMAGEKIT_FORMAT_BMP 1
#define IMAGEKIT_FORMAT_GIF 2
#define IMAGEKIT_FORMAT_JPG 3
#define IMAGEKIT_FORMAT_PNG 4

class CImageKit {
 public:
  // An empty image; format is the code Load uses when given 0.
  explicit CImageKit(DWORD format = IMAGEKIT_FORMAT_UNKNOWN);
  ~CImageKit();
  CImageKit(const CImageKit&) = delete;
  CImageKit& operator=(const CImageKit&) = delete;

  // Decodes the file (CE path) in the given format; when that fails, decodes
  // it again with the format found from its content. A file that is missing,
  // damaged or too large leaves the image empty (one log line says why).
  // Returns true when the image then holds pixels.
  bool Load(LPCWSTR path, DWORD format = IMAGEKIT_FORMAT_UNKNOWN);
  // True when the image holds pixels.
  bool IsValid() const;
  // Releases the pixels; the image is empty again.
  void Destroy();
  DWORD GetWidth() const;
  DWORD GetHeight() const;
  // The format of the loaded picture (IMAGEKIT_FORMAT_*), 0 when empty.
  DWORD GetType() const;
  // Draws the picture scaled into the rectangle x, y, cx, cy (-1: own size),
  // clipped to clip when given; nearest pixel unless smooth. Pixels with
  // alpha are blended over what the DC holds. Returns 0 when there is
  // nothing to draw or the DC is wrong, else 1.
  long Draw(HDC hdc, long x, long y, long cx = -1, long cy = -1, const RECT* clip = nullptr, bool smooth = false) const;

 private:
  struct Impl;
  Impl* m_impl;
  DWORD m_format;
};
