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

// One decode of a whole file, checked.
inline int fuzzDecoder(bool (*decode)(const uint8_t*, size_t, gdi::Image*, std::string*), const uint8_t* data,
                       size_t size) {
  gdi::Image img;
  std::string error;
  bool ok = decode(data, size, &img, &error);
  checkDecoded(ok, img, error);
  return 0;
}
