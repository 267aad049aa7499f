// Image files: format detection, loading with a retry by content, resizing,
// drawing into a surface, and SHLoadDIBitmap.
#include "image_decode.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "gdi_object.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"

namespace gdi {
namespace {

// Turns a device path into decoded pixels, and decoded pixels into surface or bitmap content. A
// load reads the whole file into memory, lets the caller's format try first and falls back to the
// one its leading bytes show; the decoders write into the caller's Image. Resizing and drawing
// then work on that Image alone and never go back to the file. The functions share no state, and
// failures travel up as a false result with a reason string, which the loader turns into a log
// line. Files above this byte limit are refused before a buffer is made for them.
constexpr size_t kMaxFileBytes = 256u * 1024 * 1024;

const char* formatName(ImageFormat f) {
  switch (f) {
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Png:
      return "PNG";
    default:
      return "unknown";
  }
}

}  // namespace

std::string narrowPath(LPCWSTR path) { return path ? utf8(path) : std::string(); }

bool hasAlpha(const std::vector<uint32_t>& pixels) {
  for (uint32_t p : pixels)
    if ((p >> 24) != 0xFF) return true;
  return false;
}

// The 64-bit parameters let decoders pass unsigned 32-bit header fields without wrapping to
// negative. A side of exactly 4096 passes, 4097 does not; *error is written only on refusal.
bool imageSizeAllowed(int64_t width, int64_t height, std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "bad image size";
    return false;
  }
  if (width > kMaxImageSide || height > kMaxImageSide) {
    *error = "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is over the limit of " +
             std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide);
    return false;
  }
  return true;
}

// Every test checks the length before it touches the bytes, so an empty buffer, whose pointer may
// be null, gives Unknown.
ImageFormat detectFormat(const uint8_t* d, size_t n) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && memcmp(d, png, 8) == 0) return ImageFormat::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (n >= 6 && (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0)) return ImageFormat::Gif;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

bool readImageFile(LPCWSTR cePath, std::vector<uint8_t>* data, std::string* error) {
  std::string host;
  if (!cePath || !*cePath || !pl_map_path(cePath, &host)) {
    *error = "bad path";
    return false;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "no such file";
    return false;
  }
  if (static_cast<size_t>(st.st_size) > kMaxFileBytes) {
    *error = "file too large";
    return false;
  }
  FILE* f = fopen(host.c_str(), "rb");
  if (!f) {
    *error = "cannot open file";
    return false;
  }
  data->resize(static_cast<size_t>(st.st_size));
  size_t got = data->empty() ? 0 : fread(data->data(), 1, data->size(), f);
  fclose(f);
  // Cut to the bytes that arrived, so that a short read doesn't hand zero filler to a decoder as
  // file content.
  data->resize(got);
  return true;
}

bool loadImageFile(LPCWSTR cePath, ImageFormat format, Image* out, int fitWidth, int fitHeight, ImageFormat* decoded) {
  *out = Image();
  std::vector<uint8_t> data;
  std::string error;
  if (!readImageFile(cePath, &data, &error)) {
    log("image: %s: %s", narrowPath(cePath).c_str(), error.c_str());
    return false;
  }
  ImageFormat found = detectFormat(data.data(), data.size());
  if (decodeImage(data.data(), data.size(), format, out, &error, fitWidth, fitHeight)) {
    // With Unknown the decode went by content, so the detected format is the one to report.
    if (decoded) *decoded = format == ImageFormat::Unknown ? found : format;
    return true;
  }
  // A second try makes sense only when the content names another known format; with Unknown the
  // first try already went by content.
  if (format != ImageFormat::Unknown && found != format && found != ImageFormat::Unknown) {
    std::string second;
    if (decodeImage(data.data(), data.size(), found, out, &second, fitWidth, fitHeight)) {
      if (decoded) *decoded = found;
      return true;
    }
    // The reason from the detected format replaces the first one, as it fits the format name
    // logged below.
    error = second;
  }
  log("image: %s (%s): %s; no pixels", narrowPath(cePath).c_str(), formatName(found), error.c_str());
  return false;
}

Image resizeImage(const Image& in, int width, int height) {
  Image out;
  if (in.empty() || width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.alpha = in.alpha;
  out.pixels.resize(static_cast<size_t>(width) * height);
  if (width == in.width && height == in.height) {
    out.pixels = in.pixels;
    return out;
  }
  std::vector<int> x0(width), x1(width);
  for (int x = 0; x < width; x++) {
    // Output column x covers source columns x0 up to but not including x1. Shrinking 10 columns to
    // 4 gives 0-1, 2-4, 5-6 and 7-9, with no gap or overlap. Growing 2 to 4 would give empty
    // ranges, so the max forces one column: 0, 0, 1, 1. This also keeps n above zero in the
    // division below.
    x0[x] = static_cast<int>(static_cast<int64_t>(x) * in.width / width);
    x1[x] = std::max(x0[x] + 1, static_cast<int>(static_cast<int64_t>(x + 1) * in.width / width));
  }
  for (int y = 0; y < height; y++) {
    int y0 = static_cast<int>(static_cast<int64_t>(y) * in.height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * in.height / height));
    for (int x = 0; x < width; x++) {
      // 32-bit sums suffice within the side limit: 4096 x 4096 samples of 255 add up to
      // 4278190080, just below 2^32.
      uint32_t a = 0, r = 0, g = 0, b = 0, n = 0;
      for (int sy = y0; sy < y1; sy++) {
        const uint32_t* row = &in.pixels[static_cast<size_t>(sy) * in.width];
        for (int sx = x0[x]; sx < x1[x]; sx++) {
          uint32_t p = row[sx];
          a += p >> 24;
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
          n++;
        }
      }
      out.pixels[static_cast<size_t>(y) * width + x] = (a / n) << 24 | (r / n) << 16 | (g / n) << 8 | (b / n);
    }
  }
  return out;
}

void drawImage(const Surface& target, const Rect& clip, const Rect& dst, const Image& src, const Rect& srcRect,
               int alphaScale) {
  if (src.empty() || dst.empty() || srcRect.empty() || !target.valid()) return;
  // Only the loop bounds are clipped. The scale still comes from the full dst, so a partial
  // repaint picks the same source pixels as a whole one.
  Rect dr = dst.intersect(clip).intersect(bounds(target));
  if (dr.empty()) return;
  int w = dst.width(), h = dst.height(), sw = srcRect.width(), sh = srcRect.height();
  // Source column for each visible target column, sampled at the pixel's centre: 4 columns drawn
  // into 2 take columns 1 and 3, and 2 drawn into 4 take 0, 0, 1, 1.
  std::vector<int> cols(dr.width());
  for (int i = 0; i < dr.width(); i++)
    cols[i] = srcRect.left + static_cast<int>((2 * static_cast<int64_t>(dr.left + i - dst.left) + 1) * sw / (2 * w));
  bool blendNeeded = src.alpha || alphaScale < 255;
  for (int y = dr.top; y < dr.bottom; y++) {
    int sy = srcRect.top + static_cast<int>((2 * static_cast<int64_t>(y - dst.top) + 1) * sh / (2 * h));
    // srcRect may reach outside the picture; target pixels that map there keep what they had.
    if (sy < 0 || sy >= src.height) continue;
    const uint32_t* sp = &src.pixels[static_cast<size_t>(sy) * src.width];
    uint32_t* dp = target.row(y);
    for (int i = 0; i < dr.width(); i++) {
      int sx = cols[i];
      if (sx < 0 || sx >= src.width) continue;
      uint32_t p = sp[sx];
      if (!blendNeeded) {
        dp[dr.left + i] = p & 0xFFFFFF;
      } else {
        // Pixel alpha times the fade, rounded to nearest: alpha 128 at scale 128 gives 16511 / 255
        // = 64, and a scale of 255 leaves alpha unchanged.
        uint32_t a = ((p >> 24) * static_cast<uint32_t>(alphaScale) + 127) / 255;
        dp[dr.left + i] = blend(dp[dr.left + i], p & 0xFFFFFF, a);
      }
    }
  }
}

}  // namespace gdi

using namespace gdi;

// The bitmap takes the decoded pixels over: one copy of the picture.
PLAPI HBITMAP SHLoadDIBitmap(LPCWSTR path) {
  Image img;
  // Bmp is only the first guess; the retry by content lets the other formats load too. Every
  // failure gives the caller the same error code, with the real reason in the log.
  if (!loadImageFile(path, ImageFormat::Bmp, &img)) return pl_fail(ERROR_FILE_NOT_FOUND, nullptr);
  auto b = std::make_shared<Bitmap>();
  b->width = img.width;
  b->height = img.height;
  b->store = std::move(img.pixels);
  for (uint32_t& p : b->store) p &= 0xFFFFFF;
  // Taken after the move, since it must point into the bitmap's own storage; resizing store later
  // would leave it dangling.
  b->bits = b->store.data();
  return static_cast<HBITMAP>(add(b));
}
