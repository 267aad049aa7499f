/*
 * Matches each tap against two fixed rectangle sequences, each with its own step counter, so one
 * tap can move both.
 */
#include "hidden_taps.h"

namespace {

const RECT kDiagRects[3] = {{20, 20, 70, 70}, {20, 410, 70, 460}, {730, 410, 780, 460}};
const RECT kQuitRects[5] = {
    {700, 10, 790, 95}, {700, 385, 790, 470}, {765, 95, 800, 195}, {765, 290, 800, 385}, {765, 195, 800, 290}};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Advances one sequence; true when its last rectangle completed it.
bool Advance(int& step, const RECT* rects, int count, int x, int y) {
  if (step < count - 1 && Inside(rects[step], x, y)) {
    step++;
    return false;
  }
  bool done = step == count - 1 && Inside(rects[step], x, y);
  // Reached on a miss as well as on completion; a missed tap is not tried as a new first one, so
  // two taps at (45, 45) leave the step at 0.
  step = 0;
  return done;
}

}  // namespace

HiddenTapAction CHiddenTaps::OnTap(int x, int y) {
  HiddenTapAction action = TAP_NONE;
  if (Advance(m_nDiagStep, kDiagRects, 3, x, y)) action = TAP_SELF_DIAGNOSIS;
  if (Advance(m_nQuitStep, kQuitRects, 5, x, y)) action = TAP_QUIT;
  return action;
}
