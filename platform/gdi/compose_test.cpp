// The composed screen: two overlapping windows over the overlay layer,
// saved as PNG and compared with a stored reference picture.
#include <windows.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "gdi_testing.h"
#include "image_decode.h"
#include "pl_display.h"
#include "pl_platform.h"
#include "pl_surface.h"

namespace {

const uint32_t kKey = 0x090909;

struct Window {
  Window(int w, int h) : pixels(static_cast<size_t>(w) * h, 0), surface{pixels.data(), w, h, w} {
    dc = pl_dc_for_surface(surface, nullptr);
  }
  ~Window() { pl_dc_release(dc); }
  std::vector<uint32_t> pixels;
  PlSurface surface;
  HDC dc;
};

void fillRect(HDC dc, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

void text(HDC dc, const wchar_t* s, RECT rc, UINT fmt, COLORREF colour, LONG height) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_BOLD;
  lf.lfQuality = ANTIALIASED_QUALITY;
  wcscpy(lf.lfFaceName, L"모리스_으뜸b");
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, s, -1, &rc, fmt);
  SelectObject(dc, old);
  DeleteObject(f);
}

// The scene: a player-like window with a key-coloured video area, and a
// popup-like window over part of it.
void drawScene(Window& back, Window& front) {
  fillRect(back.dc, 0, 0, 240, 160, RGB(30, 60, 120));
  fillRect(back.dc, 10, 10, 150, 110, RGB(9, 9, 9));  // video area: overlay key
  text(back.dc, L"채널 1", RECT{0, 120, 240, 160}, DT_SINGLELINE | DT_CENTER | DT_VCENTER, RGB(247, 173, 0), 24);
  fillRect(front.dc, 0, 0, 160, 100, RGB(255, 255, 255));
  fillRect(front.dc, 3, 3, 157, 97, RGB(90, 90, 90));
  text(front.dc, L"확인하세요", RECT{3, 3, 157, 97}, DT_SINGLELINE | DT_CENTER | DT_VCENTER, RGB(255, 255, 255), 26);
}

TEST(Compose, EachWindowsKeyColourShowsItsOwnProgramsVideo) {
  // Two programs' windows, each with a key-coloured video area and a video
  // plane of its own (the TV behind, a film in front), and a window of a
  // third program, without video, with key colour too.
  Window tv(200, 100), film(100, 100), other(40, 40);
  fillRect(tv.dc, 0, 0, 200, 100, RGB(9, 9, 9));
  fillRect(film.dc, 0, 0, 100, 100, RGB(9, 9, 9));
  fillRect(other.dc, 0, 0, 40, 40, RGB(9, 9, 9));
  std::vector<uint32_t> tvPlane(320 * 200, 0x00FF00), filmPlane(320 * 200, 0xFF0000);
  PlSurface tvVideo{tvPlane.data(), 320, 200, 320}, filmVideo{filmPlane.data(), 320, 200, 320};
  PlLayer layers[3] = {{tv.surface, 0, 0, &tvVideo}, {film.surface, 50, 0, &filmVideo}, {other.surface, 280, 160}};
  std::vector<uint32_t> screen(320 * 200, 0x777777);
  PlSurface out{screen.data(), 320, 200, 320};
  // Only pixels left in sight count: the film covers 100 x 100 of the TV.
  EXPECT_EQ(200 * 100, pl_compose(layers, 3, &out, false, kKey, false));
  EXPECT_EQ(0x00FF00u, screen[10 * 320 + 10]);   // the TV's own area
  EXPECT_EQ(0xFF0000u, screen[10 * 320 + 60]);   // the film's area: never the TV
  EXPECT_EQ(0x00FF00u, screen[10 * 320 + 160]);  // the TV beside the film
  EXPECT_EQ(kKey, screen[170 * 320 + 290]);      // no video: the key colour as painted
}

TEST(Compose, LayersOverTheOverlayMatchTheReference) {
  Window back(240, 160), front(160, 100);
  drawScene(back, front);
  PlLayer layers[2] = {{back.surface, 20, 10}, {front.surface, 140, 90}};
  std::vector<uint32_t> screen(320 * 200, 0x777777);
  PlSurface out{screen.data(), 320, 200, 320};
  pl_compose(layers, 2, &out, true, kKey, false);
  // Probes: outside every layer black, key area shows the (black) overlay,
  // the popup covers the player, the player shows beside it.
  EXPECT_EQ(screen[0], 0u);
  EXPECT_EQ(screen[50 * 320 + 60], 0u);
  EXPECT_EQ(screen[91 * 320 + 141], 0xFFFFFFu);   // popup border
  EXPECT_EQ(screen[100 * 320 + 150], 0x5A5A5Au);  // popup face over the video area
  EXPECT_EQ(screen[12 * 320 + 25], 0x1E3C78u);

  mkdir(pl_root_dir().c_str(), 0777);
  std::string path = pl_root_dir() + "/scene.png";
  ASSERT_TRUE(pl_png_write(path.c_str(), out));
  const char* write = getenv("GDI_WRITE_REFERENCE");
  std::string ref = std::string(GDI_TEST_DATA) + "/compose_scene.png";
  if (write && *write) {
    ASSERT_TRUE(pl_png_write(ref.c_str(), out));
  }

  auto readPng = [](const std::string& p, gdi::Image* img) {
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> data(1 << 20);
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    std::string error;
    return gdi::decodeImage(data.data(), data.size(), gdi::ImageFormat::Png, img, &error);
  };
  gdi::Image got, want;
  ASSERT_TRUE(readPng(path, &got));
  ASSERT_TRUE(readPng(ref, &want)) << ref;
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  // Within a tolerance: font rasterisers differ slightly between versions.
  int off = 0;
  for (size_t i = 0; i < got.pixels.size(); i++) {
    int d = 0;
    for (int s = 0; s < 24; s += 8)
      d = std::max(
          d, std::abs(static_cast<int>((got.pixels[i] >> s) & 0xFF) - static_cast<int>((want.pixels[i] >> s) & 0xFF)));
    if (d > 24) off++;
  }
  EXPECT_LT(off, static_cast<int>(got.pixels.size() / 100));
}

TEST(Compose, TestPatternUnderKeyWhileVideoPlays) {
  std::vector<uint32_t> px(100 * 50, kKey);
  PlLayer layer{{px.data(), 100, 50, 100}, 0, 0};
  std::vector<uint32_t> screen(100 * 50, 0);
  PlSurface out{screen.data(), 100, 50, 100};
  pl_compose(&layer, 1, &out, true, kKey, true);
  std::set<uint32_t> colours(screen.begin(), screen.end());
  EXPECT_GE(colours.size(), 6u);  // bars, not one colour
  pl_compose(&layer, 1, &out, false, kKey, true);
  EXPECT_EQ(screen[0], kKey);  // no overlay: the key colour itself shows
}

TEST(Compose, PngWriteFailsOnABadPath) {
  uint32_t px = 0;
  PlSurface s{&px, 1, 1, 1};
  EXPECT_FALSE(pl_png_write("/nonexistent-dir/x.png", s));
  EXPECT_FALSE(pl_png_write(nullptr, s));
}

}  // namespace

namespace {

TEST(LiveView, WithoutADisplayNothingFails) {
  const char* saved = getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  EXPECT_FALSE(pl_view_open(nullptr, nullptr));
  setenv("DISPLAY", ":97", 1);  // no server there
  EXPECT_FALSE(pl_view_open(nullptr, nullptr));
  uint32_t px = 0;
  pl_view_show(PlSurface{&px, 1, 1, 1});
  pl_view_close();
  if (saved)
    setenv("DISPLAY", keep.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
