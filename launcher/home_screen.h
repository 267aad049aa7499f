// CHomeScreen: the full-screen home view: background, logo, antenna picture,
// one image button per launcher entry, the volume button and the volume
// number. Drawn off-screen and copied to the window in one step; the
// decoded pictures, the font and the off-screen bitmap are kept between
// paints.
#pragma once

#include <vector>

#include "ui_image.h"
#include "ui_image_button.h"

#define ANTENNA_LEVELS 7

class CHomeScreen : public CUIElement {
 public:
  CHomeScreen();
  ~CHomeScreen() override;

  // Loads the pictures and sets up one button per launcher entry (ids 0..n-1)
  // and the volume button (113). 0 when parts could not be allocated or the
  // settings hold no entry table (the buttons then stay invisible).
  int Create(HWND owner) override;
  int Draw(HDC hdc) override;
  // SCR_ANTENNA stores the level (kept within 0..6); every message then goes
  // to each entry button and to the volume button.
  int OnMessage(UINT message, WPARAM code, LPARAM value) override;
  int CreateChildren() override;
  void DestroyChildren() override;
  // Makes the entry titled "Vemo" a working push button and repaints.
  virtual int Refresh();

  int GetAntennaLevel() const { return m_nAntenna; }
  CUIImageButton* GetEntryButton(int i) { return i >= 0 && i < (int)m_buttons.size() ? m_buttons[i] : nullptr; }
  CUIImageButton* GetVolumeButton() { return m_pVolume; }

 private:
  void ReleaseBuffer();

  CUIImage* m_pBackground = nullptr;
  CUIImage* m_pLogo = nullptr;
  CUIImage* m_pAntenna[ANTENNA_LEVELS] = {};
  std::vector<CUIImageButton*> m_buttons;
  CUIImageButton* m_pVolume = nullptr;
  int m_nAntenna = 0;
  LOGFONT m_lfVolume;

  // Kept between paints.
  HDC m_hMemDC = nullptr;
  HBITMAP m_hMemBmp = nullptr;
  HGDIOBJ m_hOldBmp = nullptr;
  HFONT m_hFont = nullptr;
};
