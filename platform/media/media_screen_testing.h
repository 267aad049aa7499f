// Test helpers for what the media graph shows: the composed screen read
// back from the window server's screenshot, and colours compared with a
// tolerance (decoded pictures are close to, not equal to, their source).
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"

namespace media_test {

// The composed 800 x 480 screen as the terminal's screenshot shows it (0x00RRGGBB).
inline std::vector<uint32_t> screenshot() {
  std::string path = pl_run_dir() + "/media_test_shot.png";
  EXPECT_TRUE(pl_ws_screenshot(path.c_str()));
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> px(800 * 480);
  EXPECT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
  img.format = PNG_FORMAT_BGRA;
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 800 * 4, nullptr));
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return px;
}

inline bool near_colour(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

}  // namespace media_test
