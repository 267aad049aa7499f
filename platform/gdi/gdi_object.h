// GDI objects and their handle table. Every object lives behind a handle
// value of its own; a handle once deleted is never given out again, so a
// stale handle fails cleanly instead of reaching a newer object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi_surface.h"
#include "pl_gdi.h"

namespace gdi {

enum class Kind { Dc, Bitmap, Brush, Pen, Font };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

// A 32-bit bitmap. Pixels are owned (rows top-down) or, for a DIB section,
// kept in the caller-visible block in the layout the caller asked for.
struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  int width = 0;
  int height = 0;
  std::vector<uint32_t> store;
  uint32_t* bits = nullptr;  // first row in memory
  bool bottomUp = false;     // DIB section with bottom-up rows
  bool dibSection = false;
  bool selected = false;  // selected into a memory DC
  Surface surface();
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool null = false;
  uint32_t colour = 0;  // pixel form 0x00RRGGBB
  COLORREF ref = 0;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  uint32_t colour = 0;
  COLORREF ref = 0;
};

struct FontFace;  // realised FreeType face, see gdi_font.h
struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override;
  LOGFONT lf{};
  std::atomic<FontFace*> face{nullptr};  // realised on first use
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  bool window = false;  // made for a window's surface
  HWND owner = nullptr;
  Surface windowSurface{};
  std::shared_ptr<Bitmap> bitmap;  // memory DC: the selected bitmap
  HGDIOBJ bitmapHandle = nullptr;
  std::shared_ptr<Brush> brush;
  HGDIOBJ brushHandle = nullptr;
  std::shared_ptr<Pen> pen;
  HGDIOBJ penHandle = nullptr;
  std::shared_ptr<Font> font;
  HGDIOBJ fontHandle = nullptr;
  uint32_t textColour = 0x000000;
  uint32_t bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  int stretchMode = COLORONCOLOR;
  POINT viewport{0, 0};
  POINT current{0, 0};
  // The pixels this DC draws into.
  Surface target();
};

// ---- handle table ---------------------------------------------------------------
HGDIOBJ add(std::shared_ptr<Object> obj);
// The object behind a handle, or null (and ERROR_INVALID_HANDLE).
std::shared_ptr<Object> find(HGDIOBJ h);
std::shared_ptr<Dc> findDc(HDC h);
std::shared_ptr<Bitmap> findBitmap(HGDIOBJ h);
// Removes a handle; false when it is not in the table.
bool remove(HGDIOBJ h);
HGDIOBJ stock(int index);

// Colour forms: COLORREF 0x00BBGGRR <-> pixel 0x00RRGGBB.
inline uint32_t toPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF toRef(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

// The most pixels a bitmap or a decoded image may have.
constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;

// One line in the program's log.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::shared_ptr<Bitmap> makeBitmap(int width, int height);

// Wide text as UTF-8 (font names, paths in log lines).
std::string utf8(const std::wstring& s);

}  // namespace gdi
