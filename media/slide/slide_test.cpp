#include "slide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A memory DC over a 32-bit top-down DIB whose pixels the test can read.
struct Canvas {
  Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Fill(uint32_t rgb) {
    for (int i = 0; i < width * height; ++i) bits[i] = rgb;
  }
  uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

constexpr uint32_t kOld = 0x0000FF;
constexpr uint32_t kNew = 0x00FF00;

struct FrameCase {
  SlideDirection direction;
  RECT rc;
  unsigned steps;
  std::vector<int> frames;
};

TEST(Slide, FramesFollowTheStepRule) {
  const FrameCase cases[] = {
      {kSlideLeft, {90, 82, 784, 466}, 6, {115, 230, 345, 460, 575, 690}},
      {kSlideRight, {90, 82, 784, 466}, 6, {115, 230, 345, 460, 575, 690}},
      {kSlideUp, {90, 82, 784, 466}, 4, {0, 96, 192, 288, 384}},
      {kSlideDown, {90, 82, 784, 466}, 4, {0, 96, 192, 288, 384}},
      // More steps than pixels: the step is one pixel, and the slide ends.
      {kSlideLeft, {0, 0, 3, 2}, 6, {1, 2, 3}},
  };
  for (const FrameCase& c : cases) {
    Canvas dst(800, 480), src(800, 480);
    dst.Fill(kOld);
    src.Fill(kNew);
    std::vector<int> frames;
    EXPECT_EQ(SlideTransition(dst.dc, c.rc, src.dc, c.steps, c.direction, [&](int k) { frames.push_back(k); }), 1);
    EXPECT_EQ(frames, c.frames);
    // The slide ends with the whole new picture inside the rectangle only.
    EXPECT_EQ(dst.At(c.rc.left, c.rc.top), kNew);
    EXPECT_EQ(dst.At(c.rc.right - 1, c.rc.bottom - 1), kNew);
    if (c.rc.left > 0) {
      EXPECT_EQ(dst.At(c.rc.left - 1, c.rc.top), kOld);
    }
  }
}

// Mid-way through a slide from the right, the old picture has moved left
// and the new one fills the right part of the rectangle.
TEST(Slide, NewPictureEntersFromTheRight) {
  Canvas dst(100, 10), src(100, 10);
  dst.Fill(kOld);
  src.Fill(kNew);
  RECT rc{0, 0, 100, 10};
  std::vector<uint32_t> leftAt, rightAt;
  SlideTransition(dst.dc, rc, src.dc, 4, kSlideLeft, [&](int) {
    leftAt.push_back(dst.At(0, 5));
    rightAt.push_back(dst.At(99, 5));
  });
  ASSERT_EQ(leftAt.size(), 4u);
  EXPECT_EQ(leftAt[0], kOld);
  EXPECT_EQ(rightAt[0], kNew);
  EXPECT_EQ(leftAt[3], kNew);
}

TEST(Slide, ZeroStepsDrawsNothing) {
  Canvas dst(10, 10), src(10, 10);
  dst.Fill(kOld);
  src.Fill(kNew);
  EXPECT_EQ(SlideTransition(dst.dc, RECT{0, 0, 10, 10}, src.dc, 0, kSlideLeft), 0);
  EXPECT_EQ(dst.At(5, 5), kOld);
}

}  // namespace
