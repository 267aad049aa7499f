// RF quality: the score of an RF record, the quality by stream type, the
// antenna level the player shows, and one step of the TPEG-only signal
// watch. Pure functions; the polling itself is in nxlib_core.
#pragma once

#include <cstdint>

#include "nxlib_types.h"

// Score from SNR and signal (integer arithmetic); can be negative.
int32_t nxlib_ScoreRfQuality(const NxRfInfo& r);
// Writes r.quality for a stream of the given type.
void nxlib_CalcSignalQuality(int type, NxRfInfo* r);
// Antenna level for a quality: 0 for 0 or less, 2 for 1..142, else 7.
int nxlib_AntennaLevel(int32_t quality);

struct NxWatchState {
  int32_t counter;   // signed watch counter
  int32_t tpegWeak;  // TPEG-weak flag
};
// One poll of the TPEG-only watch with tuner 0's SNR. weakFlag is the
// library's weak flag. Returns NX_MSG_SVC_WEAK_SIGNAL or
// NX_MSG_SVC_GOOD_SIGNAL when that report is due, else 0.
int nxlib_WatchStep(NxWatchState* w, uint32_t snr, int weakFlag);
