// PNG decoder through libpng, row by row: every colour type (palette, grey,
// true colour, with alpha or a transparency chunk, 1 to 16 bits) is
// delivered to the sink as 8-bit BGRA. An interlaced file is delivered pass
// by pass as libpng reads it (every pixel once), so no decode holds the
// whole picture.
#include <png.h>

#include <cstring>

#include "image_decode.h"

namespace gdi {
namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[128];
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "the data ends early");
  memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void onError(png_structp png, png_const_charp message) {
  auto* r = static_cast<Reader*>(png_get_error_ptr(png));
  snprintf(r->message, sizeof r->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

bool decodePng(const uint8_t* data, size_t size, PixelSink* sink, std::string* error) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    *error = "bad PNG data: not a PNG file";
    return false;
  }
  Reader reader{data, size, 0, {0}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "bad PNG data: out of memory";
    return false;
  }
  // The row buffer is libpng's, so a jump out of any call frees it with png_free.
  png_bytep volatile row = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_free(png, row);
    png_destroy_read_struct(&png, &info, nullptr);
    *error = std::string("bad PNG data: ") + reader.message;
    return false;
  }
  png_set_read_fn(png, &reader, readBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (!imageSizeAllowed(width, height, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  ImageHeader header;
  header.width = header.fullWidth = static_cast<int>(width);
  header.height = header.fullHeight = static_cast<int>(height);
  header.mayHaveAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  if (!sink->begin(header, error) || sink->headerOnly) {
    png_destroy_read_struct(&png, &info, nullptr);
    return sink->headerOnly;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Pixels are shown as sRGB: a file that declares another gamma is converted.
  double gamma = 0;
  if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma) && gamma > 0)
    png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);
  png_set_bgr(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected row layout");
  row = static_cast<png_bytep>(png_malloc(png, static_cast<size_t>(width) * 4));
  // Without interlace handling libpng gives each pass's own rows: every
  // 8th, 4th or 2nd pixel of some rows, placed here by the pass geometry.
  int passes = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
  for (int pass = 0; pass < passes; pass++) {
    int cols = passes == 1 ? static_cast<int>(width) : static_cast<int>(PNG_PASS_COLS(width, pass));
    int rows = passes == 1 ? static_cast<int>(height) : static_cast<int>(PNG_PASS_ROWS(height, pass));
    if (cols == 0 || rows == 0) continue;  // libpng skips empty passes too
    int x0 = passes == 1 ? 0 : PNG_PASS_START_COL(pass), dx = passes == 1 ? 1 : PNG_PASS_COL_OFFSET(pass);
    int y0 = passes == 1 ? 0 : PNG_PASS_START_ROW(pass), dy = passes == 1 ? 1 : PNG_PASS_ROW_OFFSET(pass);
    for (int r = 0; r < rows; r++) {
      png_read_row(png, row, nullptr);
      sink->put(y0 + r * dy, x0, dx, reinterpret_cast<const uint32_t*>(row), cols);
    }
  }
  png_read_end(png, nullptr);
  png_free(png, row);
  row = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace gdi
