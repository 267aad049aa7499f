// Fonts through FreeType and fontconfig: a LOGFONT is realised once into a
// face of the installed font that its face name maps to.
#pragma once

#include <cstdint>
#include <string>

#include "gdi_object.h"

namespace gdi {

struct Glyph;

// The LOGFONT of the stock system font.
LOGFONT systemLogFont();
void releaseFace(FontFace* face);
// The realised face of the DC's font; null when no font file can be found.
FontFace* dcFace(Dc& dc);

struct FaceMetrics {
  int ascent;
  int descent;
  int height;  // ascent + descent: the line height
  int aveWidth;
  int maxWidth;
};
FaceMetrics metrics(FontFace* face);
// Width in pixels of text (advance widths summed, with kerning).
int textWidth(FontFace* face, const wchar_t* text, int count);
// Advance of each character, for fitting: fills widths[0..count).
void charWidths(FontFace* face, const wchar_t* text, int count, int* widths);
// Draws one line with its cell's top-left at (x, y) in device pixels,
// clipped to clip, in the pixel colour.
void drawLine(const Surface& s, FontFace* face, int x, int y, const wchar_t* text, int count, uint32_t colour,
              const Rect& clip);

// The installed family a LOGFONT face name maps to (device font table).
std::string mapFace(const std::wstring& face);

}  // namespace gdi
