/*
 * Shows a message box with a background, an icon, a text and up to two buttons, driven by screen
 * commands. Create builds the child images for the owner window and leaves both buttons hidden
 * until a layout command places them. While the box is not visible, messages and drawing are
 * refused, so a text or layout sent then is lost.
 */
#include "popup_box.h"

#include <new>

#include "launcher_look.h"
#include "launcher_messages.h"
#include "launcher_settings.h"
#include "screen_manager.h"

namespace {

const RECT kTextArea = {294, 115, 718, 235};

}  // namespace

CPopupBox::CPopupBox() : m_lfText(LauncherFont(33, FW_NORMAL, 1)) {}

CPopupBox::~CPopupBox() {
  DestroyChildren();
  if (m_hFont) DeleteObject(m_hFont);
}

int CPopupBox::CreateChildren() {
  DestroyChildren();
  // If an allocation fails, the children made so far stay until the next call or the destructor
  // deletes them.
  if (!(m_pBackground = new (std::nothrow) CUIImage())) return 0;
  if (!(m_pIcon = new (std::nothrow) CUIImage())) return 0;
  if (!(m_pOk = new (std::nothrow) CUIImageButton())) return 0;
  m_pNo = new (std::nothrow) CUIImageButton();
  return m_pNo != nullptr;
}

void CPopupBox::DestroyChildren() {
  delete m_pBackground;
  delete m_pIcon;
  delete m_pOk;
  delete m_pNo;
  m_pBackground = m_pIcon = nullptr;
  m_pOk = m_pNo = nullptr;
}

int CPopupBox::Create(HWND owner) {
  if (!CreateChildren()) return 0;
  m_hOwner = owner;
  ShowImage(m_pBackground, LauncherImagePath(L"popup_bg.bmp").c_str(), 61, 62, 678, 356);
  ShowImage(m_pIcon, LauncherImagePath(L"popup_icon.bmp").c_str(), 155, 119, 114, 145);
  m_pOk->Setup(owner, BK_PUSH, LauncherImagePath(L"popup_ok_nor.bmp").c_str(),
               LauncherImagePath(L"popup_ok_sel.bmp").c_str(), L"");
  m_pOk->SetId(ID_POPUP_OK);
  m_pOk->SetVisible(0);
  m_pNo->Setup(owner, BK_PUSH, LauncherImagePath(L"popup_no_nor.bmp").c_str(),
               LauncherImagePath(L"popup_no_sel.bmp").c_str(), L"");
  m_pNo->SetId(ID_POPUP_NO);
  m_pNo->SetVisible(0);
  SendOwnScreenCmd(m_hOwner, SCR_INVALIDATE, (LPARAM)&m_rc);
  return 1;
}

void CPopupBox::SetButtonLayout(int layout) {
  if (!m_pOk || !m_pNo) return;
  if (layout == POPUP_LAYOUT_OK) {
    // Centred on the background: 313 + 174 / 2 = 400, the same as 61 + 678 / 2. With two buttons
    // the centres are 264 and 536, each 136 away from it.
    m_pOk->SetRect(313, 305, 174, 75);
    m_pOk->SetVisible(1);
    m_pNo->SetRect(0, 0, 0, 0);
    m_pNo->SetVisible(0);
  } else if (layout == POPUP_LAYOUT_OK_NO) {
    m_pOk->SetRect(177, 305, 174, 75);
    m_pOk->SetVisible(1);
    m_pNo->SetRect(449, 305, 174, 75);
    m_pNo->SetVisible(1);
  } else {
    // Any other layout value leaves the box without buttons.
    m_pOk->SetRect(0, 0, 0, 0);
    m_pOk->SetVisible(0);
    m_pNo->SetRect(0, 0, 0, 0);
    m_pNo->SetVisible(0);
  }
}

int CPopupBox::OnMessage(UINT message, WPARAM code, LPARAM value) {
  if (!m_nVisible) return 0;
  if (IsScreenCmdMessage(message)) {
    if (code == SCR_POPUP_TEXT) {
      // A null value clears the text.
      m_strText = value ? (const wchar_t*)value : L"";
      SendOwnScreenCmd(m_hOwner, SCR_INVALIDATE, 0);
      return 1;
    }
    // Unlike the text command, this one also goes on to the buttons below.
    if (code == SCR_POPUP_LAYOUT) SetButtonLayout((int)value);
  }
  if (m_pOk) m_pOk->OnMessage(message, code, value);
  if (m_pNo) m_pNo->OnMessage(message, code, value);
  return 1;
}

int CPopupBox::Draw(HDC hdc) {
  if (!m_nVisible) return 0;
  if (!m_pBackground || !m_pIcon || !m_pOk || !m_pNo) return 0;
  m_pBackground->Draw(hdc);
  m_pIcon->Draw(hdc);
  m_pOk->Draw(hdc);
  m_pNo->Draw(hdc);
  // Made at the first draw and reused until the destructor deletes it.
  if (!m_hFont) m_hFont = CreateFontIndirect(&m_lfText);
  HGDIOBJ old = SelectObject(hdc, m_hFont);
  SetTextColor(hdc, RGB(255, 255, 255));
  SetBkMode(hdc, TRANSPARENT);
  RECT rc = kTextArea;
  DrawText(hdc, m_strText.c_str(), -1, &rc, DT_WORDBREAK);
  // Puts the earlier font back, as a font must not be deleted while a device context has it
  // selected.
  SelectObject(hdc, old);
  return 1;
}
