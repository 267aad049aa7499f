// CUIImageButton: a control drawn from three pictures (normal, pressed,
// disabled) that reports a click to the application controller by its id.
#pragma once

#include "ui_element.h"
#include "ui_image.h"

#define BK_PUSH 0
#define BK_TOGGLE 1
#define BK_FIXED_PRESSED 2  // always the pressed picture, no input
#define BK_DISABLED 3       // always the disabled picture, no input

#define BUTTON_STATE_UP 0
#define BUTTON_STATE_DOWN 1
#define BUTTON_STATE_DISABLED 2

#define BUTTON_PATH_CHARS 127

class CUIImageButton : public CUIControl {
 public:
  CUIImageButton();
  ~CUIImageButton() override;

  // Stores the kind and its initial state, then SetImages.
  int Setup(HWND owner, int kind, const wchar_t* normal, const wchar_t* pressed, const wchar_t* disabled);
  // Keeps the three paths (at most 126 characters each) and creates the
  // button: the three pictures are decoded once. A missing or undecodable
  // picture leaves that state blank and is no failure.
  virtual int SetImages(HWND owner, const wchar_t* normal, const wchar_t* pressed, const wchar_t* disabled);

  int Create(HWND owner) override;
  int Draw(HDC hdc) override;
  // The press state machine. Left button down inside captures (a push
  // button shows pressed); up inside while captured clicks; any message
  // whose point lies outside cancels a capture.
  int OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Also places the three pictures; call after Setup.
  void SetRect(int x, int y, int w, int h) override;
  int CreateChildren() override;
  void DestroyChildren() override;
  int HitTest(int x, int y) const override;
  // Plays the click sound (not waited for) and calls
  // CAppManager::OnCommand(id) when the controller exists.
  void OnClick() override;

  void SetState(int state) { m_nState = state; }
  // Makes the button a working push button in the up state.
  void SetPushKind() {
    m_nKind = BK_PUSH;
    m_nState = BUTTON_STATE_UP;
  }
  int GetState() const { return m_nState; }
  int GetKind() const { return m_nKind; }
  bool IsCaptured() const { return m_bCaptured != 0; }

 private:
  void InvalidateSelf();

  CUIImage* m_pNormal = nullptr;
  CUIImage* m_pPressed = nullptr;
  CUIImage* m_pDisabled = nullptr;
  int m_nState = BUTTON_STATE_UP;
  int m_nKind = BK_PUSH;
  wchar_t m_szNormal[BUTTON_PATH_CHARS];
  wchar_t m_szPressed[BUTTON_PATH_CHARS];
  wchar_t m_szDisabled[BUTTON_PATH_CHARS];
  int m_bCaptured = 0;
};
