/*
 * Each state's picture is blended with the background once, in Init, so that a later Draw is one
 * opaque copy. The mouse handlers change the state and repaint at once through the owner's DC,
 * without waiting for a paint message. Init has to come before drawing or input, since the
 * constructor leaves the owner and the bitmaps null.
 */
#include "image_button.h"

#include "skin_bitmap.h"

TImageButton::TImageButton()
    : m_nId(0), m_rc{0, 0, 0, 0}, m_hOwner(nullptr), m_nState(0), m_bShown(1), m_hStateBitmap{} {}

TImageButton::~TImageButton() { FreeImages(); }

void TImageButton::Init(int id, const RECT& rc, HWND owner, const wchar_t* const paths[4], HBITMAP background, int x,
                        int y) {
  m_nId = id;
  m_rc = rc;
  m_hOwner = owner;
  for (int i = 0; i < 4; ++i)
    LoadImageComposited(paths[i], x, y, background, rc.left, rc.top, rc.right, rc.bottom, &m_hStateBitmap[i]);
}

void TImageButton::FreeImages() {
  for (HBITMAP& b : m_hStateBitmap) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
}

void TImageButton::Draw(HDC hdc) {
  if (!m_bShown) return;
  // SetState stores its number unchecked, so the range test must come before the array is indexed.
  HBITMAP bitmap =
      m_nState >= 0 && m_nState < 4 && m_hStateBitmap[m_nState] ? m_hStateBitmap[m_nState] : m_hStateBitmap[0];
  if (!bitmap) return;
  HDC dc = hdc ? hdc : GetDC(m_hOwner);
  if (!dc) return;
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, bitmap);
  BitBlt(dc, m_rc.left, m_rc.top, m_rc.right - m_rc.left, m_rc.bottom - m_rc.top, src, 0, 0, SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
  if (!hdc) ReleaseDC(m_hOwner, dc);
}

void TImageButton::SetState(int state, int redraw) {
  if (state == m_nState) return;
  m_nState = state;
  if (redraw) Draw(nullptr);
}

int TImageButton::OnLButtonDown(int x, int y) {
  if (x < m_rc.left || x >= m_rc.right || y < m_rc.top || y >= m_rc.bottom) return 0;
  // A hidden or inactive button still consumes the tap, so a result of 1 does not prove that a
  // press began.
  if (!m_bShown || m_nState == BUTTON_INACTIVE) return 1;
  // With the capture, the owner gets the release even when the pen has left its window.
  SetCapture(m_hOwner);
  if (m_nState != BUTTON_PRESSED) {
    m_nState = BUTTON_PRESSED;
    Draw(nullptr);
  }
  Sleep(100);
  return 1;
}

int TImageButton::OnLButtonUp() {
  if (m_nState != BUTTON_PRESSED) return 0;
  ReleaseCapture();
  m_nState = BUTTON_NORMAL;
  Draw(nullptr);
  // Posted rather than sent, so the owner handles the command after this call has returned.
  PostMessage(m_hOwner, WM_COMMAND, static_cast<WPARAM>(m_nId), 0);
  return 1;
}
