// Drawing of the player window: the normal view composed on the skin's
// background, the status area over the video (the overlay key colour where
// the picture shows through), the scan progress, the volume area, the
// antenna and the channel list.
#include <cstdio>

#include "nxlib.h"
#include "nxlib_rf.h"
#include "player.h"
#include "player_skin.h"

namespace {

const COLORREF kOverlayText = RGB(247, 173, 0);
// The status area and the list panel stand side by side at the same height: 514 + 286 = 800, the
// full width of the view.
const int kStatusW = 514, kStatusH = 342;
const int kListW = 286, kListH = 342;
const int kRowW = 265, kRowH = 36;

void Fill(HDC hdc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(hdc, &r, b);
  DeleteObject(b);
}

// An off-screen picture of w x h with its own device context.
struct OffScreen {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  OffScreen(HDC like, int w, int h) {
    dc = CreateCompatibleDC(like);
    bitmap = CreateCompatibleBitmap(like, w, h);
    old = SelectObject(dc, bitmap);
  }
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a device context.
  ~OffScreen() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

HBITMAP StatusPicture() {
  switch (g_player.statusPicture) {
    case STATUS_WAIT:
      return g_skin.wait;
    case STATUS_NO_CHANNEL:
      return g_skin.noChannel;
    case STATUS_RECEIVING:
      return g_skin.receiving;
    default:
      return g_skin.searching;
  }
}

// The status picture with the key colour transparent; scaled to the small
// window in the picture-in-picture view.
void DrawStatusPicture(HDC hdc, int x, int y) {
  HBITMAP picture = StatusPicture();
  if (!picture) return;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, picture);
  if (g_player.viewMode == VIEW_SIZE_PIP)
    TransparentBlt(hdc, x, y, 320, 240, mem, 0, 0, kStatusW, kStatusH, g_player.keyColor);
  else
    TransparentBlt(hdc, x, y, kStatusW, kStatusH, mem, 0, 0, kStatusW, kStatusH, g_player.keyColor);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// The progress box at its window place, drawn on a surface whose origin is
// at (originX, originY) of the window.
void DrawProgressAt(HDC hdc, int originX, int originY) {
  // The test of progressTotal also guards the division below against zero.
  if (g_player.scanState == 0 || g_player.exiting || g_player.progressTotal <= 0) return;
  if (g_player.viewMode != VIEW_SIZE_NORMAL && g_player.viewMode != VIEW_SIZE_FULL) return;
  // The cast cuts the fraction off: 2 of 3 gives 66.
  int percent = (int)((double)g_player.progressDone / g_player.progressTotal * 100.0);
  RECT box = g_player.viewMode == VIEW_SIZE_NORMAL ? RECT{220, 337, 290, 372} : RECT{363, 349, 433, 384};
  // Moves the box from window to surface coordinates. In the normal view the off-screen picture
  // begins at window row 57, so the top edge 337 becomes 280.
  box.left -= originX;
  box.right -= originX;
  box.top -= originY;
  box.bottom -= originY;
  // The text is drawn with a transparent background, so this fill is what wipes the previous
  // number.
  Fill(hdc, box, RGB(0, 0, 0));
  wchar_t text[16];
  swprintf(text, 16, L"%d%%", percent);
  HGDIOBJ oldFont = g_skin.overlayFont ? SelectObject(hdc, g_skin.overlayFont) : nullptr;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kOverlayText);
  DrawText(hdc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) SelectObject(hdc, oldFont);
}

void DrawStatusArea(HDC hdc) {
  int32_t view = g_player.viewMode;
  if (view == VIEW_SIZE_ICON || view == VIEW_SIZE_TPEG) return;
  RECT area = view == VIEW_SIZE_PIP ? RECT{0, 0, 320, 240} : g_player.videoRect;
  // Uncovered, the area gets just the key colour, which lets the video overlay show. Covered, the
  // picture and the progress box are put together off screen and copied in one go, so no
  // half-drawn state appears.
  if (!g_player.covered) {
    Fill(hdc, area, g_player.keyColor);
    return;
  }
  int w = area.right - area.left, h = area.bottom - area.top;
  int originX = 0;
  int originY = view == VIEW_SIZE_NORMAL ? 57 : 0;
  OffScreen pic(hdc, w, h);
  RECT all{0, 0, w, h};
  Fill(pic.dc, all, RGB(0, 0, 0));
  // The full view centres the picture: (800 - 514) / 2 = 143 and (480 - 342) / 2 = 69.
  if (view == VIEW_SIZE_FULL)
    DrawStatusPicture(pic.dc, 143, 69);
  else
    DrawStatusPicture(pic.dc, 0, 0);
  DrawProgressAt(pic.dc, originX, originY);
  BitBlt(hdc, originX, originY, w, h, pic.dc, 0, 0, SRCCOPY);
}

void DrawAntenna(HDC hdc) {
  // The mask keeps the index within 0 to 7 whatever the stored level is.
  const AntennaIcon& a = g_antenna[g_player.antennaLevel & 7];
  DrawSkinBitmap(hdc, a.bitmap, a.x, a.y, a.width, a.height);
}

void ComposeNormalView(HDC hdc) {
  // Later pieces lie over earlier ones, so the status area comes last. The icon row is left out
  // below because it belongs to the icon view alone.
  if (g_player.viewMode == VIEW_SIZE_NORMAL) DrawChannelListPanel(hdc);
  for (int32_t row = 0; row < SKIN_ROW_COUNT; row++)
    if (row != SKIN_ROW_ICON && g_skinButtons[row].normal) DrawSkinButton(hdc, row, false);
  DrawVolumeLevel(hdc);
  DrawAntenna(hdc);
  DrawStatusArea(hdc);
}

}  // namespace

void DrawVolumeLevel(HDC hdc) {
  const SkinButton& b = g_skinButtons[SKIN_ROW_MUTE];
  // Muted, the mute picture takes the button's place and no number is drawn, even when a volume is
  // still stored.
  if (g_player.mute) {
    DrawSkinBitmap(hdc, g_skin.mute, b.x, b.y, b.width, b.height);
    return;
  }
  // Redrawing the button first removes the old number, since the text itself has no background. A
  // volume of 500 shows as 5.
  DrawSkinButton(hdc, SKIN_ROW_MUTE, false);
  wchar_t text[16];
  swprintf(text, 16, L"%d", g_player.volume / 100);
  RECT r{380, 430, 410, 460};
  HGDIOBJ oldFont = g_skin.overlayFont ? SelectObject(hdc, g_skin.overlayFont) : nullptr;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kOverlayText);
  DrawText(hdc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont) SelectObject(hdc, oldFont);
}

void OnPlayerPaint(HWND, HDC hdc) {
  switch (g_player.viewMode) {
    case VIEW_SIZE_NORMAL:
    case VIEW_SIZE_TPEG: {
      // The background picture is the back buffer of the whole view.
      HDC mem = CreateCompatibleDC(hdc);
      // With a skin background the shared bitmap itself is drawn on and keeps what was painted, so
      // the pieces are drawn anew on each paint. The spare bitmap stands in when there is none,
      // and it alone is deleted here.
      HBITMAP spare = g_skin.mainBackground ? nullptr : CreateCompatibleBitmap(hdc, 800, 480);
      HGDIOBJ old = SelectObject(mem, g_skin.mainBackground ? g_skin.mainBackground : spare);
      ComposeNormalView(mem);
      BitBlt(hdc, 0, 0, 800, 480, mem, 0, 0, SRCCOPY);
      // A bitmap can be selected into one device context at a time, so the background has to be
      // let go before the next paint can select it.
      SelectObject(mem, old);
      if (spare) DeleteObject(spare);
      DeleteDC(mem);
      break;
    }
    case VIEW_SIZE_FULL:
    case VIEW_SIZE_PIP:
      DrawStatusArea(hdc);
      break;
    case VIEW_SIZE_ICON:
      DrawSkinButton(hdc, SKIN_ROW_ICON, false);
      break;
    default:
      break;
  }
}

void RepaintStatusArea(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  DrawStatusArea(dc);
  ReleaseDC(hwnd, dc);
}

void RepaintProgressPercent(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  // This draws straight on the window, whose origin is (0, 0), so the box needs no shift. The box
  // covers its own background, which allows a new percentage without repainting the whole status
  // area.
  DrawProgressAt(dc, 0, 0);
  ReleaseDC(hwnd, dc);
}

void DrawChannelListPanel(HDC hdc) {
  // Tested here so that callers may ask for a repaint in any view, for example when a row picture
  // changes while the list is hidden.
  if (g_player.viewMode != VIEW_SIZE_NORMAL) return;
  OffScreen panel(hdc, kListW, kListH);
  RECT all{0, 0, kListW, kListH};
  Fill(panel.dc, all, RGB(0, 0, 0));
  DrawSkinBitmap(panel.dc, g_skin.listBackground, 0, 0, kListW, kListH);
  DrawSkinBitmap(panel.dc, g_skinButtons[SKIN_ROW_PAGE_UP].normal, 8, 5, 269, 48);
  DrawSkinBitmap(panel.dc, g_skinButtons[SKIN_ROW_PAGE_DOWN].normal, 8, 289, 269, 48);
  // Six rows make a page. Each picture is 36 high with a gap of 2, so the last one covers 251 to
  // 287 and ends above the page button at 289. The first missing position ends the list.
  for (int i = 0; i < 6; i++) {
    auto it = g_player.channels.find(g_player.listTop + i);
    if (it == g_player.channels.end()) break;
    DrawSkinBitmap(panel.dc, it->second.row, 10, 61 + 38 * i, kRowW, kRowH);
  }
  BitBlt(hdc, 514, 57, kListW, kListH, panel.dc, 0, 0, SRCCOPY);
}

void RepaintChannelListPanel(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  DrawChannelListPanel(dc);
  ReleaseDC(hwnd, dc);
}

// Renders a list item's row picture; a position without an item is left
// alone (an empty row would count as a channel).
void RenderChannelRow(HWND hwnd, int32_t position, int highlighted) {
  auto it = g_player.channels.find(position);
  if (it == g_player.channels.end()) return;
  ChannelListItem& item = it->second;
  // The item owns its row picture, so the old one is freed before the handle is overwritten.
  if (item.row) DeleteObject(item.row);
  HDC wdc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(wdc);
  // Made from the window's context, not from mem: a fresh memory context holds a monochrome
  // bitmap, and a bitmap compatible with it would have no colours.
  item.row = CreateCompatibleBitmap(wdc, kRowW, kRowH);
  HGDIOBJ old = SelectObject(mem, item.row);
  RECT all{0, 0, kRowW, kRowH};
  if (highlighted && g_skin.selectionBar)
    DrawSkinBitmap(mem, g_skin.selectionBar, 0, 0, kRowW, kRowH);
  else
    Fill(mem, all, highlighted ? RGB(21, 101, 192) : RGB(255, 255, 255));
  HGDIOBJ oldFont = g_skin.listFont ? SelectObject(mem, g_skin.listFont) : nullptr;
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, highlighted ? RGB(255, 255, 255) : RGB(0, 0, 0));
  DrawText(mem, item.name.c_str(), -1, &all, DT_CENTER | DT_VCENTER);
  if (oldFont) SelectObject(mem, oldFont);
  // Releases the new picture from mem, so that it can be selected for drawing the panel and
  // deleted at the next rendering.
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(hwnd, wdc);
}

void OnPlayerRfTimer(HWND hwnd) {
  NxRfInfo rf{};
  // Without reception data the last known level stays on display.
  if (!nxlib_CopyRfInfo(&rf)) return;
  int level = nxlib_AntennaLevel(rf.quality);
  if (level == g_player.antennaLevel) return;
  // Stored in every view but drawn in the normal one alone; returning to that view paints the
  // whole window with the new level.
  g_player.antennaLevel = level;
  if (g_player.viewMode != VIEW_SIZE_NORMAL) return;
  HDC dc = GetDC(hwnd);
  DrawAntenna(dc);
  ReleaseDC(hwnd, dc);
}
