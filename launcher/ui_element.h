// The Launcher's retained element toolkit: rectangular elements with a
// visible flag that paint into a device context and take the owner window's
// mouse and screen-command messages. Coordinates are window pixels.
#pragma once

#include <windows.h>

class CUIElement {
 public:
  CUIElement() = default;
  virtual ~CUIElement() = default;
  CUIElement(const CUIElement&) = delete;
  CUIElement& operator=(const CUIElement&) = delete;

  // Builds the element's parts against the owner window; nonzero = success.
  virtual int Create(HWND owner) = 0;
  // Paints into hdc; 0 when nothing was drawn.
  virtual int Draw(HDC hdc) = 0;
  // 1 when the message was taken.
  virtual int OnMessage(UINT message, WPARAM code, LPARAM value) = 0;
  virtual void SetRect(int x, int y, int w, int h) { m_rc = {x, y, x + w, y + h}; }
  virtual int GetLeft() const { return m_rc.left; }
  virtual int GetTop() const { return m_rc.top; }
  virtual int GetWidth() const { return m_rc.right - m_rc.left; }
  virtual int GetHeight() const { return m_rc.bottom - m_rc.top; }
  virtual void SetVisible(int visible) { m_nVisible = visible; }
  virtual int IsVisible() const { return m_nVisible; }
  // Allocates every owned part; nonzero when all were allocated.
  virtual int CreateChildren() = 0;
  // Deletes every owned part and clears its pointer.
  virtual void DestroyChildren() = 0;

  const RECT& GetRect() const { return m_rc; }
  HWND GetOwner() const { return m_hOwner; }

 protected:
  HWND m_hOwner = nullptr;
  RECT m_rc{0, 0, 0, 0};
  int m_nVisible = 0;
};

// An element that takes input and reports clicks by its id.
class CUIControl : public CUIElement {
 public:
  virtual int HitTest(int x, int y) const = 0;
  virtual void OnClick() = 0;
  virtual void SetId(int id) { m_nId = id; }
  virtual int GetId() const { return m_nId; }

 protected:
  int m_nId = 0;
};

// The point of a mouse message: sign-extended low and high 16 bits.
inline int PointX(LPARAM l) { return (int)(short)(l & 0xFFFF); }
inline int PointY(LPARAM l) { return (int)(short)((l >> 16) & 0xFFFF); }
