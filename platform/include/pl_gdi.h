// Graphics: device contexts, bitmaps, brushes, pens, fonts, text and blits.
// Every surface is 32 bits a pixel. GDI handles (HDC, HBITMAP, HBRUSH, HPEN,
// HFONT) live in one table of the platform: a wrong or deleted handle fails
// with ERROR_INVALID_HANDLE. Coordinates given to a DC are logical: the
// viewport origin (SetViewportOrgEx) is added to reach device pixels.
#pragma once

#include "pl_types.h"

// ---- colours, raster operations, modes ---------------------------------------
#define CLR_INVALID 0xFFFFFFFFu

#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define TRANSPARENT 1
#define OPAQUE 2

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_DELETESCANS COLORONCOLOR
#define BILINEAR 5

// ---- stock objects -------------------------------------------------------------
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// ---- structures --------------------------------------------------------------------
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  LONG lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

#define LF_FACESIZE 32
typedef struct tagLOGFONT {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONT, *PLOGFONT, *LPLOGFONT;
typedef LOGFONT LOGFONTW;

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_COMPAT_QUALITY 6

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_PITCH 0

typedef struct tagTEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRIC, *PTEXTMETRIC, *LPTEXTMETRIC;

// ---- device contexts -----------------------------------------------------------------
// A memory DC starts with a 1 x 1 bitmap selected, the white brush, the
// black pen, the system font, black text on an opaque white background.
PLAPI HDC CreateCompatibleDC(HDC hdc);
PLAPI BOOL DeleteDC(HDC hdc);
// Selects a bitmap, brush, pen or font; returns the object it replaces, or
// null (ERROR_INVALID_HANDLE) for a wrong handle. A bitmap is selected into
// one memory DC at a time.
PLAPI HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
PLAPI HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// Deletes a bitmap, brush, pen or font. Stock objects stay. An object still
// selected into a DC is released when the DC lets go of it.
PLAPI BOOL DeleteObject(HGDIOBJ obj);
PLAPI HGDIOBJ GetStockObject(int index);
// Fills BITMAP, LOGBRUSH, LOGPEN or LOGFONT; with a null buffer returns the size.
PLAPI int GetObject(HGDIOBJ obj, int size, LPVOID out);
PLAPI DWORD GetObjectType(HGDIOBJ obj);

PLAPI BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
PLAPI BOOL GetViewportOrgEx(HDC hdc, LPPOINT org);

#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800
PLAPI int GetDeviceCaps(HDC hdc, int index);

// Display driver escapes. QUERYESCSUPPORT tells whether an escape exists;
// PL_ESC_GET_OVERLAY_KEY writes 8 bytes: the overlay key colour as
// 0x00RRGGBB and its mask.
#define QUERYESCSUPPORT 8
#define PL_ESC_GET_OVERLAY_KEY 0x229C5C
PLAPI int ExtEscape(HDC hdc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);

// ---- bitmaps -------------------------------------------------------------------------
// Bitmaps larger than 64 megapixels are refused (ERROR_NOT_ENOUGH_MEMORY).
PLAPI HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// bits (optional) are rows of the given depth (1, 8, 16, 24 or 32 bits),
// each padded to 16 bits; 1-bit maps 0 to black and 1 to white.
PLAPI HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// A 32-bit DIB section (BI_RGB or BI_BITFIELDS with the 8-8-8 masks) whose
// pixels the caller reaches through *bits: bottom-up rows for a positive
// height, top-down for a negative one. Other depths fail (ERROR_INVALID_PARAMETER).
PLAPI HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Loads a BMP file (CE path) into a bitmap; null when missing or not a BMP.
PLAPI HBITMAP SHLoadDIBitmap(LPCWSTR path);

// ---- drawing ---------------------------------------------------------------------------
PLAPI BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
PLAPI BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
PLAPI int SetStretchBltMode(HDC hdc, int mode);
PLAPI int GetStretchBltMode(HDC hdc);
// Copies the source (stretched to fit) leaving out every pixel of the
// transparent colour. TransparentImage also takes an HBITMAP as the source.
PLAPI BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                          UINT transparent);
PLAPI BOOL TransparentImage(HDC dst, int x, int y, int w, int h, HANDLE src, int sx, int sy, int sw, int sh,
                            COLORREF transparent);
PLAPI BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// brush may be a handle or (HBRUSH)(system colour index + 1).
PLAPI int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
PLAPI int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush);
PLAPI COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
PLAPI COLORREF GetPixel(HDC hdc, int x, int y);

PLAPI HBRUSH CreateSolidBrush(COLORREF colour);
PLAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
PLAPI HPEN CreatePen(int style, int width, COLORREF colour);
PLAPI HPEN CreatePenIndirect(const LOGPEN* lp);
PLAPI BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
// Draws with the pen from the current position up to, not including, (x, y).
PLAPI BOOL LineTo(HDC hdc, int x, int y);
PLAPI BOOL Polyline(HDC hdc, const POINT* pts, int count);
// Outline with the pen, inside filled with the brush; right and bottom exclusive.
PLAPI BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);

// ---- text ----------------------------------------------------------------------------------
PLAPI COLORREF SetTextColor(HDC hdc, COLORREF colour);
PLAPI COLORREF GetTextColor(HDC hdc);
PLAPI COLORREF SetBkColor(HDC hdc, COLORREF colour);
PLAPI COLORREF GetBkColor(HDC hdc);
PLAPI int SetBkMode(HDC hdc, int mode);
PLAPI int GetBkMode(HDC hdc);

// Faces map to installed fonts through the device's font table (see
// pl_display.h); antialiased for ANTIALIASED_QUALITY and CLEARTYPE_QUALITY.
// A weight of FW_SEMIBOLD or more is bold. Text is always laid out level:
// the escapement (tenths of a degree) is kept in the LOGFONT but does not
// turn the text, and every character set draws from the same font.
PLAPI HFONT CreateFontIndirect(const LOGFONT* lf);
PLAPI BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm);
PLAPI BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size);
PLAPI BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
PLAPI BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT count, const INT* dx);
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
// Draws text into rc. Lines break at "\r\n" or "\n" (unless DT_SINGLELINE)
// and, with DT_WORDBREAK, between words (a word wider than the rectangle
// breaks between characters). DT_VCENTER and DT_BOTTOM apply to single
// lines. Output is clipped to rc unless DT_NOCLIP. DT_CALCRECT only
// measures: rc's right becomes left + the widest line and its bottom
// top + the text height. Returns the text height, 0 on failure.
PLAPI int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format);
#define DrawTextW DrawText
