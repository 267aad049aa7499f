/*
 * Wraps GDI calls so that each drawing helper frees the font or brush it creates. The helpers draw
 * on whatever DC they are given, including that of a DibCanvas, whose pixels can then be read
 * through bits().
 */
#include "term_draw.h"

#include <cwchar>

namespace term {

void draw_label(HDC dc, const std::wstring& text, RECT rc, int height, COLORREF colour, UINT align) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_BOLD;
  lf.lfQuality = ANTIALIASED_QUALITY;
  std::wcscpy(lf.lfFaceName, L"NanumGothic");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(dc, colour);
  // DT_VCENTER works only together with DT_SINGLELINE; DT_NOPREFIX draws an ampersand as itself.
  DrawText(dc, text.c_str(), -1, &rc, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetTextColor(dc, oldColour);
  SelectObject(dc, old);
  DeleteObject(font);
}

// Swaps red and blue: 0x112233 becomes 0x00332211.
COLORREF colour_ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void fill_box(HDC dc, int l, int t, int r, int b, uint32_t rgb) {
  // FillRect leaves out the right and bottom edges, so the box is r - l by b - t pixels.
  RECT rc{l, t, r, b};
  HBRUSH brush = CreateSolidBrush(colour_ref(rgb));
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

DibCanvas::DibCanvas(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bmp_ = dc_ ? CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bmp_ && bits) {
    old_ = SelectObject(dc_, bmp_);
    bits_ = static_cast<uint32_t*>(bits);
  }
}

DibCanvas::~DibCanvas() {
  // GDI does not delete a bitmap still selected into a DC, so the old one goes back first.
  if (old_) SelectObject(dc_, old_);
  if (bmp_) DeleteObject(bmp_);
  if (dc_) DeleteDC(dc_);
}

}  // namespace term
