/*
 * Composes each frame in a memory bitmap and copies it to the target in one go, so the half-built
 * frame is not seen. The old picture is read back from the target every time and so moves one step
 * further per frame, while the new one is placed by the total offset k.
 */
#include "slide.h"

int SlideTransition(HDC dst, RECT rc, HDC src, unsigned int steps, SlideDirection direction,
                    const SlideFrameHook& onFrame) {
  if (steps == 0) return 0;
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;

  HDC mem = CreateCompatibleDC(dst);
  HBITMAP bitmap = CreateCompatibleBitmap(dst, width, height);
  HGDIOBJ old = SelectObject(mem, bitmap);
  FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

  const bool horizontal = direction == kSlideLeft || direction == kSlideRight;
  const int extent = horizontal ? width : height;
  // The fraction is dropped: 694 pixels in 6 steps give 115, the last frame stands at 690, and the
  // final copy covers the other 4.
  int step = static_cast<int>(static_cast<double>(extent) / static_cast<double>(steps));
  if (step < 1) step = 1;  // a zero step would never reach the end

  // Vertical slides begin at 0 and so have one more frame: 384 pixels in 4 steps give 0, 96, 192,
  // 288 and 384.
  for (int k = horizontal ? step : 0; k <= extent; k += step) {
    int shiftX = 0, shiftY = 0, newX = 0, newY = 0;
    switch (direction) {
      case kSlideLeft:
        shiftX = -step;
        newX = width - k;
        break;
      case kSlideRight:
        shiftX = step;
        newX = k - width;
        break;
      case kSlideUp:
        shiftY = -step;
        newY = height - k;
        break;
      case kSlideDown:
        shiftY = step;
        newY = k - height;
        break;
    }
    BitBlt(mem, shiftX, shiftY, width, height, dst, rc.left, rc.top, SRCCOPY);
    // Drawn second, so the new picture covers the shifted old one.
    BitBlt(mem, newX, newY, width, height, src, rc.left, rc.top, SRCCOPY);
    BitBlt(dst, rc.left, rc.top, width, height, mem, 0, 0, SRCCOPY);
    if (onFrame)
      onFrame(k);
    else
      Sleep(10);
  }

  BitBlt(dst, rc.left, rc.top, width, height, src, rc.left, rc.top, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  return 1;
}
