#include "tarrow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Writes a 24-bit BMP whose four quarters are red, green (top), blue,
// white (bottom), so a quarter turn shows in the corners.
void WriteQuartersBmp(const wchar_t* path, int w, int h) {
  const int rowBytes = (w * 3 + 3) & ~3;
  std::vector<uint8_t> f(54 + rowBytes * h, 0);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);  // bottom-up
  f[26] = 1, f[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool top = y < h / 2, left = x < w / 2;
      uint32_t c = top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
      uint8_t* p = &f[54 + (h - 1 - y) * rowBytes + x * 3];
      p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
    }
  FILE* out = _wfopen(path, L"wb");
  ASSERT_NE(out, nullptr);
  fwrite(f.data(), 1, f.size(), out);
  fclose(out);
}

// A 32-bit DIB the test can read after drawing into it.
struct Canvas {
  Canvas(int w, int h) : width(w) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = 0x123456;
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
  int width;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

class TarrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectory(L"\\SDMMC", nullptr);
    WriteQuartersBmp(L"\\SDMMC\\wide.bmp", 640, 480);
    WriteQuartersBmp(L"\\SDMMC\\small.bmp", 100, 50);
  }
  // The four corner colours of the drawn picture: TL, TR, BL, BR.
  std::vector<uint32_t> Corners(Tarrow& t) {
    Canvas c(t.Width(), t.Height());
    t.Draw(c.dc, 0, 0);
    int r = t.Width() - 1, b = t.Height() - 1;
    return {c.At(0, 0), c.At(r, 0), c.At(0, b), c.At(r, b)};
  }
};

TEST(TarrowFit, AspectFitRule) {
  struct Case {
    unsigned W, H, w0, h0, w, h;
  } cases[] = {
      {240, 240, 640, 480, 240, 180}, {800, 480, 1000, 1000, 480, 480}, {240, 240, 100, 50, 100, 50},
      {240, 240, 480, 640, 180, 240}, {240, 240, 240, 240, 240, 240},
  };
  for (const Case& c : cases) {
    unsigned w, h;
    TarrowAspectFit(c.W, c.H, c.w0, c.h0, &w, &h);
    EXPECT_EQ(w, c.w) << c.w0 << "x" << c.h0;
    EXPECT_EQ(h, c.h) << c.w0 << "x" << c.h0;
  }
}

TEST_F(TarrowTest, LoadFitsOrStretches) {
  Tarrow t;
  ASSERT_EQ(t.Load(L"\\SDMMC\\wide.bmp", 0, 240, 240), 1);
  EXPECT_EQ(t.Width(), 240u);
  EXPECT_EQ(t.Height(), 180u);
  EXPECT_EQ(t.GetImageWidth(), 640u);
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
  ASSERT_EQ(t.Load(L"\\SDMMC\\wide.bmp", 1, 240, 240), 1);
  EXPECT_EQ(t.Height(), 240u);
  EXPECT_EQ(t.GetImageWidth(), 640u);
  ASSERT_EQ(t.Load(L"\\SDMMC\\small.bmp", 0, 240, 240), 1);
  EXPECT_EQ(t.Width(), 100u);
  EXPECT_EQ(t.Height(), 50u);
  EXPECT_STREQ(t.GetFileName(), L"\\SDMMC\\small.bmp");
}

TEST_F(TarrowTest, QuarterTurns) {
  Tarrow t;
  ASSERT_EQ(t.Load(L"\\SDMMC\\wide.bmp", 0, 240, 240), 1);
  ASSERT_EQ(t.RotateRight(), 1);
  EXPECT_EQ(t.Width(), 180u);
  EXPECT_EQ(t.Height(), 240u);
  // Clockwise: the bottom-left quarter comes to the top-left.
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kBlue, kRed, kWhite, kGreen}));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.RotateRight(), 1);
  EXPECT_EQ(t.GetRotation(), 0);
  EXPECT_EQ(t.Width(), 240u);
  EXPECT_EQ(t.Height(), 180u);
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
  ASSERT_EQ(t.RotateLeft(), 1);
  EXPECT_EQ(t.GetRotation(), 3);
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kGreen, kWhite, kRed, kBlue}));
}

TEST_F(TarrowTest, EmptyAndFailedLoads) {
  Tarrow t;
  EXPECT_EQ(t.RotateLeft(), 0);
  EXPECT_EQ(t.RotateRight(), 0);
  EXPECT_EQ(t.GetRotation(), 0);
  Canvas c(4, 4);
  t.Draw(c.dc, 0, 0);
  EXPECT_EQ(c.At(0, 0), 0x123456u);

  ASSERT_EQ(t.Load(L"\\SDMMC\\wide.bmp", 0, 240, 240), 1);
  EXPECT_EQ(t.Load(L"\\SDMMC\\missing.bmp", 0, 240, 240), 0);
  EXPECT_EQ(t.IsLoaded(), 0);
  EXPECT_EQ(t.GetHBitmap(), nullptr);
}

}  // namespace
