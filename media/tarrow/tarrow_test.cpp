/*
 * Checks Tarrow through its public calls, using pictures the tests write themselves: the fitting
 * arithmetic alone, fitted and stretched loads, quarter turns, failed loads and a large JPEG. Each
 * quarter of a picture has its own colour, so drawing the bitmap on a Canvas and reading the four
 * corners shows which way round it lies. The fixture writes both BMP files before each of its
 * tests. BMP corners are compared exactly, JPEG corners with a tolerance.
 */
#include "tarrow.h"

#include <gtest/gtest.h>

#include <vector>

#include "gdi_testing.h"

namespace {

using fixtures::Canvas;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A picture whose four quarters are red, green (top), blue, white
// (bottom), so a quarter turn shows in the corners.
std::vector<uint32_t> Quarters(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // With an odd size the middle row and column count as bottom and right: for w = 5, columns 0
      // and 1 are left and 2 to 4 are right.
      bool top = y < h / 2, left = x < w / 2;
      px[static_cast<size_t>(y) * w + x] = 0xFF000000u | (top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite));
    }
  return px;
}

void WriteQuartersBmp(const wchar_t* path, int w, int h) {
  fixtures::put(path, fixtures::bmp(w, h, 24, false, Quarters(w, h)));
}

// Each corner colour within a few steps of the wanted one (JPEG is lossy).
void ExpectNear(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  // A size mismatch returns from this helper here, so the loop never indexes past the end of want.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      EXPECT_NEAR(static_cast<int>((got[i] >> s) & 0xFF), static_cast<int>((want[i] >> s) & 0xFF), 8)
          << "corner " << i << " got " << std::hex << got[i];
}

class TarrowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectory(L"\\SDMMC", nullptr);
    WriteQuartersBmp(L"\\SDMMC\\wide.bmp", 640, 480);
    WriteQuartersBmp(L"\\SDMMC\\small.bmp", 100, 50);
  }
  // The four corner colours of the drawn picture: TL, TR, BL, BR.
  std::vector<uint32_t> Corners(Tarrow& t) {
    // The background is none of the four quarter colours, so a corner that Draw leaves untouched
    // cannot pass for part of the picture.
    Canvas c(t.Width(), t.Height(), 0x123456);
    t.Draw(c.dc, 0, 0);
    int r = t.Width() - 1, b = t.Height() - 1;
    return {c.at(0, 0), c.at(r, 0), c.at(0, b), c.at(r, b)};
  }
};

TEST(TarrowFit, AspectFitRule) {
  struct Case {
    // Box, picture, expected size. For 640x480 in 240x240 the width limits, giving 240 * 480 / 640
    // = 180 rows; for 480x640 the height limits, giving 180 columns. 100x50 stays as it is because
    // nothing is enlarged.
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
  // The same object loads again without an UnLoad in between.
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
  // Three more turns complete the circle, so the rotation wraps from 3 to 0.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.RotateRight(), 1);
  EXPECT_EQ(t.GetRotation(), 0);
  EXPECT_EQ(t.Width(), 240u);
  EXPECT_EQ(t.Height(), 180u);
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
  // The rotation counts clockwise quarter turns modulo 4, so one left turn from 0 gives 3.
  ASSERT_EQ(t.RotateLeft(), 1);
  EXPECT_EQ(t.GetRotation(), 3);
  EXPECT_EQ(Corners(t), (std::vector<uint32_t>{kGreen, kWhite, kRed, kBlue}));
}

TEST_F(TarrowTest, EmptyAndFailedLoads) {
  Tarrow t;
  EXPECT_EQ(t.RotateLeft(), 0);
  EXPECT_EQ(t.RotateRight(), 0);
  EXPECT_EQ(t.GetRotation(), 0);
  Canvas c(4, 4, 0x123456);
  t.Draw(c.dc, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0x123456u);

  // A good load comes first, so that the failing one has a bitmap to drop.
  ASSERT_EQ(t.Load(L"\\SDMMC\\wide.bmp", 0, 240, 240), 1);
  EXPECT_EQ(t.Load(L"\\SDMMC\\missing.bmp", 0, 240, 240), 0);
  EXPECT_EQ(t.IsLoaded(), 0);
  EXPECT_EQ(t.GetHBitmap(), nullptr);
}

TEST_F(TarrowTest, CameraPhotoShowsInTheViewerAndAsAThumbnail) {
  // 12 megapixels, as a camera writes them; decoded at the size shown.
  fixtures::put(L"\\SDMMC\\camera.jpg", fixtures::jpeg(4000, 3000, Quarters(4000, 3000), false, 90));
  Tarrow viewer, thumb;
  ASSERT_EQ(viewer.Load(L"\\SDMMC\\camera.jpg", 0, 800, 480), 1);
  EXPECT_EQ(viewer.Width(), 640u);
  EXPECT_EQ(viewer.Height(), 480u);
  EXPECT_EQ(viewer.GetImageWidth(), 4000u);
  ExpectNear(Corners(viewer), {kRed, kGreen, kBlue, kWhite});
  ASSERT_EQ(viewer.RotateRight(), 1);
  // The turned photo is fitted afresh into the requested 800x480 box, not into the earlier 640x480
  // result: 3000x4000 is limited by the height, giving 480 * 3000 / 4000 = 360.
  EXPECT_EQ(viewer.Width(), 360u);
  EXPECT_EQ(viewer.Height(), 480u);
  ExpectNear(Corners(viewer), {kBlue, kRed, kWhite, kGreen});
  ASSERT_EQ(thumb.Load(L"\\SDMMC\\camera.jpg", 0, 160, 120), 1);
  EXPECT_EQ(thumb.Width(), 160u);
  EXPECT_EQ(thumb.Height(), 120u);
  ExpectNear(Corners(thumb), {kRed, kGreen, kBlue, kWhite});
}

}  // namespace
