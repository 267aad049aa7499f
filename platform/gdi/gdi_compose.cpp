// The composed screen: window layers over the overlay layer, and PNG output.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include "gdi_object.h"
#include "pl_surface.h"

namespace {

// Colour bars with a moving-free grey ramp below: what the overlay shows
// while a video is playing in the emulated terminal.
uint32_t patternPixel(int x, int y, int w, int h) {
  static const uint32_t bars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x101010};
  // The upper three quarters hold eight equal bars: at width 320, x = 100 gives 800 / 320 = 2, the
  // third bar. The guards on w avoid a division by zero.
  if (y < h * 3 / 4) return bars[(x * 8) / (w > 0 ? w : 1) & 7];
  // Dividing by w - 1 makes the ramp reach 255 exactly at the last column.
  uint32_t v = static_cast<uint32_t>((x * 255) / (w > 1 ? w - 1 : 1));
  return v << 16 | v << 8 | v;
}

}  // namespace

// Paints the layers in array order, so the last one ends on top. Video and overlay planes are read
// at screen coordinates, not at layer coordinates. Returns how many pixels of the finished picture
// show a layer's own video.
int pl_compose(const PlLayer* layers, int count, PlSurface* out, bool useOverlayKey, uint32_t overlayKey,
               bool overlayPattern, const PlSurface* overlay) {
  if (!out || !out->pixels) return 0;
  // A plane smaller than the screen is dropped as a whole, since the pixel loop reads it without
  // bounds checks. Layer videos follow the same rule.
  if (overlay && (!overlay->pixels || overlay->width < out->width || overlay->height < out->height)) overlay = nullptr;
  gdi::Surface o{out->pixels, out->width, out->height, out->stride};
  gdi::fill(o, gdi::bounds(o), 0);
  overlayKey &= 0xFFFFFF;
  // Which screen pixels show a video plane now (a layer above may cover them).
  std::vector<uint8_t> fromVideo(static_cast<size_t>(o.width) * o.height, 0);
  for (int i = 0; i < count; i++) {
    const PlLayer& l = layers[i];
    if (!l.surface.pixels) continue;
    const PlSurface* video = l.video;
    if (video && (!video->pixels || video->width < out->width || video->height < out->height)) video = nullptr;
    gdi::Surface s{l.surface.pixels, l.surface.width, l.surface.height, l.surface.stride};
    gdi::Rect r = gdi::Rect{l.x, l.y, l.x + s.width, l.y + s.height}.intersect(gdi::bounds(o));
    for (int y = r.top; y < r.bottom; y++) {
      // Shifted by l.x so that screen column x indexes it directly: sp[l.x] is the layer's first
      // pixel.
      const uint32_t* sp = s.row(y - l.y) - l.x;
      uint32_t* dp = o.row(y);
      for (int x = r.left; x < r.right; x++) {
        uint32_t v = sp[x] & 0xFFFFFF;
        bool shown = video && v == overlayKey;
        // Also written when false, so that a later layer clears the mark of video it covers and
        // the count stays right.
        fromVideo[static_cast<size_t>(y) * o.width + x] = shown;
        if (shown) {
          v = video->pixels[static_cast<intptr_t>(y) * video->stride + x] & 0xFFFFFF;
        } else if (useOverlayKey && v == overlayKey) {
          if (overlay)
            v = overlay->pixels[static_cast<intptr_t>(y) * overlay->stride + x] & 0xFFFFFF;
          else
            v = overlayPattern ? patternPixel(x, y, o.width, o.height) : 0;
        }
        dp[x] = v;
      }
    }
  }
  int videoPixels = 0;
  for (uint8_t f : fromVideo) videoPixels += f;
  return videoPixels;
}

bool pl_png_write(const char* path, const PlSurface& surface) {
  if (!path || !surface.pixels || surface.width <= 0 || surface.height <= 0) return false;
  // Rows are packed at three bytes a pixel, without the stride's padding or the top byte.
  std::vector<uint8_t> rgb(static_cast<size_t>(surface.width) * surface.height * 3);
  for (int y = 0; y < surface.height; y++) {
    const uint32_t* row = surface.pixels + static_cast<intptr_t>(y) * surface.stride;
    uint8_t* d = &rgb[static_cast<size_t>(y) * surface.width * 3];
    for (int x = 0; x < surface.width; x++) {
      d[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      d[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      d[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(surface.width);
  img.height = static_cast<png_uint_32>(surface.height);
  img.format = PNG_FORMAT_RGB;
  // Written beside the target and renamed over it, so that a reader never
  // sees half a picture.
  std::string tmp = std::string(path) + ".tmp";
  int ok = png_image_write_to_file(&img, tmp.c_str(), 0, rgb.data(), surface.width * 3, nullptr);
  // The temporary name is in the target's directory, so the rename stays within one file system.
  if (ok && rename(tmp.c_str(), path) != 0) ok = 0;
  if (!ok) {
    // libpng leaves no message when only the rename failed; errno gives the reason then.
    gdi::log("pl_png_write: cannot write %s: %s", path, img.message[0] ? img.message : strerror(errno));
    unlink(tmp.c_str());
  }
  png_image_free(&img);
  return ok != 0;
}
