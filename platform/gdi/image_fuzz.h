// What every image fuzz target checks of a decode: a picture within the
// size limit whose pixel buffer matches its size, or no picture and a reason.
#pragma once

#include "image_decode.h"

inline void checkDecoded(bool ok, const gdi::Image& img, const std::string& error) {
  if (ok) {
    if (img.width <= 0 || img.height <= 0 || img.width > gdi::kMaxImageSide || img.height > gdi::kMaxImageSide ||
        img.pixels.size() != static_cast<size_t>(img.width) * img.height)
      __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
}

// A decode of a whole file in one format, checked: the header alone, the
// whole picture, a decode reduced to a quarter, and a drawing straight
// into a small surface (part of the picture scaled up, all of it down).
inline int fuzzDecoder(gdi::ImageFormat format, const uint8_t* data, size_t size) {
  gdi::ImageHeader header;
  std::string error;
  bool known = gdi::probeImage(data, size, format, &header, &error);
  if (known && (header.fullWidth <= 0 || header.fullHeight <= 0)) __builtin_trap();
  gdi::Image img;
  bool ok = gdi::decodeImage(data, size, format, &img, &error);
  checkDecoded(ok, img, error);
  if (ok && (!known || img.fullWidth != header.fullWidth || img.fullHeight != header.fullHeight)) __builtin_trap();
  if (known && header.fullWidth > 16 && header.fullHeight > 16) {
    gdi::Image small;
    int fw = header.fullWidth / 4, fh = header.fullHeight / 4;
    bool reduced = gdi::decodeImage(data, size, format, &small, &error, fw, fh);
    checkDecoded(reduced, small, error);
    if (reduced && (small.width < fw || small.height < fh || small.width > header.fullWidth)) __builtin_trap();
  }
  if (known) {
    std::vector<uint32_t> pixels(64 * 48, 0);
    gdi::Surface target{pixels.data(), 64, 48, 64};
    gdi::Rect all{0, 0, 64, 48}, part{1, 1, 3, 2};
    gdi::drawImageData(data, size, format, target, all, all, nullptr, &error);
    gdi::drawImageData(data, size, format, target, all, gdi::Rect{-8, -8, 100, 60}, &part, &error);
  }
  return 0;
}
