// The DirectShow view's arithmetic: the volume curve and the clamp of the
// video rectangle to the screen.
#pragma once

#include <windows.h>

// Amplitude (0..65535) of a level in tenths of a dB (-964..0); 0 below.
int32_t VolumeDbToAmplitude(int32_t tenthsDb);
// Smallest level in tenths of a dB (-964..0) whose amplitude reaches a.
int32_t AmplitudeToDb(int32_t amplitude);
// The graph volume (hundredths of a dB, -9640..0) of a player level 0..1000.
LONG DShowVolumeForLevel(int32_t level);
// Clamps a video rectangle to a w x h screen (edges past the screen move to
// it, negative edges to the screen's edge).
RECT ClampVideoRect(RECT r, int w, int h);
