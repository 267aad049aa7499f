// The scaler keeps one context while the sizes and the format stay, and
// builds one anew for each change.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "scaler.h"

namespace {

TEST(Scaler, OneContextPerSizeAndFormat) {
  plm::Scaler scaler;
  const struct {
    int sw, sh, format, dw, dh;
    uint64_t built;  // contexts built after the request
  } requests[] = {
      {160, 120, AV_PIX_FMT_YUV420P, 800, 480, 1},
      {160, 120, AV_PIX_FMT_YUV420P, 800, 480, 1},  // every further picture
      {160, 120, AV_PIX_FMT_YUV420P, 320, 240, 2},  // the window changed
      {160, 120, AV_PIX_FMT_YUV420P, 320, 240, 2},
      {176, 144, AV_PIX_FMT_YUV420P, 320, 240, 3},   // another film
      {176, 144, AV_PIX_FMT_YUVJ420P, 320, 240, 4},  // another format
      {176, 144, AV_PIX_FMT_YUVJ420P, 320, 240, 4},
      {176, 144, AV_PIX_FMT_YUVJ420P, 320, 241, 5},
      {176, 145, AV_PIX_FMT_YUVJ420P, 320, 241, 6},
  };
  SwsContext* last = nullptr;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.built);
    uint64_t before = scaler.Built();
    SwsContext* ctx = scaler.For(r.sw, r.sh, r.format, r.dw, r.dh);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(r.built, scaler.Built());
    if (scaler.Built() == before) {
      EXPECT_EQ(last, ctx);
    }
    last = ctx;
  }
  // What it builds scales: a flat grey picture comes out grey.
  std::vector<uint8_t> y(16 * 16, 128), uv(8 * 8, 128);
  const uint8_t* src[4] = {y.data(), uv.data(), uv.data(), nullptr};
  int srcStride[4] = {16, 8, 8, 0};
  std::vector<uint32_t> out(32 * 32, 0);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {32 * 4, 0, 0, 0};
  SwsContext* ctx = scaler.For(16, 16, AV_PIX_FMT_YUV420P, 32, 32);
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(32, sws_scale(ctx, src, srcStride, 0, 16, dst, dstStride));
  EXPECT_NEAR(0x80, int(out[16 * 32 + 16] & 0xFF), 8);
  // A request libswscale refuses gives no context, and the next good one works.
  EXPECT_EQ(nullptr, scaler.For(0, 0, AV_PIX_FMT_YUV420P, 32, 32));
  EXPECT_NE(nullptr, scaler.For(16, 16, AV_PIX_FMT_YUV420P, 32, 32));
}

}  // namespace
