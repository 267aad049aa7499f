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

// One layer of the composed screen: a window's surface at its screen place,
// and the video plane of the window's program (nullptr: none showing).
struct PlLayer {
  PlSurface surface;
  int x;
  int y;
  const PlSurface* video = nullptr;
};
// Composes layers bottom first into out (which is cleared to black first).
// Pixels of a layer equal to overlayKey show the layer's video plane (the
// plane's pixel at the same screen place) when the layer has one; else, with
// useOverlayKey, the overlay plane's pixel when overlay is given, else
// black, or a test pattern when overlayPattern is set. Answers the number of
// pixels taken from a layer's video plane.
int pl_compose(const PlLayer* layers, int count, PlSurface* out, bool useOverlayKey, uint32_t overlayKey,
               bool overlayPattern, const PlSurface* overlay = nullptr);

// ---- video planes ---------------------------------------------------------------------
// Each video renderer draws its pictures into a plane of its own: a
// screen-sized block of pixels (800 x 480) in sealed memory, which it hands
// to the window server of its device. The server decides from its z-order
// whose picture shows where: the key-coloured pixels of a visible window
// show the newest plane of that window's program, while that plane holds a
// picture. So one program's picture never shows in another's window, and a
// window that comes back to the front shows its program's last picture
// again, with nothing asked of the server per picture.
struct PlOverlay {
  PlSurface surface;  // the plane's pixels (800 x 480)
  void* map;
  size_t size;
  int fd;       // the plane's memory (-1: a read-only view)
  uint32_t id;  // the server's number for it once handed over (0: not yet)
};
// Makes a plane, black and showing nothing, mapped for writing. False when
// there is no memory for it.
bool pl_overlay_open(PlOverlay* overlay);
// Takes the plane back from the server and lets it go.
void pl_overlay_close(PlOverlay* overlay);
// Hands the plane to the window server once this program is connected to
// one (a program that has made a window); does nothing after that, or
// while the program has no connection. True once the server has it.
bool pl_overlay_publish(PlOverlay* overlay);
// Marks the plane as holding a picture, or no longer.
void pl_overlay_set_showing(PlOverlay* overlay, bool showing);
// True when the plane holds a picture.
bool pl_overlay_showing(const PlOverlay* overlay);
// Maps a plane handed over by a program read-only (the descriptor stays the
// caller's). False when it is not a sealed plane of the screen's size.
bool pl_overlay_map_readonly(int fd, PlOverlay* overlay);
// Maps read-only the newest plane this program has made and not yet let go
// (tests look at what their renderer drew). False when there is none.
bool pl_overlay_view(PlOverlay* overlay);
// Writes a surface as an 8-bit RGB PNG. False on any error.
bool pl_png_write(const char* path, const PlSurface& surface);
