// Drawing helpers for the terminal's generated pictures and stand-in
// windows: a label in the terminal's font, and a 32-bit canvas.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace term {

// Draws text single-line and vertically centred in rc, bold, antialiased,
// with a font of the given pixel height, in colour, aligned by align
// (DT_LEFT, DT_CENTER or DT_RIGHT), on a transparent background.
void draw_label(HDC dc, const std::wstring& text, RECT rc, int height, COLORREF colour, UINT align = DT_CENTER);

// rgb (0x00RRGGBB, as pictures are written) as a COLORREF (0x00BBGGRR).
COLORREF colour_ref(uint32_t rgb);
// Fills the rectangle (l, t)-(r, b) with the colour rgb (0x00RRGGBB).
void fill_box(HDC dc, int l, int t, int r, int b, uint32_t rgb);

// A w x h 32-bit top-down DIB selected into its own memory DC; ok() is false
// when it could not be made. Pixels are 0x00RRGGBB, row by row.
class DibCanvas {
 public:
  DibCanvas(int w, int h);
  ~DibCanvas();
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;
  bool ok() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  const uint32_t* bits() const { return bits_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace term
