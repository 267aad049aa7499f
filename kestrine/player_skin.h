// The player's skin: the button table, the antenna pictures, the status
// pictures and fonts, loaded at creation from "\Residentflash\Programs\Images".
#pragma once

#include <windows.h>

struct SkinButton {
  const wchar_t* normalPath;  // null for rows without pictures
  const wchar_t* selectedPath;
  int32_t x, y, width, height;
  HBITMAP normal;
  HBITMAP selected;
};

struct AntennaIcon {
  const wchar_t* path;
  int32_t x, y, width, height;
  HBITMAP bitmap;
};

enum : int32_t {
  SKIN_ROW_COUNT = 24,
  SKIN_ROW_NONE = 24,
  SKIN_ROW_EXIT = 0,
  SKIN_ROW_VIDEO = 1,
  SKIN_ROW_PAGE_UP = 2,
  SKIN_ROW_LIST_FIRST = 3,
  SKIN_ROW_LIST_LAST = 8,
  SKIN_ROW_PAGE_DOWN = 9,
  SKIN_ROW_NEXT = 10,
  SKIN_ROW_PREVIOUS = 11,
  SKIN_ROW_VOLUME_DOWN = 12,
  SKIN_ROW_MUTE = 13,
  SKIN_ROW_VOLUME_UP = 14,
  SKIN_ROW_SEARCH = 15,
  SKIN_ROW_PIP = 16,
  SKIN_ROW_ICON = 17,
};

extern SkinButton g_skinButtons[SKIN_ROW_COUNT];
extern AntennaIcon g_antenna[8];

// The other pictures of the skin.
struct PlayerSkin {
  HBITMAP mainBackground, listBackground, wait, noChannel, receiving, searching, selectionBar, mute;
  HFONT listFont, overlayFont;
};
extern PlayerSkin g_skin;

void LoadSkins();
void CreateFonts();
// Deletes every skin bitmap and both fonts.
void FreeSkins();
// Row under the point among rows 0..16 and 20..22, or SKIN_ROW_NONE.
int32_t HitTestSkinButton(int x, int y);
// Draws a bitmap unscaled at x, y (w x h); a missing bitmap draws nothing.
void DrawSkinBitmap(HDC hdc, HBITMAP bitmap, int x, int y, int w, int h);
// Draws a button row's normal or selected picture at its place.
void DrawSkinButton(HDC hdc, int32_t row, bool selected);
