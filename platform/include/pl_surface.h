// The meeting point of the window server and the graphics layer.
// A surface is a block of 32-bit pixels (0x00RRGGBB, top row first) that a
// window draws into; the window server composes the surfaces of the visible
// windows into the 800 x 480 screen. Platform-internal: system code never
// uses these.
#pragma once

#include <cstdint>

#include "pl_types.h"

struct PlSurface {
  uint32_t* pixels;  // not owned
  int width;
  int height;
  int stride;  // pixels per row
};

// A device context that draws into pixels owned by the caller (a window's
// backing store). Window DCs (GetDC, BeginPaint) are made with this by the
// window layer; origin is the window's client origin. Released with
// pl_dc_release, which never frees the pixels.
HDC pl_dc_for_surface(const PlSurface& surface, HWND owner);
void pl_dc_release(HDC dc);

// One layer of the composed screen: a window's surface at its screen place.
struct PlLayer {
  PlSurface surface;
  int x;
  int y;
};
// Composes layers bottom first into out (which is cleared to black first).
// Pixels of a layer equal to overlayKey show the overlay layer instead: the
// overlay plane's pixel when overlay is given, else black, or a test pattern
// when overlayPattern is set.
void pl_compose(const PlLayer* layers, int count, PlSurface* out, bool useOverlayKey, uint32_t overlayKey,
                bool overlayPattern, const PlSurface* overlay = nullptr);

// ---- the overlay plane ------------------------------------------------------------
// One screen-sized plane of pixels per device (<root>/run/overlay), shared by
// the device's programs: video renderers draw pictures into it, and the
// window server shows it wherever a window has the overlay key colour while
// a living program says it shows a picture there.
struct PlOverlay {
  PlSurface surface;  // the plane's pixels (800 x 480)
  void* map;
  size_t size;
};
// Maps the plane (made, black, when missing). False when the device root
// cannot hold it.
bool pl_overlay_open(PlOverlay* overlay, bool writable);
void pl_overlay_close(PlOverlay* overlay);
// Marks the plane as showing this program's picture, or no longer (only
// this program's own mark is taken back). True when the plane shows this
// program's picture afterwards (showing) or did before (taking it back).
bool pl_overlay_set_showing(PlOverlay* overlay, bool showing);
// The plane shows the picture of the front-most visible video window only.
// True when this program's picture at the screen box (left, top, width,
// height) may go into the plane now: of the visible top-level windows over
// the box, top first, the first that belongs to a program drawing video is
// one of this program's. A program without any window (or a device without
// window server) may draw; one whose windows are all hidden or elsewhere
// may not. Notes this program among the plane's drawers.
bool pl_overlay_may_draw(PlOverlay* overlay, int left, int top, int width, int height);
// Takes this program off the plane's drawers (its pictures stopped).
void pl_overlay_leave(PlOverlay* overlay);
// True when a living program has marked the plane as showing a picture.
bool pl_overlay_showing(const PlOverlay* overlay);
// Writes a surface as an 8-bit RGB PNG. False on any error.
bool pl_png_write(const char* path, const PlSurface& surface);
