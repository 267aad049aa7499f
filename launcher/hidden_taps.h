// The two hidden tap sequences of the home screen: three corners start the
// self-diagnosis program, five places along the right edge ask to quit.
// Each sequence keeps its own step; a tap that does not advance it starts
// it over.
#pragma once

#include <windows.h>

enum HiddenTapAction { TAP_NONE = 0, TAP_SELF_DIAGNOSIS = 1, TAP_QUIT = 2 };

class CHiddenTaps {
 public:
  // Feeds one tap to both sequences (self-diagnosis first); returns the
  // action a completed sequence asks for (at most one per tap).
  HiddenTapAction OnTap(int x, int y);
  int GetDiagStep() const { return m_nDiagStep; }
  int GetQuitStep() const { return m_nQuitStep; }
  void Reset() { m_nDiagStep = m_nQuitStep = 0; }

 private:
  int m_nDiagStep = 0;  // 0..2
  int m_nQuitStep = 0;  // 0..4
};
