// JPEG decoder through libjpeg-turbo: baseline and progressive files, with
// scaled decoding (1/8 steps) when the caller needs a much smaller picture.
// Damaged or truncated data is a failure, not a grey-filled picture.
#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "image_decode.h"

namespace gdi {
namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool damaged;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

// Warnings: data that ends early or cannot be read makes the picture wrong,
// so those mark the decode as damaged; the rest are harmless.
void onMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<ErrorMgr*>(cinfo->err);
  if (level >= 0) return;
  int code = cinfo->err->msg_code;
  if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
  if (!e->damaged) (*cinfo->err->format_message)(cinfo, e->message);
  e->damaged = true;
}

}  // namespace

bool decodeJpeg(const uint8_t* data, size_t size, Image* out, std::string* error, int fitWidth, int fitHeight) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  // Everything that must survive a longjmp lives outside the setjmp frame.
  Image* img = out;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *img = Image();
    *error = std::string("bad JPEG data: ") + err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!imageSizeAllowed(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Four-channel (CMYK, as Adobe writes it: inverted) files are turned into RGB here.
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  if (fitWidth < 0) {  // the size is all the caller wants
    img->fullWidth = static_cast<int>(cinfo.image_width);
    img->fullHeight = static_cast<int>(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  if (fitWidth > 0 && fitHeight > 0) {
    // The smallest scale M/8 whose result still covers the wanted size.
    for (unsigned m = 1; m <= 8; m++) {
      uint64_t w = (static_cast<uint64_t>(cinfo.image_width) * m + 7) / 8;
      uint64_t h = (static_cast<uint64_t>(cinfo.image_height) * m + 7) / 8;
      if (w >= static_cast<uint64_t>(fitWidth) && h >= static_cast<uint64_t>(fitHeight)) {
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
        break;
      }
    }
  }
  jpeg_start_decompress(&cinfo);
  img->width = static_cast<int>(cinfo.output_width);
  img->height = static_cast<int>(cinfo.output_height);
  img->alpha = false;
  img->fullWidth = static_cast<int>(cinfo.image_width);
  img->fullHeight = static_cast<int>(cinfo.image_height);
  img->pixels.assign(static_cast<size_t>(img->width) * img->height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(&img->pixels[static_cast<size_t>(cinfo.output_scanline) * img->width]);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.damaged) {
    *img = Image();
    *error = std::string("damaged JPEG data: ") + err.message;
    return false;
  }
  for (uint32_t& p : img->pixels) {
    if (cmyk) {
      uint32_t c = p & 0xFF, m = (p >> 8) & 0xFF, y = (p >> 16) & 0xFF, k = p >> 24;
      p = (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
    }
    p |= 0xFF000000;
  }
  return true;
}

}  // namespace gdi
