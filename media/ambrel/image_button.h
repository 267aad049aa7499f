// An image button of the browser: a picture per state composited over the
// window's background, drawn opaquely in its rectangle; a press shows the
// pressed picture and the release posts WM_COMMAND with its id to the owner.
#pragma once

#include <windows.h>

enum { BUTTON_NORMAL = 0, BUTTON_PRESSED = 1, BUTTON_INACTIVE = 3 };

class TImageButton {
 public:
  TImageButton();
  virtual ~TImageButton();
  TImageButton(const TImageButton&) = delete;
  TImageButton& operator=(const TImageButton&) = delete;

  // Stores id, rectangle and owner; state picture i is paths[i] drawn at
  // (x, y) inside the rectangle over background's region under it. An empty
  // path or a failed load leaves that state without a picture.
  void Init(int id, const RECT& rc, HWND owner, const wchar_t* const paths[4], HBITMAP background, int x, int y);

  virtual void FreeImages();
  // Draws the current state's picture (the normal one when that state has
  // none) into hdc, or into the owner's DC when hdc is null. Hidden: nothing.
  virtual void Draw(HDC hdc);
  // 0 outside the rectangle; else the tap is taken (1): a shown, active
  // button captures the pen, shows itself pressed and holds the thread 100 ms.
  virtual int OnLButtonDown(int x, int y);
  // A pressed button returns to normal and posts its command (1); else 0.
  virtual int OnLButtonUp();

  void SetState(int state, int redraw);
  int GetState() const { return m_nState; }
  int GetId() const { return m_nId; }
  const RECT& GetRect() const { return m_rc; }
  void SetShown(int shown) { m_bShown = shown; }
  int IsShown() const { return m_bShown; }

 private:
  int m_nId;
  RECT m_rc;
  HWND m_hOwner;
  int m_nState;
  int m_bShown;
  HBITMAP m_hStateBitmap[4];
};
