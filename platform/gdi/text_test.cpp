// Text with the installed Korean font: sizes, line and word breaking,
// alignment, clipping and antialiasing, measured on the drawn pixels.
#include <windows.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "gdi_testing.h"
#include "pl_display.h"
#include "pl_platform.h"

using fixtures::Canvas;

namespace {

// Canvas pixels read as 0x00RRGGBB. inkOf counts each pixel that differs from this black as ink,
// so text has to be drawn in another colour to be measured.
const uint32_t kBack = 0x000000;

// A positive height asks for the whole cell, a negative one for the character height without
// internal leading. Fields not set here stay zero. wcscpy does not check the length, so a face
// name must fit lfFaceName with its terminator.
LOGFONT launcherFont(LONG height, LONG weight = FW_NORMAL, BYTE quality = ANTIALIASED_QUALITY) {
  LOGFONT lf{};
  lf.lfHeight = height;
  // Escapement counts tenths of a degree, so 1 is a tilt of 0.1 degree, about a third of a pixel
  // over 200 pixels of text.
  lf.lfEscapement = 1;
  lf.lfWeight = weight;
  lf.lfCharSet = JOHAB_CHARSET;
  lf.lfQuality = quality;
  wcscpy(lf.lfFaceName, L"모리스_으뜸b");
  return lf;
}

struct Ink {
  // The box starts inside out so that the first ink pixel replaces all four edges through min and
  // max. With no ink these start values remain, hence the any() checks before edges are compared.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right/bottom exclusive
  int count = 0;
  bool any() const { return count > 0; }
};

// Searches the half-open range x0..x1, y0..y1; a negative x1 or y1 stands for the canvas edge.
// Results stay in canvas coordinates: a single pixel at (3, 5) gives left 3, right 4, top 5,
// bottom 6.
Ink inkOf(const Canvas& c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = c.width;
  if (y1 < 0) y1 = c.height;
  Ink ink;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (c.at(x, y) != kBack) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
        ink.count++;
      }
  return ink;
}

// A canvas with a font selected, white text on a transparent background.
struct TextCanvas : Canvas {
  // The base is constructed first, so dc exists when the font is selected into it. The previously
  // selected font is kept for the destructor.
  TextCanvas(int w, int h, const LOGFONT& lf) : Canvas(w, h, kBack) {
    font = CreateFontIndirect(&lf);
    oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
  }
  // The old font goes back first because a GDI object must not be deleted while it is selected
  // into a DC. This body runs before the Canvas destructor.
  ~TextCanvas() {
    SelectObject(dc, oldFont);
    DeleteObject(font);
  }
  // tmHeight is ascent plus descent, without external leading. It is the line step the tests below
  // expect from DrawText.
  int lineHeight() {
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    return tm.tmHeight;
  }
  HFONT font;
  HGDIOBJ oldFont;
};

TEST(GdiText, FontHeightsFollowLogfont) {
  TextCanvas cell(10, 10, launcherFont(30, FW_BOLD));
  EXPECT_EQ(cell.lineHeight(), 30);  // positive: the cell height
  TextCanvas em(10, 10, launcherFont(-21));
  // The cell adds internal leading to the 21-pixel characters, so only a range can be checked
  // here, not an exact height.
  EXPECT_GE(em.lineHeight(), 21);  // negative: the character height
  EXPECT_LE(em.lineHeight(), 30);
  LOGFONT sys{};
  ASSERT_EQ(GetObject(GetStockObject(SYSTEM_FONT), sizeof sys, &sys), static_cast<int>(sizeof sys));
  EXPECT_GT(sys.lfHeight, 0);
}

TEST(GdiText, KoreanTextIsDrawnWithTheMappedFont) {
  TextCanvas c(200, 40, launcherFont(24));
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32(c.dc, L"안녕하세요", 5, &sz));
  // Half of the 24-pixel height per syllable, 60 pixels in all, is the least width accepted.
  EXPECT_GT(sz.cx, 5 * 12);  // full-width syllables, not narrow boxes
  EXPECT_EQ(sz.cy, 24);
  RECT r{0, 0, 200, 40};
  DrawText(c.dc, L"안녕하세요", -1, &r, DT_LEFT | DT_SINGLELINE);
  Ink ink = inkOf(c);
  ASSERT_TRUE(ink.any());
  EXPECT_LE(ink.right, sz.cx + 2);
  EXPECT_GT(ink.count, 200);
}

TEST(GdiText, WordBreakCountsLinesFromTheRectangleWidth) {
  TextCanvas c(400, 200, launcherFont(33));
  const wchar_t* text = L"가나다 라마바 사아자";
  // Width of the first two words with the space between them, 3 + 1 + 3 characters. It is the
  // exact point where the break moves.
  SIZE two{};
  GetTextExtentPoint32(c.dc, L"가나다 라마바", 7, &two);
  int lh = c.lineHeight();
  struct Case {
    int width;
    // At exactly two.cx the first two words share a line and the third wraps, giving 2 lines. One
    // pixel less pushes the second word down as well, giving 3. At 1000 all the words fit on one.
    int lines;
  } cases[] = {{two.cx, 2}, {two.cx - 1, 3}, {1000, 1}};
  for (const Case& k : cases) {
    // The rectangle starts with no height, so the bottom checked below can only come from
    // DT_CALCRECT.
    RECT r{10, 10, 10 + k.width, 10};
    int h = DrawText(c.dc, text, -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, k.lines * lh) << k.width;
    EXPECT_EQ(r.bottom, 10 + k.lines * lh);
    EXPECT_LE(r.right - r.left, std::max(k.width, 0)) << k.width;
  }
  // A word wider than the line breaks inside the word instead of running out.
  RECT narrow{0, 0, 40, 0};
  int h = DrawText(c.dc, L"가나다라마바사", -1, &narrow, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GT(h, lh);
  EXPECT_LE(narrow.right, 40);
}

TEST(GdiText, LeadingLineBreakStartsOnTheSecondLineAndBottomClips) {
  // The popup's text area: 424 x 120, white on a transparent background.
  TextCanvas c(800, 480, launcherFont(33));
  int lh = c.lineHeight();
  RECT area{294, 115, 718, 235};
  // The CR LF pair counts as one line break, so the sentences start one line height below the top
  // of the area.
  std::wstring text = L"\r\n";
  for (int i = 0; i < 12; i++) text += L"통신 상태를 확인하여 주십시오 ";
  DrawText(c.dc, text.c_str(), -1, &area, DT_WORDBREAK);
  // The search ends four rows above the second line, leaving room for glyphs that reach slightly
  // over their cell.
  EXPECT_FALSE(inkOf(c, 0, 0, 800, 115 + lh - 4).any());  // first line empty
  Ink ink = inkOf(c);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.left, 294);
  EXPECT_LE(ink.right, 718);
  EXPECT_LE(ink.bottom, 235);  // clipped at the bottom of the rectangle
  // A line that only partly fits is still drawn up to the edge; dropping it whole could leave the
  // ink ending above row 230.
  EXPECT_GE(ink.bottom, 230);  // and the text reaches it
  // Without clipping the same text runs below.
  TextCanvas free(800, 480, launcherFont(33));
  DrawText(free.dc, text.c_str(), -1, &area, DT_WORDBREAK | DT_NOCLIP);
  EXPECT_GT(inkOf(free).bottom, 300);
}

TEST(GdiText, SingleLineCentringAndRightAlignment) {
  TextCanvas c(800, 480, launcherFont(30, FW_BOLD));
  int lh = c.lineHeight();
  RECT r{711, 414, 776, 463};  // the home view's volume number
  DrawText(c.dc, L"10", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  Ink ink = inkOf(c);
  ASSERT_TRUE(ink.any());
  SIZE sz{};
  GetTextExtentPoint32(c.dc, L"10", 2, &sz);
  // 65 and 49 are the rectangle's width and height. With a line height of 30 the cell top is 414 +
  // 19 / 2 = 423, as integer division drops the half.
  int cellLeft = 711 + (65 - sz.cx) / 2, cellTop = 414 + (49 - lh) / 2;
  EXPECT_GE(ink.left, cellLeft - 1);
  EXPECT_LE(ink.right, cellLeft + sz.cx + 1);
  // left + right is twice the centre, so comparing sums avoids halves and a limit of 4 means 2
  // pixels.
  EXPECT_LE(std::abs((ink.left + ink.right) - (711 + 776)), 4);  // centred within 2 px
  EXPECT_GE(ink.top, cellTop);
  EXPECT_LE(ink.bottom, cellTop + lh);

  TextCanvas right(300, 50, launcherFont(24));
  RECT rr{0, 0, 300, 50};
  DrawText(right.dc, L"99%", -1, &rr, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  Ink ri = inkOf(right);
  EXPECT_LE(ri.right, 300);
  EXPECT_GE(ri.right, 290);
  // Bottom alignment puts the 24-pixel cell at row 26, so no ink may start at row 25 or above.
  EXPECT_GT(ri.top, 50 - right.lineHeight() - 1);
  // Without DT_SINGLELINE, DT_VCENTER does not move the text down.
  TextCanvas top(300, 100, launcherFont(18));
  RECT tr{0, 0, 300, 100};
  DrawText(top.dc, L"KBS", -1, &tr, DT_CENTER | DT_VCENTER);
  // A centred 18-pixel cell would start at row 41 and end at row 59, far past this limit.
  EXPECT_LT(inkOf(top).bottom, top.lineHeight() + 1);
}

TEST(GdiText, CalcRectOfOneLineIsItsExtent) {
  TextCanvas c(10, 10, launcherFont(-18));
  SIZE sz{};
  GetTextExtentPoint32(c.dc, L"지원가능 파일이 없습니다.", 14, &sz);
  // A one-pixel rectangle away from the origin shows that the size comes from the text and that
  // left and top stay put.
  RECT r{5, 7, 6, 8};
  int h = DrawText(c.dc, L"지원가능 파일이 없습니다.", -1, &r, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(r.right, 5 + sz.cx);
  EXPECT_EQ(r.bottom, 7 + sz.cy);
  EXPECT_EQ(h, sz.cy);
  EXPECT_FALSE(inkOf(c).any());  // measuring draws nothing
}

TEST(GdiText, AntialiasingOnlyWhenAsked) {
  // Counts the distinct colours on the canvas, background included.
  auto levels = [](BYTE quality) {
    TextCanvas c(120, 40, launcherFont(24, FW_NORMAL, quality));
    RECT r{0, 0, 120, 40};
    DrawText(c.dc, L"가나다", -1, &r, DT_SINGLELINE);
    std::set<uint32_t> seen;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 120; x++) seen.insert(c.at(x, y));
    return seen.size();
  };
  EXPECT_GT(levels(ANTIALIASED_QUALITY), 4u);
  // Without smoothing a pixel is either background or text colour, which makes two.
  EXPECT_EQ(levels(NONANTIALIASED_QUALITY), 2u);
}

TEST(GdiText, OpaqueBackgroundAndBoldWeight) {
  TextCanvas c(200, 40, launcherFont(24));
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 0, 255));
  RECT r{0, 0, 200, 40};
  DrawText(c.dc, L"가", -1, &r, DT_SINGLELINE);
  // RGB(0, 0, 255) is a COLORREF with blue in the high byte, while the canvas reads blue in the
  // low byte.
  EXPECT_EQ(c.at(0, 0), 0x0000FFu);  // cell background painted
  EXPECT_EQ(c.at(150, 0), kBack);    // only under the text
  auto ink = [](LONG weight) {
    TextCanvas t(200, 40, launcherFont(24, weight));
    RECT rr{0, 0, 200, 40};
    DrawText(t.dc, L"가나다", -1, &rr, DT_SINGLELINE);
    return inkOf(t).count;
  };
  EXPECT_GT(ink(FW_BOLD), ink(FW_NORMAL));
}

TEST(GdiText, BadArgumentsFail) {
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawText(reinterpret_cast<HDC>(0x99990), L"x", 1, &r, 0), 0);
  // A valid DC leaves the null text as the only bad argument in the next call.
  TextCanvas c(10, 10, launcherFont(12));
  EXPECT_EQ(DrawText(c.dc, nullptr, 1, &r, 0), 0);
  EXPECT_EQ(CreateFontIndirect(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(GdiDisplay, DeviceSettingsMapFacesAndTheOverlayKey) {
  std::string cfg = pl_root_dir() + "/config";
  // mkdir creates one level at a time, so the root comes before config. A directory that already
  // exists only makes the call fail, which does no harm here.
  mkdir(pl_root_dir().c_str(), 0777);
  mkdir(cfg.c_str(), 0777);
  {
    // The enclosing block closes the stream, so the settings are on disk before the reload.
    std::ofstream out(cfg + "/display.ini");
    out << "# display of the emulated terminal\noverlay_key=102030\nfont.Dashboard=NanumMyeongjo\n";
  }
  pl_display_reload();
  EXPECT_EQ(pl_display_overlay_key(), 0x102030u);
  DWORD key[2] = {};
  EXPECT_GT(ExtEscape(nullptr, PL_ESC_GET_OVERLAY_KEY, 0, nullptr, sizeof key, reinterpret_cast<LPSTR>(key)), 0);
  EXPECT_EQ(key[0], 0x102030u);
  // The face from the file and the built-in one draw with different fonts.
  auto width = [](const wchar_t* face) {
    LOGFONT lf = launcherFont(40);
    wcscpy(lf.lfFaceName, face);
    TextCanvas c(10, 10, lf);
    SIZE sz{};
    GetTextExtentPoint32(c.dc, L"가나다라 ABC 123", 12, &sz);
    return sz.cx;
  };
  EXPECT_NE(width(L"Dashboard"), width(L"모리스_으뜸b"));
  EXPECT_EQ(width(L"-윤고딕130"), width(L"NanumBarunGothic"));
  // Settings are shared by the whole process, so the file is removed and the defaults are read
  // back before other tests run.
  remove((cfg + "/display.ini").c_str());
  pl_display_reload();
  EXPECT_EQ(pl_display_overlay_key(), 0x090909u);
}

}  // namespace
