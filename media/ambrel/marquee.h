// A scrolling text for a box too narrow for it: the head of the text runs
// out to the left one character a tick, and when its end comes near, the
// text enters again from the right edge. One timer per marquee.
#pragma once

#include <windows.h>

#include <string>

enum { IDT_ROW_MARQUEE = 1818, IDT_TITLE_MARQUEE = 1819 };
constexpr UINT kMarqueeTickMs = 300;

struct TMarqueeState {
  int nHeadOffset = 0;  // first character of the running head
  int nTailLength = 0;  // characters of the entering tail
  int bHead = 0;
  int bTail = 0;
};

// One tick for a text of n characters.
void MarqueeStep(TMarqueeState* s, int n);

class TMarquee {
 public:
  explicit TMarquee(UINT_PTR timerId) : m_nTimerId(timerId) {}

  // Draws text in box with hdc's font and colour: a text that fits stops the
  // marquee and is drawn by drawFitting; a wider one runs the marquee
  // (starting the timer on owner when none runs) and is drawn at its place.
  template <typename DrawFitting>
  void Draw(HWND owner, HDC hdc, const RECT& box, const std::wstring& text, DrawFitting drawFitting);
  // A timer tick: steps and invalidates the box without erasing.
  void OnTimer(HWND owner);
  // Stops the timer and starts over from the head.
  void Stop(HWND owner);
  void Reset() { m_State = TMarqueeState{}; }
  bool IsRunning() const { return m_bRunning; }
  const TMarqueeState& GetState() const { return m_State; }

 private:
  bool DrawRunning(HWND owner, HDC hdc, const RECT& box, const std::wstring& text);

  UINT_PTR m_nTimerId;
  bool m_bRunning = false;
  TMarqueeState m_State;
  RECT m_rc{0, 0, 0, 0};
  std::wstring m_Text;
};

// Width of text in hdc's font.
int TextWidth(HDC hdc, const wchar_t* text, int count);

template <typename DrawFitting>
void TMarquee::Draw(HWND owner, HDC hdc, const RECT& box, const std::wstring& text, DrawFitting drawFitting) {
  if (DrawRunning(owner, hdc, box, text)) return;
  RECT rc = box;
  drawFitting(hdc, text, rc);
}
