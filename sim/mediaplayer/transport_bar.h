// The media player stand-in's transport bar, under a film or a song: a
// position bar that seeks where it is tapped, and a row of buttons (play or
// pause, stop, rewind, forward, full screen, captions on or off, caption
// language, home). It draws itself and says what a tap asks; the stand-in
// does it.
#pragma once

#include <windows.h>

enum TransportAction {
  TRANSPORT_NONE,        // the tap is outside the bar
  TRANSPORT_SEEK,        // a tap on the position bar
  TRANSPORT_PLAY_PAUSE,  // pause when playing, else play
  TRANSPORT_STOP,
  TRANSPORT_REWIND,   // back by kTransportStepMs
  TRANSPORT_FORWARD,  // on by kTransportStepMs
  TRANSPORT_FULL_SCREEN,
  TRANSPORT_CAPTIONS,  // captions on or off
  TRANSPORT_LANGUAGE,  // the next caption language
  TRANSPORT_HOME,      // the Launcher's home screen
};

constexpr DWORD kTransportStepMs = 2000;

// What the bar shows.
struct TransportState {
  bool playing;
  DWORD position, duration;  // ms
  bool film;                 // full screen and captions are offered for a film only
  bool captionsOn;
  int language;  // -1 every language merged, else the list shown
};

// The whole bar, to repaint.
RECT TransportBarRect();
// What a tap at (x, y) asks; for TRANSPORT_SEEK, *seekMs is the time under
// the tap within duration.
TransportAction TransportHit(int x, int y, bool film, DWORD duration, DWORD* seekMs);
void TransportDraw(HDC dc, const TransportState& state);
