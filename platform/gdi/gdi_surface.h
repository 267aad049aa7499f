// A view of 32-bit pixels and the pixel loops that every drawing call uses.
// Rows may run upwards in memory (negative stride) for bottom-up DIB sections.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gdi {

struct Surface {
  uint32_t* pixels = nullptr;  // top row
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels from one row to the next, may be negative
  uint32_t* row(int y) const { return pixels + static_cast<intptr_t>(y) * stride; }
  bool valid() const { return pixels && width > 0 && height > 0; }
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  Rect intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

inline Rect bounds(const Surface& s) { return {0, 0, s.width, s.height}; }

// Fills a rectangle (clipped to the surface) with one pixel value.
void fill(const Surface& s, Rect r, uint32_t pixel);

// Blends colour over a pixel with coverage 0..255.
inline uint32_t blend(uint32_t dst, uint32_t src, uint32_t a) {
  if (a >= 255) return src;
  if (a == 0) return dst;
  uint32_t ia = 255 - a;
  uint32_t rb = ((src & 0xFF00FF) * a + (dst & 0xFF00FF) * ia + 0x800080) >> 8;
  uint32_t g = ((src & 0x00FF00) * a + (dst & 0x00FF00) * ia + 0x008000) >> 8;
  return (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace gdi
