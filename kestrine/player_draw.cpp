// Drawing of the player window: the status area over the video (the
// overlay key colour where the picture shows through, black with the
// status picture while it is covered), the scan progress and the volume.
#include <cstdio>

#include "player.h"

namespace {

const COLORREF kOverlayText = RGB(247, 173, 0);

// Window place of the status area in the current view.
RECT StatusAreaRect() {
  if (g_player.viewMode == VIEW_SIZE_PIP) return RECT{0, 0, 320, 240};
  if (g_player.viewMode == VIEW_SIZE_FULL) return RECT{0, 0, 800, 480};
  return RECT{0, 57, 514, 399};
}

void Fill(HDC hdc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(hdc, &r, b);
  DeleteObject(b);
}

void DrawProgressPercent(HDC hdc) {
  if (g_player.scanState == 0 || g_player.exiting || g_player.progressTotal <= 0) return;
  if (g_player.viewMode != VIEW_SIZE_NORMAL && g_player.viewMode != VIEW_SIZE_FULL) return;
  int percent = (int)((double)g_player.progressDone / g_player.progressTotal * 100.0);
  RECT box = g_player.viewMode == VIEW_SIZE_NORMAL ? RECT{220, 337, 290, 372} : RECT{363, 349, 433, 384};
  Fill(hdc, box, RGB(0, 0, 0));
  wchar_t text[16];
  swprintf(text, 16, L"%d%%", percent);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kOverlayText);
  DrawText(hdc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void DrawStatusArea(HDC hdc) {
  if (g_player.viewMode == VIEW_SIZE_ICON || g_player.viewMode == VIEW_SIZE_TPEG) return;
  RECT area = StatusAreaRect();
  if (!g_player.covered) {
    Fill(hdc, area, g_player.keyColor);
    return;
  }
  Fill(hdc, area, RGB(0, 0, 0));
  DrawProgressPercent(hdc);
}

}  // namespace

void DrawVolumeLevel(HDC hdc) {
  RECT r{380, 430, 410, 460};
  Fill(hdc, r, RGB(0, 0, 0));
  if (g_player.mute) return;
  wchar_t text[16];
  swprintf(text, 16, L"%d", g_player.volume / 100);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kOverlayText);
  DrawText(hdc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void OnPlayerPaint(HWND, HDC hdc) {
  if (g_player.viewMode == VIEW_SIZE_NORMAL) {
    RECT all{0, 0, 800, 480};
    Fill(hdc, all, RGB(255, 255, 255));
    DrawVolumeLevel(hdc);
  }
  DrawStatusArea(hdc);
}

void RepaintStatusArea(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  DrawStatusArea(dc);
  ReleaseDC(hwnd, dc);
}

void RepaintProgressPercent(HWND hwnd) {
  HDC dc = GetDC(hwnd);
  DrawProgressPercent(dc);
  ReleaseDC(hwnd, dc);
}

// The list panel and its rows are drawn with the skin; without it the
// panel is left as it is.
void DrawChannelListPanel(HDC) {}
void RepaintChannelListPanel(HWND) {}
void RenderChannelRow(HWND, int32_t, int) {}
void UpdateListPage(int) {}
void OnPlayerRfTimer(HWND) {}
