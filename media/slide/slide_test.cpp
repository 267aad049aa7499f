#include "slide.h"

#include <gtest/gtest.h>

#include <vector>

#include "gdi_testing.h"

namespace {

using fixtures::Canvas;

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
    Canvas dst(800, 480, kOld), src(800, 480, kNew);
    std::vector<int> frames;
    EXPECT_EQ(SlideTransition(dst.dc, c.rc, src.dc, c.steps, c.direction, [&](int k) { frames.push_back(k); }), 1);
    EXPECT_EQ(frames, c.frames);
    // The slide ends with the whole new picture inside the rectangle only.
    EXPECT_EQ(dst.at(c.rc.left, c.rc.top), kNew);
    EXPECT_EQ(dst.at(c.rc.right - 1, c.rc.bottom - 1), kNew);
    if (c.rc.left > 0) {
      EXPECT_EQ(dst.at(c.rc.left - 1, c.rc.top), kOld);
    }
  }
}

// Mid-way through a slide from the right, the old picture has moved left
// and the new one fills the right part of the rectangle.
TEST(Slide, NewPictureEntersFromTheRight) {
  Canvas dst(100, 10, kOld), src(100, 10, kNew);
  RECT rc{0, 0, 100, 10};
  std::vector<uint32_t> leftAt, rightAt;
  SlideTransition(dst.dc, rc, src.dc, 4, kSlideLeft, [&](int) {
    leftAt.push_back(dst.at(0, 5));
    rightAt.push_back(dst.at(99, 5));
  });
  ASSERT_EQ(leftAt.size(), 4u);
  EXPECT_EQ(leftAt[0], kOld);
  EXPECT_EQ(rightAt[0], kNew);
  EXPECT_EQ(leftAt[3], kNew);
}

TEST(Slide, ZeroStepsDrawsNothing) {
  Canvas dst(10, 10, kOld), src(10, 10, kNew);
  EXPECT_EQ(SlideTransition(dst.dc, RECT{0, 0, 10, 10}, src.dc, 0, kSlideLeft), 0);
  EXPECT_EQ(dst.at(5, 5), kOld);
}

}  // namespace
