// Device contexts: creation, object selection, attributes and device facts.
#include <cstring>

#include "gdi_font.h"
#include "gdi_object.h"
#include "pl_display.h"
#include "pl_error.h"
#include "pl_kernel.h"
#include "pl_platform.h"
#include "pl_surface.h"

using namespace gdi;

namespace {

// Keeps the state of drawing contexts and answers questions about them and the objects they hold.
// A DC is either a window DC, which draws on a surface given by its creator, or a memory DC, which
// draws into the selected bitmap; both start with the stock brush, pen and font from initDc. Calls
// turn a handle into its object through findDc or find and return a failure value when that gives
// nothing. SelectObject swaps handle and object together and returns the old handle, so that the
// caller can put it back.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;
constexpr int kDpi = 96;

// The 1 x 1 bitmap that a new memory DC holds until the caller selects one.
HGDIOBJ defaultBitmap() {
  // Made on first use and shared by the memory DCs. The stock mark exempts it from the one-DC rule
  // in SelectObject and from DeleteObject.
  static HGDIOBJ h = [] {
    auto b = makeBitmap(1, 1);
    b->stock = true;
    return add(b);
  }();
  return h;
}

void initDc(Dc& dc) {
  // Handle and object are both kept: the handle is what SelectObject returns later, and the shared
  // pointer keeps the object usable even if its handle is deleted while selected.
  dc.brushHandle = stock(WHITE_BRUSH);
  dc.brush = std::static_pointer_cast<Brush>(find(dc.brushHandle));
  dc.penHandle = stock(BLACK_PEN);
  dc.pen = std::static_pointer_cast<Pen>(find(dc.penHandle));
  dc.fontHandle = stock(SYSTEM_FONT);
  dc.font = std::static_pointer_cast<Font>(find(dc.fontHandle));
}

void releaseBitmap(Dc& dc) {
  // A window DC holds no bitmap, hence the test. Clearing the mark lets another DC select the
  // bitmap.
  if (dc.bitmap) dc.bitmap->selected = false;
  dc.bitmap.reset();
  dc.bitmapHandle = nullptr;
}

}  // namespace

// Only the pixel pointer is copied, so the surface memory must outlive the DC.
HDC pl_dc_for_surface(const PlSurface& surface, HWND owner) {
  auto dc = std::make_shared<Dc>();
  dc->window = true;
  dc->owner = owner;
  dc->windowSurface.pixels = surface.pixels;
  dc->windowSurface.width = surface.width;
  dc->windowSurface.height = surface.height;
  dc->windowSurface.stride = surface.stride;
  initDc(*dc);
  return static_cast<HDC>(add(dc));
}

void pl_dc_release(HDC hdc) { DeleteDC(hdc); }

PLAPI HDC CreateCompatibleDC(HDC hdc) {
  // Null is allowed. A given DC is only checked; none of its attributes pass to the new one.
  if (hdc && !findDc(hdc)) return nullptr;
  auto dc = std::make_shared<Dc>();
  initDc(*dc);
  dc->bitmapHandle = defaultBitmap();
  dc->bitmap = findBitmap(dc->bitmapHandle);
  return static_cast<HDC>(add(dc));
}

PLAPI BOOL DeleteDC(HDC hdc) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  // Without this the bitmap would stay marked as selected after the DC is gone, and no other DC
  // could take it.
  releaseBitmap(*dc);
  remove(hdc);
  return TRUE;
}

PLAPI HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = findDc(hdc);
  if (!dc) return nullptr;
  auto obj = find(h);
  if (!obj) return nullptr;
  HGDIOBJ old = nullptr;
  switch (obj->kind) {
    case Kind::Bitmap: {
      auto bmp = std::static_pointer_cast<Bitmap>(obj);
      // A window DC's surface is fixed, and a bitmap may be in one DC at a time. Selecting the
      // DC's current bitmap again is allowed.
      if (dc->window || (bmp->selected && bmp != dc->bitmap)) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
      old = dc->bitmapHandle;
      // Has to run before the new mark is set: when the same bitmap is selected again, the other
      // order would leave it unmarked.
      releaseBitmap(*dc);
      dc->bitmap = bmp;
      dc->bitmapHandle = h;
      if (!bmp->stock) bmp->selected = true;
      break;
    }
    // Brushes, pens and fonts carry no selected mark, so several DCs may share one.
    case Kind::Brush:
      old = dc->brushHandle;
      dc->brush = std::static_pointer_cast<Brush>(obj);
      dc->brushHandle = h;
      break;
    case Kind::Pen:
      old = dc->penHandle;
      dc->pen = std::static_pointer_cast<Pen>(obj);
      dc->penHandle = h;
      break;
    case Kind::Font:
      old = dc->fontHandle;
      dc->font = std::static_pointer_cast<Font>(obj);
      dc->fontHandle = h;
      break;
    case Kind::Dc:
      return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  }
  return old;
}

PLAPI HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = findDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP:
      return dc->bitmapHandle;
    case OBJ_BRUSH:
      return dc->brushHandle;
    case OBJ_PEN:
      return dc->penHandle;
    case OBJ_FONT:
      return dc->fontHandle;
  }
  return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
}

PLAPI BOOL DeleteObject(HGDIOBJ h) {
  auto obj = find(h);
  if (!obj) return FALSE;
  if (obj->kind == Kind::Dc) return pl_fail(ERROR_INVALID_HANDLE);
  // Deleting a stock object reports success but leaves it in place, as other DCs rely on it.
  if (obj->stock) return TRUE;
  remove(h);
  return TRUE;
}

PLAPI DWORD GetObjectType(HGDIOBJ h) {
  auto obj = find(h);
  if (!obj) return 0;
  switch (obj->kind) {
    case Kind::Dc:
      return static_cast<Dc&>(*obj).window ? OBJ_DC : OBJ_MEMDC;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Font:
      return OBJ_FONT;
  }
  return 0;
}

PLAPI int GetObject(HGDIOBJ h, int size, LPVOID out) {
  auto obj = find(h);
  if (!obj) return 0;
  // With a null buffer the caller learns the size needed; a buffer that is too small fails and is
  // left untouched.
  auto give = [&](const void* data, int n) -> int {
    if (!out) return n;
    if (size < n) return pl_fail(ERROR_INSUFFICIENT_BUFFER, 0);
    memcpy(out, data, n);
    return n;
  };
  switch (obj->kind) {
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*obj);
      BITMAP bm{};
      bm.bmWidth = b.width;
      bm.bmHeight = b.height;
      // Describes the 32-bit store, not the depth passed to CreateBitmap.
      bm.bmWidthBytes = b.width * 4;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = 32;
      // Only a DIB section shows its pixel memory; other bitmaps report null.
      bm.bmBits = b.dibSection ? b.bits : nullptr;
      return give(&bm, sizeof bm);
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*obj);
      LOGBRUSH lb{b.null ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID), b.ref, 0};
      return give(&lb, sizeof lb);
    }
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*obj);
      LOGPEN lp{static_cast<UINT>(p.style), {p.width, 0}, p.ref};
      return give(&lp, sizeof lp);
    }
    case Kind::Font:
      return give(&static_cast<Font&>(*obj).lf, sizeof(LOGFONT));
    case Kind::Dc:
      break;
  }
  return pl_fail(ERROR_INVALID_HANDLE, 0);
}

PLAPI BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = findDc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->viewport;
  dc->viewport = {x, y};
  return TRUE;
}

PLAPI BOOL GetViewportOrgEx(HDC hdc, LPPOINT org) {
  auto dc = findDc(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->viewport;
  return TRUE;
}

PLAPI int GetDeviceCaps(HDC hdc, int index) {
  if (hdc && !findDc(hdc)) return 0;
  switch (index) {
    case HORZRES:
      return kScreenWidth;
    case VERTRES:
      return kScreenHeight;
    case HORZSIZE:
      // Pixels to millimetres at 25.4 mm an inch, in whole numbers: 800 * 254 / 960 = 211, and 127
      // for the height.
      return kScreenWidth * 254 / (kDpi * 10);
    case VERTSIZE:
      return kScreenHeight * 254 / (kDpi * 10);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kDpi;
  }
  return 0;
}

PLAPI int ExtEscape(HDC hdc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
  if (hdc && !findDc(hdc)) return -1;
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (!in || inSize < static_cast<int>(sizeof(DWORD))) return 0;
      DWORD asked;
      // Copied out because a char pointer promises no alignment for a DWORD.
      memcpy(&asked, in, sizeof asked);
      return asked == QUERYESCSUPPORT || asked == PL_ESC_GET_OVERLAY_KEY ? 1 : 0;
    }
    case PL_ESC_GET_OVERLAY_KEY: {
      // The answer is two DWORDs, the overlay key and 0x00FFFFFF, hence the 8 bytes.
      if (!out || outSize < 8) return pl_fail(ERROR_INSUFFICIENT_BUFFER, -1);
      DWORD data[2] = {pl_display_overlay_key(), 0x00FFFFFF};
      memcpy(out, data, sizeof data);
      return 1;
    }
  }
  return 0;  // not supported
}

PLAPI COLORREF SetTextColor(HDC hdc, COLORREF c) {
  auto dc = findDc(hdc);
  if (!dc) return CLR_INVALID;
  // Colours are stored in pixel order and converted on the way in and out: RGB(30, 60, 120) is
  // kept as 0x1E3C78.
  COLORREF old = toRef(dc->textColour);
  dc->textColour = toPixel(c);
  return old;
}

PLAPI COLORREF GetTextColor(HDC hdc) {
  auto dc = findDc(hdc);
  return dc ? toRef(dc->textColour) : CLR_INVALID;
}

PLAPI COLORREF SetBkColor(HDC hdc, COLORREF c) {
  auto dc = findDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = toRef(dc->bkColour);
  dc->bkColour = toPixel(c);
  return old;
}

PLAPI COLORREF GetBkColor(HDC hdc) {
  auto dc = findDc(hdc);
  return dc ? toRef(dc->bkColour) : CLR_INVALID;
}

PLAPI int SetBkMode(HDC hdc, int mode) {
  auto dc = findDc(hdc);
  if (!dc) return 0;
  // A wrong mode leaves the old one in force. Neither mode is 0, so 0 can mean failure.
  if (mode != TRANSPARENT && mode != OPAQUE) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

PLAPI int GetBkMode(HDC hdc) {
  auto dc = findDc(hdc);
  return dc ? dc->bkMode : 0;
}

PLAPI int SetStretchBltMode(HDC hdc, int mode) {
  auto dc = findDc(hdc);
  if (!dc) return 0;
  int old = dc->stretchMode;
  // Any value is stored and handed back as it is; stretchBlock samples by nearest neighbour
  // whatever the mode.
  dc->stretchMode = mode;
  return old;
}

PLAPI int GetStretchBltMode(HDC hdc) {
  auto dc = findDc(hdc);
  return dc ? dc->stretchMode : 0;
}
