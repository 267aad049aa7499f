// CPopupBox: the Launcher's own message box over the middle of the home
// view: a picture frame, an icon, a word-wrapped text and up to two buttons
// (OK 117, NO 118), which close it through the controller.
#pragma once

#include <string>

#include "ui_image.h"
#include "ui_image_button.h"

#define POPUP_LAYOUT_OK 0
#define POPUP_LAYOUT_OK_NO 1

class CPopupBox : public CUIElement {
 public:
  CPopupBox();
  ~CPopupBox() override;

  int Create(HWND owner) override;
  // Background, icon, the buttons, then the text (white, word-wrapped) in
  // 294, 115 - 718, 235; straight onto hdc.
  int Draw(HDC hdc) override;
  // SCR_POPUP_TEXT copies the text value points to; SCR_POPUP_LAYOUT sets
  // the buttons; every other message goes to the two buttons.
  int OnMessage(UINT message, WPARAM code, LPARAM value) override;
  int CreateChildren() override;
  void DestroyChildren() override;
  // 0: OK only; 1: OK and NO; anything else: no button.
  void SetButtonLayout(int layout);

  const std::wstring& GetText() const { return m_strText; }
  CUIImageButton* GetOkButton() { return m_pOk; }
  CUIImageButton* GetNoButton() { return m_pNo; }

 private:
  CUIImage* m_pBackground = nullptr;
  CUIImage* m_pIcon = nullptr;
  CUIImageButton* m_pOk = nullptr;
  CUIImageButton* m_pNo = nullptr;
  LOGFONT m_lfText;
  std::wstring m_strText;
  HFONT m_hFont = nullptr;  // kept between paints
};
