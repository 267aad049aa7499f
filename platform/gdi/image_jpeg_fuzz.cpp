// Fuzz target: the JPEG decoder, on whole files as the image loader reads
// them: the header alone, the whole picture, and a decode scaled to fit.
#include <cstdint>

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gdi::Image img;
  std::string error;
  gdi::decodeJpeg(data, size, &img, &error, -1, 0);
  bool ok = gdi::decodeJpeg(data, size, &img, &error, 0, 0);
  checkDecoded(ok, img, error);
  if (ok && img.width > 16 && img.height > 16) {
    gdi::Image small;
    ok = gdi::decodeJpeg(data, size, &small, &error, img.width / 4, img.height / 4);
    checkDecoded(ok, small, error);
  }
  return 0;
}
