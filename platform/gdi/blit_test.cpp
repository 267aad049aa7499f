// Pixel probes of device contexts, bitmaps, blits and fills.
#include <windows.h>
#include <gtest/gtest.h>

#include "gdi_testing.h"
#include "pl_display.h"
#include "pl_surface.h"

using fixtures::Canvas;

namespace {

// Fills a canvas with a pixel value that tells every position apart.
void numbered(Canvas& c) {
  // Each pixel carries its own coordinates: (6,3) becomes 0x100306. The 0x10 in the top byte keeps
  // position (0,0) distinct from an undrawn black pixel.
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) c.set(x, y, 0x100000 | y << 8 | x);
}

// Cutting the destination at the left and top must move the source start by the same amount: x 4 +
// 2 = 6 and y 2 + 1 = 3. One of the four rows is lost that way, so rows 0 to 2 are drawn and row 3
// keeps the background.
TEST(GdiBlit, CopyIsClippedToDestinationAndSource) {
  Canvas src(8, 8), dst(10, 10, 0xABCDEF);
  numbered(src);
  // Destination partly off the left/top edge, source partly off its right edge.
  ASSERT_TRUE(BitBlt(dst.dc, -2, -1, 6, 4, src.dc, 4, 2, SRCCOPY));
  // dst (0,0) <- src (6,3); columns beyond src x 7 are not drawn.
  EXPECT_EQ(dst.at(0, 0), 0x100306u);
  EXPECT_EQ(dst.at(1, 0), 0x100307u);
  EXPECT_EQ(dst.at(2, 0), 0xABCDEFu);  // src x 8 does not exist
  EXPECT_EQ(dst.at(0, 2), 0x100506u);
  EXPECT_EQ(dst.at(0, 3), 0xABCDEFu);  // beyond the block height
  // Destination off the right/bottom edge.
  ASSERT_TRUE(BitBlt(dst.dc, 8, 8, 5, 5, src.dc, 0, 0, SRCCOPY));
  // One pixel in from the block's corner at (8,8), so it comes from source (1,1).
  EXPECT_EQ(dst.at(9, 9), 0x100101u);
}

// Each DC adds its own origin to the coordinates it is given, and a blit has to apply both.
TEST(GdiBlit, ViewportOriginMovesBothEnds) {
  Canvas src(8, 8), dst(16, 16, 0);
  numbered(src);
  POINT old{};
  ASSERT_TRUE(SetViewportOrgEx(dst.dc, 5, 6, &old));
  // The call hands back the previous origin; the next call passes null to do without it.
  EXPECT_EQ(old.x, 0);
  ASSERT_TRUE(SetViewportOrgEx(src.dc, -1, -2, nullptr));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 3, 4, SRCCOPY));
  // dst logical (0,0) is device (5,6); src logical (3,4) is device (2,2).
  EXPECT_EQ(dst.at(5, 6), 0x100202u);
  EXPECT_EQ(dst.at(6, 7), 0x100303u);
  RECT r{0, 0, 1, 1};
  FillRect(dst.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The fill lands at the viewport origin; (4, 6) beside it stays.
  EXPECT_EQ(dst.at(5, 6), 0xFFFFFFu);
  EXPECT_EQ(dst.at(4, 6), 0u);
}

// Source and destination share pixels, so the result must look as if the whole source had been
// read before anything was written.
TEST(GdiBlit, OverlappingCopyWithinOneBitmap) {
  Canvas c(8, 8);
  numbered(c);
  ASSERT_TRUE(BitBlt(c.dc, 0, 2, 8, 6, c.dc, 0, 0, SRCCOPY));  // scroll down by 2
  // Row 7 must hold the former row 5. A plain top-down copy would have overwritten row 5 with row
  // 1 by then and give 0x100103.
  EXPECT_EQ(c.at(3, 7), 0x100503u);
  EXPECT_EQ(c.at(3, 2), 0x100003u);
  ASSERT_TRUE(BitBlt(c.dc, 1, 0, 7, 8, c.dc, 0, 0, SRCINVERT));  // rightwards, with a raster op
  // Before this blit (7,7) holds 0x100507 and its left neighbour 0x100506. A left-to-right pass
  // would change the neighbour before reading it for x 7.
  EXPECT_EQ(c.at(7, 7), 0x100507u ^ 0x100506u);
}

// Checks each raster code against its formula on one source, destination and brush value. Masking
// with 0xFFFFFF drops the top byte that the inversion sets, since the expected pixels have it at
// zero.
TEST(GdiBlit, RasterOperations) {
  const uint32_t s = 0x0F0F33, d = 0x00FF55, p = 0x123456;  // p: the brush, pixel form
  struct Case {
    DWORD rop;
    uint32_t want;
  } cases[] = {
      {SRCCOPY, s},
      {SRCAND, s & d},
      {SRCPAINT, s | d},
      {SRCINVERT, s ^ d},
      {NOTSRCCOPY, ~s & 0xFFFFFF},
      {SRCERASE, s & ~d & 0xFFFFFF},
      {MERGECOPY, s & p},
      {MERGEPAINT, (~s | d) & 0xFFFFFF},
      {PATCOPY, p},
      {PATINVERT, p ^ d},
      {DSTINVERT, ~d & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  for (const Case& c : cases) {
    // Fresh canvases for each case, because a blit changes the destination that the next formula
    // starts from.
    Canvas src(2, 2, s), dst(2, 2, d);
    SelectObject(dst.dc, brush);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.at(1, 1), c.want) << std::hex << c.rop;
    // Puts a stock brush back so that the shared brush is no longer selected when the canvas goes
    // away or the brush is deleted.
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  }
  Canvas dst(2, 2, d);
  SelectObject(dst.dc, brush);
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 1, 1, PATINVERT));
  EXPECT_EQ(dst.at(0, 0), p ^ d);
  // The 1 by 1 fill must leave its neighbour as it was.
  EXPECT_EQ(dst.at(1, 0), d);
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));  // needs a source
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

// Doubling sends destination x to source x / 2, so (2,5) reads source (1,2), which is 0x100201.
// Halving samples at the pixel's centre: (1 + 0.5) * 2 = 3, so (1,1) reads source (3,3) and not
// (2,2).
TEST(GdiBlit, StretchByNearestPixel) {
  Canvas src(4, 4), dst(8, 8, 0);
  numbered(src);
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x100000u);
  EXPECT_EQ(dst.at(1, 1), 0x100000u);
  EXPECT_EQ(dst.at(2, 5), 0x100201u);
  EXPECT_EQ(dst.at(7, 7), 0x100303u);
  Canvas small(2, 2, 0);
  ASSERT_TRUE(StretchBlt(small.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(small.at(1, 1), 0x100303u);
}

// Source pixels equal to the key are skipped, not drawn. With the block placed at (2,2), the key
// pixels (1,1) and (2,1) fall on (3,3) and (4,3), where the background must show through.
TEST(GdiBlit, ColourKeyLeavesKeyPixelsOut) {
  const COLORREF key = RGB(255, 0, 255);
  Canvas src(4, 4, 0x00FF00), dst(8, 8, 0x000080);
  src.set(1, 1, 0xFF00FF);
  src.set(2, 1, 0xFF00FF);
  ASSERT_TRUE(TransparentBlt(dst.dc, 2, 2, 4, 4, src.dc, 0, 0, 4, 4, key));
  EXPECT_EQ(dst.at(2, 2), 0x00FF00u);
  EXPECT_EQ(dst.at(3, 3), 0x000080u);  // key pixel: background stays
  EXPECT_EQ(dst.at(4, 3), 0x000080u);
  EXPECT_EQ(dst.at(5, 3), 0x00FF00u);
  // TransparentImage takes a bitmap as its source too, scaled 2x.
  Canvas dst2(8, 8, 0x000080);
  // Takes the bitmap out of its DC before it is passed as a source by handle; it is selected again
  // at the end.
  SelectObject(src.dc, src.old);
  ASSERT_TRUE(TransparentImage(dst2.dc, 0, 0, 8, 8, src.bmp, 0, 0, 4, 4, key));
  // At double size the two key pixels cover x 2 to 5 and y 2 to 3. (6,2) comes from source (3,1),
  // which is not the key.
  EXPECT_EQ(dst2.at(2, 2), 0x000080u);
  EXPECT_EQ(dst2.at(5, 3), 0x000080u);
  EXPECT_EQ(dst2.at(6, 2), 0x00FF00u);
  SelectObject(src.dc, src.bmp);
}

TEST(GdiBlit, FillRectBrushesAndSystemColours) {
  Canvas c(6, 6, 0);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{1, 1, 3, 4};
  EXPECT_TRUE(FillRect(c.dc, &r, red));
  EXPECT_EQ(c.at(1, 1), 0xFF0000u);
  EXPECT_EQ(c.at(2, 3), 0xFF0000u);
  EXPECT_EQ(c.at(3, 3), 0u);  // right and bottom exclusive
  EXPECT_EQ(c.at(2, 4), 0u);
  // Reaches past the canvas on all sides, so the fill has to be clipped.
  RECT all{-5, -5, 50, 50};
  // A system colour can stand in for a brush handle as its index plus one; the one added keeps
  // index 0 from looking like a null handle.
  EXPECT_TRUE(FillRect(c.dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(5 + 1))));  // window colour
  EXPECT_EQ(c.at(5, 5), 0xFFFFFFu);
  // The null brush counts as success but draws nothing, so the white from before stays.
  EXPECT_TRUE(FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
  EXPECT_EQ(c.at(1, 1), 0xFFFFFFu);
  ASSERT_TRUE(DeleteObject(red));
  // Cleared first, so the code read below can only come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(FillRect(c.dc, &r, red));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The pen draws the outline and the brush the inside. Right and bottom are exclusive: a rectangle
// from 2 to 8 has its far border at 7, and (8,8) stays untouched.
TEST(GdiBlit, PenLinesAndRectangles) {
  Canvas c(10, 10, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ oldPen = SelectObject(c.dc, pen), oldBrush = SelectObject(c.dc, brush);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 5, 0);
  EXPECT_EQ(c.at(4, 0), 0x0000FFu);
  EXPECT_EQ(c.at(5, 0), 0u);  // the end point is not drawn
  Rectangle(c.dc, 2, 2, 8, 8);
  EXPECT_EQ(c.at(2, 2), 0x0000FFu);
  EXPECT_EQ(c.at(7, 5), 0x0000FFu);
  EXPECT_EQ(c.at(4, 4), 0x00FF00u);
  EXPECT_EQ(c.at(8, 8), 0u);
  // SelectObject returns what it replaces, which proves the pen was still selected and frees it
  // for deletion.
  EXPECT_EQ(SelectObject(c.dc, oldPen), static_cast<HGDIOBJ>(pen));
  EXPECT_EQ(SelectObject(c.dc, oldBrush), static_cast<HGDIOBJ>(brush));
  DeleteObject(pen);
  DeleteObject(brush);
}

// Follows one bitmap through selection, release and deletion. Any use of a handle after its
// deletion must fail cleanly instead of reaching the old object.
TEST(GdiHandles, WrongOrDeletedHandlesFail) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
  ASSERT_NE(bmp, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  ASSERT_NE(old, nullptr);
  // A bitmap is in one memory DC at a time.
  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, bmp), nullptr);
  SelectObject(dc, old);
  EXPECT_NE(SelectObject(other, bmp), nullptr);
  // The bitmap is still selected in this DC. Deleting the DC must release it, as the successful
  // DeleteObject below relies on.
  DeleteDC(other);
  BITMAP bm{};
  EXPECT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_TRUE(DeleteObject(bmp));
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SelectObject(dc, bmp), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  SetLastError(0);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // BLACKNESS needs no source, so the null source is allowed and the failure is down to the
  // deleted destination DC.
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)));
  // Stock objects survive DeleteObject.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  // Reports success yet leaves the object usable, as the GetObject call after it shows.
  EXPECT_TRUE(DeleteObject(white));
  LOGBRUSH lb{};
  EXPECT_EQ(GetObject(white, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, RGB(255, 255, 255));
  // Oversized bitmaps are refused before allocation.
  EXPECT_EQ(CreateBitmap(10000, 10000, 1, 32, nullptr), nullptr);
}

// The DC, bitmap, brush and font make four. The count must return to its start once all are
// deleted, so stock objects and a DC's default objects must not disturb it.
TEST(GdiHandles, LiveObjectCountFindsForgottenObjects) {
  int before = pl_gdi_live_objects();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 8, 8);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  LOGFONT lf{};
  lf.lfHeight = 20;
  HFONT font = CreateFontIndirect(&lf);
  EXPECT_EQ(pl_gdi_live_objects(), before + 4);
  HGDIOBJ oldBmp = SelectObject(dc, bmp), oldFont = SelectObject(dc, font);
  // The defaults go back in first, so that neither the bitmap nor the font is selected when it is
  // deleted.
  SelectObject(dc, oldBmp);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  DeleteObject(brush);
  DeleteObject(bmp);
  DeleteDC(dc);
  EXPECT_EQ(pl_gdi_live_objects(), before);
}

// A positive height stores the last row first. In this 3 by 2 bitmap, y 1 starts at index 0 and y
// 0 at index 3, so pixel (1,1) is found at index 1.
TEST(GdiBitmap, BottomUpSectionAndBitsFromCaller) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biHeight = 2;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  SetPixel(dc, 1, 1, RGB(1, 2, 3));  // bottom row: first in memory
  // Pixels hold red in the high byte, the reverse of a COLORREF: RGB(1, 2, 3) is stored as
  // 0x010203.
  EXPECT_EQ(static_cast<uint32_t*>(bits)[1], 0x010203u);
  static_cast<uint32_t*>(bits)[3] = 0x0A0B0C;  // top row, x 0
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x0A, 0x0B, 0x0C));
  bi.bmiHeader.biBitCount = 16;
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // A refused section must also clear the caller's pointer, which still held the address of the
  // first section's pixels.
  EXPECT_EQ(bits, nullptr);
  SelectObject(dc, old);
  DeleteObject(bmp);
  // CreateBitmap with 1-bit rows (padded to 16 bits): 1 is white.
  const uint8_t mono[4] = {0x80, 0, 0x40, 0};
  // The highest bit of a row is its leftmost pixel: 0x80 lights x 0 of the first row and 0x40
  // lights x 1 of the second.
  HBITMAP m = CreateBitmap(2, 2, 1, 1, mono);
  old = SelectObject(dc, m);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(m);
  DeleteDC(dc);
}

// The DC draws straight into the caller's array, where a pixel lies at y * 20 + x. The rectangle
// runs past the 20 by 10 surface, so it must be clipped or it would write beyond the array.
TEST(GdiSurface, WindowDcDrawsIntoCallerPixels) {
  std::vector<uint32_t> px(20 * 10, 0);
  PlSurface s{px.data(), 20, 10, 20};
  HDC dc = pl_dc_for_surface(s, nullptr);
  ASSERT_NE(dc, nullptr);
  RECT r{18, 8, 30, 30};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(px[9 * 20 + 19], 0xFFFFFFu);
  EXPECT_EQ(px[8 * 20 + 17], 0u);
  HBITMAP b = CreateCompatibleBitmap(dc, 2, 2);
  EXPECT_EQ(SelectObject(dc, b), nullptr);  // no bitmap in a window DC
  DeleteObject(b);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  DWORD key[2] = {};
  // A positive result means the escape was carried out; it fills two words, the overlay key and a
  // colour mask.
  EXPECT_GT(ExtEscape(dc, PL_ESC_GET_OVERLAY_KEY, 0, nullptr, sizeof key, reinterpret_cast<LPSTR>(key)), 0);
  EXPECT_EQ(key[0], pl_display_overlay_key());
  EXPECT_EQ(key[1], 0xFFFFFFu);
  DWORD asked = PL_ESC_GET_OVERLAY_KEY;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 1);
  pl_dc_release(dc);
  // Once released, the handle must fail like a deleted one, since the caller is free to drop the
  // pixels.
  EXPECT_FALSE(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  EXPECT_EQ(px[9 * 20 + 19], 0xFFFFFFu);
}

}  // namespace
