// Graphics calls the window layer makes. The graphics area defines them;
// weak stand-ins (wl_gdi_weak.cpp) keep the window layer working alone.
#pragma once

#include "pl_surface.h"
#include "pl_types.h"

PLAPI int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
PLAPI BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
PLAPI int DrawText(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);
