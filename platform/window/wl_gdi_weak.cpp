// Weak stand-ins for the graphics calls that the window layer uses, so that
// windows, painting and the window server work before (or without) the
// graphics area. The graphics area's definitions take their place.
#include <cstring>
#include <cstdio>

#include "wl_gdi_link.h"

namespace {
struct WeakDc {
  PlSurface surface;
};
}  // namespace

__attribute__((weak)) HDC pl_dc_for_surface(const PlSurface& surface, HWND owner) {
  return reinterpret_cast<HDC>(new WeakDc{surface});
}

__attribute__((weak)) void pl_dc_release(HDC dc) { delete reinterpret_cast<WeakDc*>(dc); }

__attribute__((weak)) void pl_compose(const PlLayer* layers, int count, PlSurface* out, bool useOverlayKey,
                                      uint32_t overlayKey, bool overlayPattern) {
  for (int y = 0; y < out->height; ++y) std::memset(out->pixels + y * out->stride, 0, out->width * 4u);
  for (int i = 0; i < count; ++i) {
    const PlLayer& l = layers[i];
    for (int y = 0; y < l.surface.height; ++y) {
      int sy = l.y + y;
      if (sy < 0 || sy >= out->height) continue;
      for (int x = 0; x < l.surface.width; ++x) {
        int sx = l.x + x;
        if (sx < 0 || sx >= out->width) continue;
        uint32_t p = l.surface.pixels[y * l.surface.stride + x];
        if (useOverlayKey && p == overlayKey) p = 0;
        out->pixels[sy * out->stride + sx] = p;
      }
    }
  }
}

// Without the graphics area the screen is written as a binary PPM.
__attribute__((weak)) bool pl_png_write(const char* path, const PlSurface& s) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint32_t p = s.pixels[y * s.stride + x];
      unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                              static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  return std::fclose(f) == 0;
}

__attribute__((weak)) int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto* d = reinterpret_cast<WeakDc*>(dc);
  if (!d || !rect) return 0;
  // Stock brushes are opaque here: fill white.
  for (int y = rect->top; y < rect->bottom && y < d->surface.height; ++y)
    for (int x = rect->left; x < rect->right && x < d->surface.width; ++x)
      if (x >= 0 && y >= 0) d->surface.pixels[y * d->surface.stride + x] = 0xFFFFFF;
  return 1;
}

__attribute__((weak)) BOOL PatBlt(HDC, int, int, int, int, DWORD) { return TRUE; }

__attribute__((weak)) int DrawText(HDC, LPCWSTR, int, LPRECT, UINT) { return 0; }
