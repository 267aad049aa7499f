// Settings of the emulated display and graphics controls, for the window
// server, the emulated terminal (sim/) and tests. System code never calls these.
#pragma once

#include <cstdint>

#include "pl_surface.h"

// The overlay key colour (0x00RRGGBB) that the display escape reports and
// under which the composed screen shows the overlay layer. The device
// setting "overlay_key" of config/display.ini (hex RRGGBB) overrides the
// default 0x090909.
uint32_t pl_display_overlay_key();
void pl_display_set_overlay_key(uint32_t key);

// The font table: a LOGFONT face name and the installed font family that
// draws it. Defaults: "모리스_으뜸b" -> "NanumGothic", "-윤고딕130" ->
// "NanumBarunGothic"; lines "font.<face>=<family>" of config/display.ini add
// or replace entries. A face without an entry is looked up as it stands and
// falls back to a Korean font.
void pl_display_set_font(const wchar_t* face, const char* family);
// Forgets settings read so far, so that the next use reads config/display.ini again.
void pl_display_reload();

// How many GDI objects (DCs, bitmaps, brushes, pens, fonts; stock objects
// not counted) exist now: tests compare it before and after drawing to find
// objects a program forgot to delete.
int pl_gdi_live_objects();

// ---- live view -------------------------------------------------------------------
// A window on the host's X display (DISPLAY) that shows the composed screen.
// Mouse presses with the left button come back as touches in screen pixels.
// Without a display or X libraries pl_view_open returns false and the other
// calls do nothing.
#define PL_VIEW_DOWN 0
#define PL_VIEW_MOVE 1
#define PL_VIEW_UP 2
typedef void (*PlViewInput)(int x, int y, int kind, void* ctx);
// input runs on the view's own thread.
bool pl_view_open(PlViewInput input, void* ctx);
// Shows a new picture of the screen (copied; the view repaints on its thread).
void pl_view_show(const PlSurface& screen);
void pl_view_close();
