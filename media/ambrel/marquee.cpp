/*
 * The timer and the painting share one state: OnTimer advances it and invalidates the box, and the
 * repaint that follows draws the head and the tail from it. DrawRunning also starts, restarts and
 * stops the run, so a marquee moves only while its owner keeps drawing it.
 */
#include "marquee.h"

void MarqueeStep(TMarqueeState* s, int n) {
  int o = s->nHeadOffset;
  // With n = 20 the tail starts at offset 13 and grows to 1 in that same tick, so both pieces run
  // together until the head ends at 20.
  if (o >= n - 7) s->bTail = 1;
  if (o >= n) {
    s->nHeadOffset = 0;
    s->bHead = 0;
  }
  if (s->bHead) ++s->nHeadOffset;
  if (s->bTail) ++s->nTailLength;
}

int TextWidth(HDC hdc, const wchar_t* text, int count) {
  SIZE size{0, 0};
  GetTextExtentPoint32(hdc, text, count, &size);
  return size.cx;
}

bool TMarquee::DrawRunning(HWND owner, HDC hdc, const RECT& box, const std::wstring& text) {
  int boxWidth = box.right - box.left;
  if (TextWidth(hdc, text.c_str(), static_cast<int>(text.size())) <= boxWidth) {
    Stop(owner);
    return false;
  }
  if (!m_bRunning || text != m_Text) {
    m_State = TMarqueeState{0, 0, 1, 0};
    // A changed text keeps the running timer and only restarts the state.
    if (!m_bRunning) m_bRunning = SetTimer(owner, m_nTimerId, kMarqueeTickMs, nullptr) != 0;
  }
  m_rc = box;
  m_Text = text;
  int n = static_cast<int>(text.size());
  RECT rc = box;
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (m_State.bHead && m_State.nHeadOffset < n) {
    DrawText(hdc, text.c_str() + m_State.nHeadOffset, n - m_State.nHeadOffset, &rc, flags | DT_LEFT);
  }
  if (m_State.bTail) {
    int tail = m_State.nTailLength < n ? m_State.nTailLength : n;
    if (TextWidth(hdc, text.c_str(), tail) > boxWidth) {
      m_State = TMarqueeState{0, 0, 1, 0};  // the tail has filled the box: start over
    } else {
      rc = box;
      DrawText(hdc, text.c_str(), tail, &rc, flags | DT_RIGHT);
    }
  }
  return true;
}

void TMarquee::OnTimer(HWND owner) {
  // A tick already queued when the timer was killed can still arrive.
  if (!m_bRunning) return;
  MarqueeStep(&m_State, static_cast<int>(m_Text.size()));
  InvalidateRect(owner, &m_rc, FALSE);
}

void TMarquee::Stop(HWND owner) {
  if (m_bRunning && owner) KillTimer(owner, m_nTimerId);
  m_bRunning = false;
  m_State = TMarqueeState{};
}
