// Brushes, pens, lines, rectangles and single pixels.
#include <cstdlib>

#include "gdi_object.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

using namespace gdi;

namespace {

// Draws a pen dot: a square of the pen's width centred on (x, y).
void dot(const Surface& s, int x, int y, int width, uint32_t colour) {
  if (width <= 1) {
    if (x >= 0 && y >= 0 && x < s.width && y < s.height) s.row(y)[x] = colour;
    return;
  }
  // The square is half-open: width 3 at x = 10 covers 9 to 11, while width 2 covers 9 and 10, so
  // even widths lean up and left.
  int a = width / 2;
  fill(s, {x - a, y - a, x - a + width, y - a + width}, colour);
}

// A line from (x0, y0) up to, not including, (x1, y1), in device pixels.
void line(const Surface& s, const Pen& pen, int x0, int y0, int x1, int y1) {
  // dot writes thin pens straight into the row after testing only the position, so an invalid
  // surface has to be turned away here.
  if (pen.style == PS_NULL || !s.valid()) return;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Bresenham's error term, with dy kept negative so that one sum serves all directions. From
  // (0,0) to (3,1) err starts at 2 and the dots fall on (0,0), (1,0) and (2,1); the loop stops on
  // reaching (3,1) without drawing it.
  int err = dx + dy;
  int n = 0;
  while (!(x0 == x1 && y0 == y1)) {
    // Dashes count steps along the line, not distance: steps 0 to 5 draw, 6 to 11 are skipped, and
    // so on.
    bool on = pen.style != PS_DASH || (n / 6) % 2 == 0;
    if (on) dot(s, x0, y0, pen.width, pen.colour);
    n++;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace

PLAPI HBRUSH CreateSolidBrush(COLORREF colour) {
  auto b = std::make_shared<Brush>();
  // ref keeps the colour in COLORREF order and colour holds the pixel form used for drawing: red
  // is 0x0000FF in the first and 0xFF0000 in the second.
  b->ref = colour & 0xFFFFFF;
  b->colour = toPixel(colour);
  return static_cast<HBRUSH>(add(b));
}

PLAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL)) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  // This hands out the shared stock handle, not a new object, and ignores lbColor.
  if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  return CreateSolidBrush(lb->lbColor);
}

PLAPI HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Width 0 means the thinnest pen, one pixel, as in Windows GDI.
  p->width = width < 1 ? 1 : width;
  p->ref = colour & 0xFFFFFF;
  p->colour = toPixel(colour);
  return static_cast<HPEN>(add(p));
}

PLAPI HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

PLAPI BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->current;
  // The current position is stored without the viewport offset, which is added only when drawing,
  // so a later viewport change also moves the start of the next line.
  dc->current = {x, y};
  return TRUE;
}

PLAPI BOOL LineTo(HDC hdc, int x, int y) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  int vx = dc->viewport.x, vy = dc->viewport.y;
  line(dc->target(), *dc->pen, dc->current.x + vx, dc->current.y + vy, x + vx, y + vy);
  dc->current = {x, y};
  return TRUE;
}

PLAPI BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  if (!pts || count < 2) return pl_fail(ERROR_INVALID_PARAMETER);
  int vx = dc->viewport.x, vy = dc->viewport.y;
  Surface s = dc->target();
  // Each segment leaves out its end point, which the next one draws as its start, so the last
  // point of the whole run stays undrawn. The dash count restarts with each segment, and the DC's
  // current position is neither used nor changed.
  for (int i = 1; i < count; i++) line(s, *dc->pen, pts[i - 1].x + vx, pts[i - 1].y + vy, pts[i].x + vx, pts[i].y + vy);
  return TRUE;
}

PLAPI BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  Surface s = dc->target();
  Rect r{left + dc->viewport.x, top + dc->viewport.y, right + dc->viewport.x, bottom + dc->viewport.y};
  if (r.empty()) return TRUE;
  const Pen& pen = *dc->pen;
  // The brush fills only what the frame leaves free: Rectangle(0, 0, 10, 10) with a one-pixel pen
  // fills 1 to 8 and frames 0 and 9. With a null pen the brush covers the whole rectangle.
  int inset = pen.style == PS_NULL ? 0 : pen.width;
  if (dc->brush && !dc->brush->null)
    fill(s, {r.left + inset, r.top + inset, r.right - inset, r.bottom - inset}, dc->brush->colour);
  if (pen.style != PS_NULL) {
    int w = pen.width;
    fill(s, {r.left, r.top, r.right, r.top + w}, pen.colour);
    fill(s, {r.left, r.bottom - w, r.right, r.bottom}, pen.colour);
    fill(s, {r.left, r.top, r.left + w, r.bottom}, pen.colour);
    fill(s, {r.right - w, r.top, r.right, r.bottom}, pen.colour);
  }
  return TRUE;
}

PLAPI COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  auto dc = findDc(hdc);
  if (!dc) return CLR_INVALID;
  Surface s = dc->target();
  x += dc->viewport.x;
  y += dc->viewport.y;
  // Tested after the viewport offset is added, since the bounds are those of the surface.
  if (!s.valid() || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  s.row(y)[x] = toPixel(colour);
  // The mask keeps the result to 24 bits, so a real colour can't be mistaken for CLR_INVALID.
  return colour & 0xFFFFFF;
}

PLAPI COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = findDc(hdc);
  if (!dc) return CLR_INVALID;
  Surface s = dc->target();
  x += dc->viewport.x;
  y += dc->viewport.y;
  if (!s.valid() || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  return toRef(s.row(y)[x]);
}
