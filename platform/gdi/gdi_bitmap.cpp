// Bitmaps: compatible bitmaps, bitmaps from bits and 32-bit DIB sections.
#include <cstring>

#include "gdi_object.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

using namespace gdi;

namespace {

// Creates bitmaps of three kinds and stores them all as 32-bit pixels holding 0xRRGGBB, whatever
// depth the caller's data had. Each creator gets its storage from makeBitmap and registers the
// object with add, whose handle goes back to the caller. CreateBitmap converts its input once
// through readPixel, while CreateDIBSection hands out the pixel memory itself, so later writes by
// the caller land directly in the bitmap.
uint32_t readPixel(const uint8_t* row, int x, UINT bpp) {
  switch (bpp) {
    case 1:
      // The leftmost pixel is the top bit of its byte: x = 10 reads bit 5 of byte 1.
      return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFF : 0;
    case 8: {
      uint32_t v = row[x];
      return v << 16 | v << 8 | v;
    }
    case 16: {  // 5-6-5
      uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      // The top bits are repeated at the bottom so that full intensity reaches 255: red 31 gives
      // 248 | 7, where a plain shift would stop at 248.
      return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    case 24:
      return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: {
      uint32_t v;
      memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
  }
}

}  // namespace

PLAPI HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (!findDc(hdc)) return nullptr;
  auto b = makeBitmap(width, height);
  return b ? static_cast<HBITMAP>(add(b)) : nullptr;
}

PLAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (planes != 1 || (bpp != 1 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) {
    return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto b = makeBitmap(width, height);
  if (!b) return nullptr;
  if (bits) {
    // Source rows are padded to 16 bits: 3 pixels at 24 bpp are 72 bits, rounded up to 80, so 10
    // bytes.
    size_t rowBytes = ((static_cast<size_t>(width) * bpp + 15) / 16) * 2;
    auto* src = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        b->store[static_cast<size_t>(y) * width + x] = readPixel(src + y * rowBytes, x, bpp);
  }
  return static_cast<HBITMAP>(add(b));
}

PLAPI HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared first, so that each failure below leaves a null pointer beside the null handle.
  if (bits) *bits = nullptr;
  if (hdc && !findDc(hdc)) return nullptr;
  if (!info || section) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  const BITMAPINFOHEADER& h = info->bmiHeader;
  bool masksOk = true;
  if (h.biCompression == BI_BITFIELDS) {
    DWORD m[3];
    memcpy(m, info->bmiColors, sizeof m);
    masksOk = m[0] == 0xFF0000 && m[1] == 0x00FF00 && m[2] == 0x0000FF;
  }
  if (h.biBitCount != 32 || h.biPlanes != 1 || h.biHeight == 0 ||
      (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || !masksOk) {
    gdi::log("CreateDIBSection: only 32-bit RGB sections are supported (asked %d bits)", h.biBitCount);
    return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto b = makeBitmap(h.biWidth, height);
  if (!b) return nullptr;
  b->dibSection = true;
  // The sign is kept here because makeBitmap gets only the absolute height.
  b->bottomUp = h.biHeight > 0;
  if (bits) *bits = b->bits;
  return static_cast<HBITMAP>(add(b));
}
