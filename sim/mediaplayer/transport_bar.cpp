// The transport bar's layout, drawing and hit test.
#include "transport_bar.h"

#include <cstdio>
#include <string>

#include "term_draw.h"

namespace {

// The position bar across the screen under the picture area, and the
// buttons under it, 92 pixels wide every 98.
constexpr RECT kSeekBar{20, 434, 780, 450};
constexpr int kButtonTop = 452, kButtonBottom = 478, kButtonLeft = 8, kButtonWidth = 92, kButtonStep = 98;

// The order here is the order on screen, left to right, and drawing and hit test both walk it. The
// eighth button spans x 694 to 786; a ninth would start at 792 and run past the 800-pixel screen.
const TransportAction kButtons[] = {TRANSPORT_PLAY_PAUSE,  TRANSPORT_STOP,     TRANSPORT_REWIND,   TRANSPORT_FORWARD,
                                    TRANSPORT_FULL_SCREEN, TRANSPORT_CAPTIONS, TRANSPORT_LANGUAGE, TRANSPORT_HOME};
constexpr int kButtonCount = sizeof kButtons / sizeof kButtons[0];

// Both TransportHit and TransportDraw ask this, so a button left out for a song can't be tapped
// either.
bool FilmOnly(TransportAction a) {
  return a == TRANSPORT_FULL_SCREEN || a == TRANSPORT_CAPTIONS || a == TRANSPORT_LANGUAGE;
}

RECT ButtonRect(int i) {
  int left = kButtonLeft + i * kButtonStep;
  return RECT{left, kButtonTop, left + kButtonWidth, kButtonBottom};
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

void Fill(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Minutes don't roll over into hours: 3,725,000 ms reads 62:05.
std::wstring Clock(DWORD ms) {
  wchar_t text[16];
  swprintf(text, 16, L"%u:%02u", static_cast<unsigned>(ms / 60000), static_cast<unsigned>(ms / 1000 % 60));
  return text;
}

std::wstring Label(TransportAction a, const TransportState& s) {
  switch (a) {
    case TRANSPORT_PLAY_PAUSE:
      return s.playing ? L"PAUSE" : L"PLAY";
    case TRANSPORT_STOP:
      return L"STOP";
    case TRANSPORT_REWIND:
      // The step is written out here and below, so these labels must change along with
      // kTransportStepMs.
      return L"◀◀ 2 s";
    case TRANSPORT_FORWARD:
      return L"2 s ▶▶";
    case TRANSPORT_FULL_SCREEN:
      return L"FULL";
    case TRANSPORT_CAPTIONS:
      return s.captionsOn ? L"CC ON" : L"CC OFF";
    case TRANSPORT_LANGUAGE:
      return s.language < 0 ? L"LANG ALL" : L"LANG " + std::to_wstring(s.language);
    case TRANSPORT_HOME:
      return L"HOME";
    default:
      return L"";
  }
}

}  // namespace

RECT TransportBarRect() { return RECT{0, kSeekBar.top, 800, kButtonBottom}; }

// Writes *seekMs only when it returns TRANSPORT_SEEK. The product is taken in 64 bits because a
// two-hour film, 7,200,000 ms times up to 759 pixels, exceeds 32. With a duration of 200,000, x =
// 400 gives 380 * 200,000 / 760 = 100,000 ms; an unknown duration of 0 gives 0.
TransportAction TransportHit(int x, int y, bool film, DWORD duration, DWORD* seekMs) {
  if (Inside(kSeekBar, x, y)) {
    const LONGLONG width = kSeekBar.right - kSeekBar.left;
    *seekMs = static_cast<DWORD>(static_cast<LONGLONG>(duration) * (x - kSeekBar.left) / width);
    return TRANSPORT_SEEK;
  }
  for (int i = 0; i < kButtonCount; ++i)
    if (Inside(ButtonRect(i), x, y) && (film || !FilmOnly(kButtons[i]))) return kButtons[i];
  return TRANSPORT_NONE;
}

void TransportDraw(HDC dc, const TransportState& s) {
  Fill(dc, TransportBarRect(), RGB(28, 30, 38));
  Fill(dc, kSeekBar, RGB(69, 90, 100));
  // Guards the division below; a position past the end is capped so the fill stays inside the bar.
  if (s.duration > 0) {
    RECT done = kSeekBar;
    done.right = kSeekBar.left + static_cast<LONG>(static_cast<LONGLONG>(kSeekBar.right - kSeekBar.left) *
                                                   (s.position < s.duration ? s.position : s.duration) / s.duration);
    Fill(dc, done, RGB(255, 179, 0));
  }
  term::draw_label(dc, Clock(s.position) + L" / " + Clock(s.duration), kSeekBar, 14, RGB(255, 255, 255), DT_CENTER);
  for (int i = 0; i < kButtonCount; ++i) {
    // Skipping keeps the slot empty, so HOME stays in the same place for songs and films.
    if (!s.film && FilmOnly(kButtons[i])) continue;
    RECT r = ButtonRect(i);
    Fill(dc, r, RGB(55, 71, 79));
    term::draw_label(dc, Label(kButtons[i], s), r, 16, RGB(255, 255, 255), DT_CENTER);
  }
}
