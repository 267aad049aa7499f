// CVolumeBar: the volume gauge (a background and ten segments, one lit per
// level) and the topmost window "VOLWND" that shows it for two seconds after
// a volume key.
#pragma once

#include "ui_element.h"
#include "ui_image.h"

#define VOLUME_SEGMENTS 10

class CVolumeBar : public CUIElement {
 public:
  ~CVolumeBar() override;
  int Create(HWND owner) override;
  // Background, then segment i for i < the volume level, off-screen, copied
  // to hdc at 0, 0.
  int Draw(HDC hdc) override;
  int OnMessage(UINT, WPARAM, LPARAM) override { return m_nVisible; }
  int CreateChildren() override;
  void DestroyChildren() override;

 private:
  CUIImage* m_pBackground = nullptr;
  CUIImage* m_pSegments[VOLUME_SEGMENTS] = {};
  HDC m_hMemDC = nullptr;  // kept between paints
  HBITMAP m_hMemBmp = nullptr;
  HGDIOBJ m_hOldBmp = nullptr;
};

// The volume window (class "VOLWND", title "VOLUMEBAR", 234, 420, 312 x 50).
// 1 when the window and its bar were made.
int CreateVolumeWindow(HINSTANCE instance);
// Nothing without a bar; SW_SHOW also brings it forward and repaints it.
void ShowVolumeWindow(int cmd);
// The last show command (SW_HIDE or SW_SHOW).
int GetVolumeWindowShown();
HWND GetVolumeWindow();
LRESULT CALLBACK VolumeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Deletes the bar and the window (the main window's shutdown); safe to call
// again.
void DestroyVolumeWindow();
