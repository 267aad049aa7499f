// PNG decoder through libpng's simplified reading interface: every colour
// type (palette, grey, true colour, with alpha or a transparency chunk) is
// delivered as 8-bit BGRA.
#include <png.h>

#include "image_decode.h"

namespace gdi {

bool decodePng(const uint8_t* data, size_t size, Image* out, std::string* error) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) {
    *error = std::string("bad PNG data: ") + img.message;
    png_image_free(&img);
    return false;
  }
  if (!imageSizeAllowed(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = PNG_FORMAT_BGRA;
  out->width = static_cast<int>(img.width);
  out->height = static_cast<int>(img.height);
  out->pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
  if (!png_image_finish_read(&img, nullptr, out->pixels.data(), static_cast<png_int_32>(img.width * 4), nullptr)) {
    *error = std::string("bad PNG data: ") + img.message;
    png_image_free(&img);
    *out = Image();
    return false;
  }
  png_image_free(&img);
  out->alpha = alpha && hasAlpha(out->pixels);
  return true;
}

}  // namespace gdi
