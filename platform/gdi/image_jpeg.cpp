// JPEG decoder through libjpeg-turbo: baseline and progressive files, with
// scaled decoding (1/8 steps) when the sink needs a smaller picture; rows go
// to the sink as they are decoded.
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

bool decodeJpeg(const uint8_t* data, size_t size, PixelSink* sink, std::string* error) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  // Nothing that must be freed lives in this frame after setjmp: the row
  // buffer comes from libjpeg's own pool, which jpeg_destroy_decompress frees.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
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
  if (sink->fitWidth > 0 && sink->fitHeight > 0) {
    // The smallest scale M/8 whose result still covers the wanted size.
    for (unsigned m = 1; m <= 8; m++) {
      uint64_t w = (static_cast<uint64_t>(cinfo.image_width) * m + 7) / 8;
      uint64_t h = (static_cast<uint64_t>(cinfo.image_height) * m + 7) / 8;
      if (w >= static_cast<uint64_t>(sink->fitWidth) && h >= static_cast<uint64_t>(sink->fitHeight)) {
        cinfo.scale_num = m;
        cinfo.scale_denom = 8;
        break;
      }
    }
  }
  jpeg_calc_output_dimensions(&cinfo);
  ImageHeader header;
  header.width = static_cast<int>(cinfo.output_width);
  header.height = static_cast<int>(cinfo.output_height);
  header.fullWidth = static_cast<int>(cinfo.image_width);
  header.fullHeight = static_cast<int>(cinfo.image_height);
  if (jpeg_has_multiple_scans(&cinfo)) {
    // A progressive (or multi-scan) file is decoded from the coefficients
    // of the whole picture, held until the last scan.
    for (int c = 0; c < cinfo.num_components; c++) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      size_t bw = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
      size_t bh = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
      header.decoderBytes += bw * bh * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  if (!sink->begin(header, error) || sink->headerOnly) {
    jpeg_destroy_decompress(&cinfo);
    return sink->headerOnly;
  }
  jpeg_start_decompress(&cinfo);
  auto* row = reinterpret_cast<uint32_t*>(
      (*cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4));
  int width = static_cast<int>(cinfo.output_width);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW samples = reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&cinfo, &samples, 1) != 1) break;
    for (int x = 0; x < width; x++) {
      uint32_t p = row[x];
      if (cmyk) {
        uint32_t c = p & 0xFF, m = (p >> 8) & 0xFF, ye = (p >> 16) & 0xFF, k = p >> 24;
        p = (c * k / 255) << 16 | (m * k / 255) << 8 | (ye * k / 255);
      }
      row[x] = p | 0xFF000000;
    }
    sink->put(y, 0, 1, row, width);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.damaged) {
    *error = std::string("damaged JPEG data: ") + err.message;
    return false;
  }
  return true;
}

}  // namespace gdi
