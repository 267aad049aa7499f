// Image fixtures for the graphics tests, written with the image libraries
// themselves (and a small BMP writer of our own), and pixel helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace fixtures {

// A w x h picture as 0xAARRGGBB: a smooth gradient (colours 0), or 4 x 4
// blocks cycling through that many distinct colours (at most 16). With
// alpha, the alpha falls from 255 at the left to 0 at the right.
std::vector<uint32_t> pattern(int w, int h, int colours = 0, bool withAlpha = false);

std::vector<uint8_t> bmp(int w, int h, int bits, bool topDown, const std::vector<uint32_t>& px);
std::vector<uint8_t> jpeg(int w, int h, const std::vector<uint32_t>& px, bool progressive, int quality = 95);
// A four-channel JPEG of one colour, given as the stored (inverted) C, M, Y, K bytes.
std::vector<uint8_t> jpegCmyk(int w, int h, const uint8_t cmyk[4]);
// colourType: 0 grey, 2 RGB, 3 palette, 6 RGBA.
std::vector<uint8_t> png(int w, int h, const std::vector<uint32_t>& px, int colourType);
// An interlaced (Adam7) 8-bit RGBA PNG.
std::vector<uint8_t> pngInterlaced(int w, int h, const std::vector<uint32_t>& px);
// An 8-bit run-length BMP (at most 256 colours): every row as runs of one index.
std::vector<uint8_t> bmpRle8(int w, int h, const std::vector<uint32_t>& px);
// Palette image; transparentIndex -1 for none; interlaced rows if asked.
std::vector<uint8_t> gif(int w, int h, const std::vector<uint32_t>& px, int transparentIndex, bool interlace);

// Writes data to the CE path under the test's device root; returns the CE path.
std::wstring put(const std::wstring& cePath, const std::vector<uint8_t>& data);

// A 32-bit top-down DIB section selected into a new memory DC.
struct Canvas {
  Canvas(int w, int h, uint32_t fill = 0);
  ~Canvas();
  uint32_t at(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
  void set(int x, int y, uint32_t v) { bits[y * width + x] = v; }
  int width, height;
  uint32_t* bits = nullptr;
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
};

}  // namespace fixtures
