/*
 * Runs a picture button: Setup fixes the kind and the starting state, three pictures are loaded
 * once, mouse messages move the state, and Draw picks a picture from kind and state. SetRect has
 * to follow Setup, because loading makes new picture objects whose rectangles are still empty. A
 * click ends at the application controller, which gets the control's id.
 */
#include "ui_image_button.h"

#include <cwchar>
#include <initializer_list>
#include <new>

#include "app_manager.h"
#include "click_sound.h"

namespace {

void CopyPath(wchar_t (&dst)[BUTTON_PATH_CHARS], const wchar_t* src) {
  dst[0] = L'\0';
  if (!src) return;
  wcsncpy(dst, src, BUTTON_PATH_CHARS - 1);
  dst[BUTTON_PATH_CHARS - 1] = L'\0';
}

}  // namespace

CUIImageButton::CUIImageButton() { m_szNormal[0] = m_szPressed[0] = m_szDisabled[0] = L'\0'; }

CUIImageButton::~CUIImageButton() { DestroyChildren(); }

int CUIImageButton::Setup(HWND owner, int kind, const wchar_t* normal, const wchar_t* pressed,
                          const wchar_t* disabled) {
  m_nKind = kind;
  m_nState = kind == BK_FIXED_PRESSED ? BUTTON_STATE_DOWN
             : kind == BK_DISABLED    ? BUTTON_STATE_DISABLED
                                      : BUTTON_STATE_UP;
  return SetImages(owner, normal, pressed, disabled);
}

int CUIImageButton::SetImages(HWND owner, const wchar_t* normal, const wchar_t* pressed, const wchar_t* disabled) {
  CopyPath(m_szNormal, normal);
  CopyPath(m_szPressed, pressed);
  CopyPath(m_szDisabled, disabled);
  return Create(owner);
}

int CUIImageButton::Create(HWND owner) {
  if (!CreateChildren()) return 0;
  CUIImage* images[3] = {m_pNormal, m_pPressed, m_pDisabled};
  const wchar_t* paths[3] = {m_szNormal, m_szPressed, m_szDisabled};
  for (int i = 0; i < 3; i++) {
    images[i]->Load(0, paths[i]);
    images[i]->SetVisible(1);
  }
  m_hOwner = owner;
  return 1;
}

int CUIImageButton::CreateChildren() {
  // Starting from three null pointers means that a failure midway leaves the later ones null, so
  // the next DestroyChildren can free whatever was made.
  DestroyChildren();
  m_pNormal = new (std::nothrow) CUIImage();
  if (!m_pNormal) return 0;
  m_pPressed = new (std::nothrow) CUIImage();
  if (!m_pPressed) return 0;
  m_pDisabled = new (std::nothrow) CUIImage();
  return m_pDisabled != nullptr;
}

void CUIImageButton::DestroyChildren() {
  delete m_pNormal;
  delete m_pPressed;
  delete m_pDisabled;
  m_pNormal = m_pPressed = m_pDisabled = nullptr;
}

void CUIImageButton::SetRect(int x, int y, int w, int h) {
  CUIElement::SetRect(x, y, w, h);
  for (CUIImage* image : {m_pNormal, m_pPressed, m_pDisabled})
    if (image) image->SetRect(x, y, w, h);
}

int CUIImageButton::Draw(HDC hdc) {
  if (!m_nVisible) return 0;
  CUIImage* image = nullptr;
  switch (m_nKind) {
    case BK_PUSH:
    case BK_TOGGLE:
      // A push or toggle button whose state is neither up nor down draws no picture but still
      // reports 1.
      if (m_nState == BUTTON_STATE_UP)
        image = m_pNormal;
      else if (m_nState == BUTTON_STATE_DOWN)
        image = m_pPressed;
      else
        return 1;
      break;
    case BK_FIXED_PRESSED:
      image = m_pPressed;
      break;
    case BK_DISABLED:
      image = m_pDisabled;
      break;
    default:
      return 0;
  }
  if (image) image->Draw(hdc);
  return 1;
}

int CUIImageButton::HitTest(int x, int y) const {
  // Left and top are inside, right and bottom are not: a button at 10, 10 of 40 x 30 covers x 10
  // to 49 and y 10 to 39.
  return x >= m_rc.left && x < m_rc.right && y >= m_rc.top && y < m_rc.bottom;
}

void CUIImageButton::InvalidateSelf() {
  if (m_hOwner) InvalidateRect(m_hOwner, &m_rc, FALSE);
}

int CUIImageButton::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_nVisible || m_nKind == BK_FIXED_PRESSED || m_nKind == BK_DISABLED) return 0;
  int x = PointX(lParam), y = PointY(lParam);
  if (HitTest(x, y)) {
    if (message == WM_LBUTTONDOWN) {
      m_bCaptured = 1;
      // A toggle only notes the capture here; its state waits for the release, so a cancelled
      // press has nothing to undo.
      if (m_nKind != BK_PUSH) return 0;
      m_nState = BUTTON_STATE_DOWN;
      InvalidateSelf();
      return 1;
    }
    if (message == WM_LBUTTONUP) {
      // A release counts only after a press that began inside, so dragging onto the button from
      // elsewhere does not click it.
      if (!m_bCaptured) return 0;
      if (m_nKind == BK_PUSH)
        m_nState = BUTTON_STATE_UP;
      else
        m_nState = m_nState == BUTTON_STATE_DOWN ? BUTTON_STATE_UP : BUTTON_STATE_DOWN;
      InvalidateSelf();
      // The state is already updated, so code reached by the command reads the new value from
      // GetState.
      OnClick();
      m_bCaptured = 0;
      return 1;
    }
    return 1;
  }
  // The point is outside. A push button springs back up, while a toggle just loses the capture and
  // keeps its state.
  if (m_bCaptured) {
    m_bCaptured = 0;
    if (m_nKind == BK_PUSH) {
      m_nState = BUTTON_STATE_UP;
      InvalidateSelf();
    }
  }
  return 0;
}

void CUIImageButton::OnClick() {
  PlayClickSound();
  if (CAppManager* app = CAppManager::PeekInstance()) app->OnCommand((unsigned)GetId());
}
