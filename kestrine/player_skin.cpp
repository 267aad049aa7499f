// Loading the skin and the button table's hit test.
#include <string>

#include "player_skin.h"

namespace {

// Turns bitmap files into handles kept in three global tables, draws from those handles, and maps
// a touched point to a button row. Each table entry holds both the picture's path and its handle,
// so LoadSkins fills the handles in place and FreeSkins empties them without losing the paths.
// Fonts have their own creation step but share the release. Drawing accepts null handles, so a
// picture that is absent leaves a gap instead of stopping the player.
const wchar_t kImageFolder[] = L"\\Residentflash\\Programs\\Images";

// The relative path must begin with a backslash, because the two parts are joined as they are. A
// null path gives a null handle, which DrawSkinBitmap skips.
HBITMAP LoadSkinBitmap(const wchar_t* relative) {
  if (!relative) return nullptr;
  std::wstring path = std::wstring(kImageFolder) + relative;
  return SHLoadDIBitmap(path.c_str());
}

HFONT CreateSkinFont(const wchar_t* face, int height) {
  LOGFONT lf{};
  GetObject(GetStockObject(SYSTEM_FONT), sizeof(lf), &lf);
  // A positive height is the height of the character cell, and width 0 lets the font mapper choose
  // a matching width.
  lf.lfHeight = height;
  lf.lfWidth = 0;
  lf.lfEscapement = 1;
  lf.lfOrientation = 0;
  lf.lfWeight = 400;
  lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
  lf.lfCharSet = 0;
  lf.lfOutPrecision = lf.lfClipPrecision = 0;
  lf.lfQuality = 4;
  lf.lfPitchAndFamily = 0;
  // wcsncpy pads a short name with nulls, so nothing of the system font's name remains in the
  // first 31 characters.
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// Takes the handle by reference and nulls it, so freeing twice is harmless and later drawing skips
// the picture.
void Delete(HBITMAP& b) {
  if (b) DeleteObject(b);
  b = nullptr;
}

}  // namespace

// The position in the table is the row number of the SKIN_ROW constants, so entries can't be
// reordered alone. List rows 3 to 8 are 38 apart: row 5 starts at 118 + 2 * 38 = 194.
SkinButton g_skinButtons[SKIN_ROW_COUNT] = {
    {L"\\exit_button.bmp", L"\\exit_button_over.bmp", 10, 8, 73, 42, nullptr, nullptr},
    {nullptr, nullptr, 0, 57, 514, 342, nullptr, nullptr},
    {L"\\dmb\\channel_list_up_but_nor.bmp", L"\\dmb\\channel_list_up_but_sel.bmp", 522, 62, 269, 48, nullptr, nullptr},
    {nullptr, nullptr, 524, 118, 265, 36, nullptr, nullptr},
    {nullptr, nullptr, 524, 156, 265, 36, nullptr, nullptr},
    {nullptr, nullptr, 524, 194, 265, 36, nullptr, nullptr},
    {nullptr, nullptr, 524, 232, 265, 36, nullptr, nullptr},
    {nullptr, nullptr, 524, 270, 265, 36, nullptr, nullptr},
    {nullptr, nullptr, 524, 308, 265, 36, nullptr, nullptr},
    {L"\\dmb\\channel_list_down_but_nor.bmp", L"\\dmb\\channel_list_down_but_sel.bmp", 522, 346, 269, 48, nullptr,
     nullptr},
    {L"\\dmb\\channel_down_but_nor.bmp", L"\\dmb\\channel_down_but_sel.bmp", 3, 404, 82, 74, nullptr, nullptr},
    {L"\\dmb\\channel_up_but_nor.bmp", L"\\dmb\\channel_up_but_sel.bmp", 171, 404, 82, 74, nullptr, nullptr},
    {L"\\dmb\\vol_down_but_nor.bmp", L"\\dmb\\vol_down_but_sel.bmp", 261, 404, 82, 74, nullptr, nullptr},
    {L"\\dmb\\vol_nor.bmp", L"\\dmb\\vol_sel.bmp", 344, 404, 84, 74, nullptr, nullptr},
    {L"\\dmb\\vol_up_but_nor.bmp", L"\\dmb\\vol_up_but_sel.bmp", 429, 404, 82, 74, nullptr, nullptr},
    {L"\\dmb\\channel_search_but_nor.bmp", L"\\dmb\\channel_search_but_sel.bmp", 517, 404, 137, 74, nullptr, nullptr},
    {L"\\dmb\\pip_but_nor.bmp", L"\\dmb\\pip_but_sel.bmp", 660, 404, 137, 74, nullptr, nullptr},
    {L"\\dmb\\dmb_icon_nor.bmp", L"\\dmb\\dmb_icon_sel.bmp", 0, 0, 74, 74, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 247, 20, 42, 22, nullptr, nullptr},
    {nullptr, nullptr, 112, 14, 33, 31, nullptr, nullptr},
    {nullptr, nullptr, 174, 22, 47, 15, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr},
};

// All eight pictures share the place of button row 20, so each covers the one before. The picture
// named lv0 is at index 1 and lv6 at index 7.
AntennaIcon g_antenna[8] = {
    {L"\\dmb\\ant_lvx.bmp", 247, 20, 42, 22, nullptr}, {L"\\dmb\\ant_lv0.bmp", 247, 20, 42, 22, nullptr},
    {L"\\dmb\\ant_lv1.bmp", 247, 20, 42, 22, nullptr}, {L"\\dmb\\ant_lv2.bmp", 247, 20, 42, 22, nullptr},
    {L"\\dmb\\ant_lv3.bmp", 247, 20, 42, 22, nullptr}, {L"\\dmb\\ant_lv4.bmp", 247, 20, 42, 22, nullptr},
    {L"\\dmb\\ant_lv5.bmp", 247, 20, 42, 22, nullptr}, {L"\\dmb\\ant_lv6.bmp", 247, 20, 42, 22, nullptr},
};

PlayerSkin g_skin{};

// Overwrites the handles without deleting old ones, so a repeated load must come after FreeSkins.
void LoadSkins() {
  g_skin.mainBackground = LoadSkinBitmap(L"\\dmb\\mainbg.bmp");
  g_skin.listBackground = LoadSkinBitmap(L"\\dmb\\channel_list_bg.bmp");
  g_skin.wait = LoadSkinBitmap(L"\\dmb\\wait.bmp");
  g_skin.noChannel = LoadSkinBitmap(L"\\dmb\\nochannel.bmp");
  g_skin.receiving = LoadSkinBitmap(L"\\dmb\\channel_receive.bmp");
  g_skin.searching = LoadSkinBitmap(L"\\dmb\\channel_search_img.bmp");
  g_skin.selectionBar = LoadSkinBitmap(L"\\dmb\\channel_list_sel_bar.bmp");
  g_skin.mute = LoadSkinBitmap(L"\\dmb\\vol_mute.bmp");
  for (SkinButton& b : g_skinButtons) {
    if (!b.normalPath) continue;
    b.normal = LoadSkinBitmap(b.normalPath);
    b.selected = LoadSkinBitmap(b.selectedPath);
  }
  for (AntennaIcon& a : g_antenna) a.bitmap = LoadSkinBitmap(a.path);
}

void CreateFonts() {
  g_skin.listFont = CreateSkinFont(L"모리스_으뜸b", 18);
  g_skin.overlayFont = CreateSkinFont(L"모리스_으뜸b", 24);
}

void FreeSkins() {
  HBITMAP* pictures[] = {&g_skin.mainBackground, &g_skin.listBackground, &g_skin.wait,         &g_skin.noChannel,
                         &g_skin.receiving,      &g_skin.searching,      &g_skin.selectionBar, &g_skin.mute};
  for (HBITMAP* p : pictures) Delete(*p);
  for (SkinButton& b : g_skinButtons) {
    Delete(b.normal);
    Delete(b.selected);
  }
  for (AntennaIcon& a : g_antenna) Delete(a.bitmap);
  if (g_skin.listFont) DeleteObject(g_skin.listFont);
  if (g_skin.overlayFont) DeleteObject(g_skin.overlayFont);
  g_skin.listFont = g_skin.overlayFont = nullptr;
}

// Right and bottom edges are exclusive: the exit button at x 10, width 73, takes 10 to 82. List
// rows are 36 high but 38 apart, so y 154 between the first two hits nothing.
int32_t HitTestSkinButton(int x, int y) {
  for (int32_t row = 0; row < SKIN_ROW_COUNT; row++) {
    // The icon row starts at 0, 0 and overlaps the exit button; it belongs to another view and
    // must not take part here.
    if (row == SKIN_ROW_ICON || (row > SKIN_ROW_PIP && row < 20) || row > 22) continue;
    const SkinButton& b = g_skinButtons[row];
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return row;
  }
  return SKIN_ROW_NONE;
}

void DrawSkinBitmap(HDC hdc, HBITMAP bitmap, int x, int y, int w, int h) {
  if (!bitmap) return;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(hdc, x, y, w, h, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before the DC goes, since GDI can't delete a bitmap that
  // is still selected.
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The row is used as an index unchecked, so SKIN_ROW_NONE, one past the table, must be filtered
// out by the caller.
void DrawSkinButton(HDC hdc, int32_t row, bool selected) {
  const SkinButton& b = g_skinButtons[row];
  DrawSkinBitmap(hdc, selected ? b.selected : b.normal, b.x, b.y, b.width, b.height);
}
