// Block transfers: BitBlt with raster operations, StretchBlt, colour-keyed
// TransparentBlt / TransparentImage, PatBlt and rectangle fills.
#include <cstring>
#include <vector>

#include "gdi_object.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

using namespace gdi;

namespace {

// The three-operand raster code of a raster operation.
inline uint8_t rop3(DWORD rop) { return static_cast<uint8_t>(rop >> 16); }
// A raster code is a truth table indexed by pattern * 4 + source * 2 + destination. Shifting by 2
// puts entries that differ only in the source bit on top of each other, and 0x33 picks those four
// pairs. 0xCC leaves 0x33, so the source matters; 0xF0 leaves 0, so it does not.
inline bool usesSource(uint8_t r) { return ((r >> 2) ^ r) & 0x33; }

// Applies a raster code bitwise to pattern, source and destination.
inline uint32_t applyRop(uint8_t r, uint32_t p, uint32_t s, uint32_t d) {
  // Shortcuts for common codes. For 24-bit operands they give what the loop below would give.
  switch (r) {
    case 0xCC:
      return s;
    case 0x88:
      return s & d;
    case 0xEE:
      return s | d;
    case 0x66:
      return s ^ d;
    case 0x33:
      return ~s & 0xFFFFFF;
    case 0xF0:
      return p;
    case 0x00:
      return 0;
    case 0xFF:
      return 0xFFFFFF;
    case 0x55:
      return ~d & 0xFFFFFF;
    case 0x5A:
      return p ^ d;
  }
  uint32_t out = 0;
  // Bit i of the code says whether its combination of operand bits yields 1. 0xB8 has bits 3, 4, 5
  // and 7 set: the pattern where the source bit is 0, the destination where it is 1.
  for (int i = 0; i < 8; i++) {
    if (!((r >> i) & 1)) continue;
    uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    out |= term;
  }
  return out & 0xFFFFFF;
}

// A missing or null brush counts as pattern 0, so raster codes with a pattern still run.
uint32_t patternOf(const Dc& dc) { return dc.brush && !dc.brush->null ? dc.brush->colour : 0; }

// A source of pixels: a DC's surface, or a bitmap for TransparentImage.
bool sourceSurface(HANDLE h, Surface* s, POINT* vp) {
  auto obj = find(h);
  if (!obj) return false;
  // The viewport goes back with the surface because source coordinates are relative to it; a bare
  // bitmap has no origin to add.
  if (obj->kind == Kind::Dc) {
    auto& dc = static_cast<Dc&>(*obj);
    *s = dc.target();
    *vp = dc.viewport;
    return true;
  }
  if (obj->kind == Kind::Bitmap) {
    *s = static_cast<Bitmap&>(*obj).surface();
    *vp = {0, 0};
    return true;
  }
  return pl_fail(ERROR_INVALID_HANDLE, false);
}

// Copies a source block (same size) with a raster code. Both rectangles are
// in device pixels and already clipped.
void copyBlock(const Surface& d, int dx, int dy, const Surface& s, int sx, int sy, int w, int h, uint8_t r,
               uint32_t pattern) {
  // The pixel pointers are compared, not the DCs, so two DCs on one surface are also seen as
  // overlapping.
  bool same = d.pixels == s.pixels;
  bool upward = same && sy < dy;  // copy bottom rows first to keep an overlap intact
  for (int i = 0; i < h; i++) {
    int row = upward ? h - 1 - i : i;
    uint32_t* dp = d.row(dy + row) + dx;
    const uint32_t* sp = s.row(sy + row) + sx;
    if (r == 0xCC) {
      // memmove copes with a sideways overlap within the row.
      memmove(dp, sp, static_cast<size_t>(w) * 4);
    } else if (same && sy == dy && sx < dx) {
      // Moving right inside one row has to start at the end: going forwards from columns 0-2 to
      // 1-3 would overwrite column 1 before it is read.
      for (int x = w - 1; x >= 0; x--) dp[x] = applyRop(r, pattern, sp[x], dp[x]);
    } else {
      for (int x = 0; x < w; x++) dp[x] = applyRop(r, pattern, sp[x], dp[x]);
    }
  }
}

// The general stretched copy: maps every destination pixel of the device
// rectangle (x, y, w, h) to a source pixel of (sx, sy, sw, sh) by nearest
// neighbour. key >= 0 leaves out source pixels of that value.
void stretchBlock(const Surface& d, Rect clipDst, int x, int y, int w, int h, const Surface& s, int sx, int sy, int sw,
                  int sh, uint8_t r, uint32_t pattern, int64_t key) {
  // Only the loop range is clipped. The scale below still uses the full x, y, w and h, so a partly
  // hidden block keeps its proportions.
  Rect dr = Rect{x, y, x + w, y + h}.intersect(clipDst);
  if (dr.empty()) return;
  // Read from a copy when source and destination share pixels.
  std::vector<uint32_t> copy;
  Surface src = s;
  if (d.pixels == s.pixels) {
    Rect sr = Rect{sx, sy, sx + sw, sy + sh}.intersect(bounds(s));
    if (sr.empty()) return;
    copy.resize(static_cast<size_t>(sr.width()) * sr.height());
    for (int yy = 0; yy < sr.height(); yy++)
      memcpy(&copy[static_cast<size_t>(yy) * sr.width()], s.row(sr.top + yy) + sr.left,
             static_cast<size_t>(sr.width()) * 4);
    src = Surface{copy.data(), sr.width(), sr.height(), sr.width()};
    // The copy starts at the clipped corner, so the origin moves with it. It stays negative if the
    // block began left of or above the surface, and the range checks below skip those pixels.
    sx -= sr.left;
    sy -= sr.top;
  }
  std::vector<int> cols(dr.width());
  for (int i = 0; i < dr.width(); i++) {
    int64_t dxi = dr.left + i - x;
    // Samples at pixel centres in whole numbers: 2 columns stretched to 4 give 2/8, 6/8, 10/8 and
    // 14/8, so columns 0, 0, 1, 1. The columns are worked out once, as they are the same for each
    // row.
    cols[i] = sx + static_cast<int>((2 * dxi + 1) * sw / (2 * static_cast<int64_t>(w)));
  }
  for (int yy = dr.top; yy < dr.bottom; yy++) {
    int64_t dyi = yy - y;
    int srow = sy + static_cast<int>((2 * dyi + 1) * sh / (2 * static_cast<int64_t>(h)));
    // Destination pixels that map outside the source keep their old value instead of repeating the
    // edge.
    if (srow < 0 || srow >= src.height) continue;
    const uint32_t* sp = src.row(srow);
    uint32_t* dp = d.row(yy);
    for (int i = 0; i < dr.width(); i++) {
      int c = cols[i];
      if (c < 0 || c >= src.width) continue;
      // The top byte is dropped before the key test, so that a value left there cannot stop a
      // match.
      uint32_t v = sp[c] & 0xFFFFFF;
      if (key >= 0 && v == key) continue;
      dp[dr.left + i] = applyRop(r, pattern, v, dp[dr.left + i]);
    }
  }
}

bool checkExtents(int w, int h) {
  // Negative extents, which would ask for a mirrored copy, are refused.
  if (w < 0 || h < 0) return pl_fail(ERROR_INVALID_PARAMETER, false);
  return true;
}

// Common path of the scaled and keyed transfers; key is -1 for none. Handles and extents are
// checked before the zero-size exit, so a wrong handle fails even for an empty block. A DC without
// a valid surface succeeds and draws nothing.
BOOL stretchCommon(HDC hdst, int x, int y, int w, int h, HANDLE hsrc, int sx, int sy, int sw, int sh, uint8_t r,
                   int64_t key) {
  auto dst = findDc(hdst);
  if (!dst) return FALSE;
  Surface s;
  POINT svp;
  if (!sourceSurface(hsrc, &s, &svp)) return FALSE;
  if (!checkExtents(w, h) || !checkExtents(sw, sh)) return FALSE;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;
  Surface d = dst->target();
  if (!d.valid() || !s.valid()) return TRUE;
  stretchBlock(d, bounds(d), x + dst->viewport.x, y + dst->viewport.y, w, h, s, sx + svp.x, sy + svp.y, sw, sh, r,
               patternOf(*dst), key);
  return TRUE;
}

}  // namespace

// The window layer's system colours, when it is linked in.
extern "C" DWORD GetSysColor(int index) __attribute__((weak));

namespace {

uint32_t sysColour(int index) {
  // A weak function that is not linked in has a null address, so this picks between the window
  // layer's colours and the table.
  if (GetSysColor) return toPixel(GetSysColor(index));
  static const uint32_t colours[] = {0xC8C8C8, 0x000000, 0x0A246A, 0x808080, 0xF0F0F0, 0xFFFFFF, 0x000000, 0x000000,
                                     0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
                                     0x808080, 0x808080, 0x000000, 0x000000, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
                                     0xFFFFE1, 0xD4D0C8, 0x000000, 0xA6CAF0, 0xC0C0C0};
  return index >= 0 && index < static_cast<int>(sizeof colours / sizeof colours[0]) ? colours[index] : 0;
}

// The fill colour of a brush handle or of a system colour index + 1; false
// for a null brush or a wrong handle.
bool brushColour(HBRUSH brush, uint32_t* colour, bool* valid) {
  auto v = reinterpret_cast<uintptr_t>(brush);
  *valid = true;
  // Small values are a system colour index + 1 cast to a handle and are not looked up as objects:
  // 6 means index 5, 0xFFFFFF in the table.
  if (v >= 1 && v <= 32) {
    *colour = sysColour(static_cast<int>(v) - 1);
    return true;
  }
  auto obj = find(brush);
  if (!obj || obj->kind != Kind::Brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    *valid = false;
    return false;
  }
  auto& b = static_cast<Brush&>(*obj);
  *colour = b.colour;
  // A null brush returns false with *valid true, which callers report as success without painting.
  return !b.null;
}

Rect deviceRect(const Dc& dc, const RECT* rc) {
  return {rc->left + dc.viewport.x, rc->top + dc.viewport.y, rc->right + dc.viewport.x, rc->bottom + dc.viewport.y};
}

}  // namespace

PLAPI BOOL BitBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, DWORD rop) {
  auto dst = findDc(hdst);
  if (!dst) return FALSE;
  uint8_t r = rop3(rop);
  if (!checkExtents(w, h)) return FALSE;
  Surface d = dst->target();
  int dx = x + dst->viewport.x, dy = y + dst->viewport.y;
  // Such codes never look at hsrc, so it may be null, as PatBlt passes it. The 0 given as source
  // cannot change the result.
  if (!usesSource(r)) {
    if (d.valid()) {
      Rect dr = Rect{dx, dy, dx + w, dy + h}.intersect(bounds(d));
      uint32_t p = patternOf(*dst);
      for (int yy = dr.top; yy < dr.bottom; yy++) {
        uint32_t* dp = d.row(yy);
        for (int xx = dr.left; xx < dr.right; xx++) dp[xx] = applyRop(r, p, 0, dp[xx]);
      }
    }
    return TRUE;
  }
  auto src = findDc(hsrc);
  if (!src) return FALSE;
  Surface s = src->target();
  if (!d.valid() || !s.valid()) return TRUE;
  int ssx = sx + src->viewport.x, ssy = sy + src->viewport.y;
  // Clip against the destination, then against the source, moving both.
  Rect dr = Rect{dx, dy, dx + w, dy + h}.intersect(bounds(d));
  // The source moves by what the destination lost. With dx = -10, dr starts at 0 and the source 10
  // pixels further right; ox is then 10, which brings the copy back to column 0.
  Rect sr = Rect{dr.left - dx + ssx, dr.top - dy + ssy, dr.right - dx + ssx, dr.bottom - dy + ssy}.intersect(bounds(s));
  if (sr.empty()) return TRUE;
  int ox = sr.left - ssx, oy = sr.top - ssy;
  copyBlock(d, dx + ox, dy + oy, s, sr.left, sr.top, sr.width(), sr.height(), r, patternOf(*dst));
  return TRUE;
}

PLAPI BOOL StretchBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
  // Equal sizes take the direct copy. On the scaled path hsrc must be a DC even when the raster
  // code ignores the source.
  if (w == sw && h == sh) return BitBlt(hdst, x, y, w, h, hsrc, sx, sy, rop);
  if (!findDc(hsrc)) return FALSE;
  return stretchCommon(hdst, x, y, w, h, hsrc, sx, sy, sw, sh, rop3(rop), -1);
}

PLAPI BOOL TransparentBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh,
                          UINT transparent) {
  // stretchCommon would accept a bitmap handle too; this check keeps the call to DCs, unlike
  // TransparentImage.
  if (!findDc(hsrc)) return FALSE;
  return stretchCommon(hdst, x, y, w, h, hsrc, sx, sy, sw, sh, 0xCC, toPixel(transparent));
}

PLAPI BOOL TransparentImage(HDC hdst, int x, int y, int w, int h, HANDLE src, int sx, int sy, int sw, int sh,
                            COLORREF transparent) {
  return stretchCommon(hdst, x, y, w, h, src, sx, sy, sw, sh, 0xCC, toPixel(transparent));
}

PLAPI BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // Refused here because BitBlt would go on to look up the null source DC.
  if (usesSource(rop3(rop))) return pl_fail(ERROR_INVALID_PARAMETER);
  return BitBlt(hdc, x, y, w, h, nullptr, 0, 0, rop);
}

PLAPI int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  auto dc = findDc(hdc);
  if (!dc) return 0;
  if (!rc) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  uint32_t colour;
  bool valid;
  if (!brushColour(brush, &colour, &valid)) return valid ? 1 : 0;
  fill(dc->target(), deviceRect(*dc, rc), colour);
  return 1;
}

PLAPI int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  auto dc = findDc(hdc);
  if (!dc) return 0;
  if (!rc) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  uint32_t colour;
  bool valid;
  if (!brushColour(brush, &colour, &valid)) return valid ? 1 : 0;
  Rect r = deviceRect(*dc, rc);
  if (r.empty()) return 1;
  Surface s = dc->target();
  // Right and bottom are exclusive, so the edges lie inside the rectangle: for 0, 0, 10, 10 the
  // bottom line is row 9.
  fill(s, {r.left, r.top, r.right, r.top + 1}, colour);
  fill(s, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
  fill(s, {r.left, r.top, r.left + 1, r.bottom}, colour);
  fill(s, {r.right - 1, r.top, r.right, r.bottom}, colour);
  return 1;
}
