/*
 * Turns raw reception figures into a quality and a debounced weak/good report. The SNR and signal
 * score feeds the quality, which the error counts of the stream type then cap or zero; the antenna
 * level is read from that quality. The watch step works apart from these, on SNR alone, and keeps
 * its memory in the caller's NxWatchState.
 */
#include "nxlib_rf.h"

int32_t nxlib_ScoreRfQuality(const NxRfInfo& r) {
  int32_t a;
  if (r.snr >= 37)
    a = 1000;
  else if (r.snr < 6)
    a = 0;
  else
    a = (int32_t)(r.snr - 6) * 900 / 31 + 100;
  // The SNR part rises from 100 at 6 to 970 at 36; an SNR of 20 gives 14 * 900 / 31 + 100 = 506.
  int32_t b;
  if (r.signal <= 40)
    b = 1000;
  else if (r.signal < 105)
    b = 0;
  else
    b = (r.signal / 10000 - 40) * 900 / 65 + 100;
  if (a == 0) return 0;
  return (a + b) / 2;
}

void nxlib_CalcSignalQuality(int type, NxRfInfo* r) {
  int32_t q = nxlib_ScoreRfQuality(*r);
  // From 700 video errors the score is replaced, not scaled: 700 gives 100, 1000 gives 10. Other
  // types do the same with CER between 280 and 300.
  if (type == NX_TYPE_DMB) {
    if (r->video_errors > 1000)
      q = 0;
    else if (r->video_errors >= 700)
      q = (int32_t)(1000 - r->video_errors) * 90 / 300 + 10;
  } else {
    if (r->cer > 300)
      q = 0;
    else if (r->cer >= 280)
      q = (int32_t)(300 - r->cer) * 90 / 20 + 10;
  }
  r->quality = r->snr >= 7 ? q : 0;
}

// A negative quality (a damaged reading) shows the empty antenna, as no
// signal does, rather than the full one.
int nxlib_AntennaLevel(int32_t quality) {
  if (quality <= 0) return 0;
  if (quality <= 142) return 2;
  return 7;
}

int nxlib_WatchStep(NxWatchState* w, uint32_t snr, int weakFlag) {
  int32_t& c = w->counter;
  // Zero or below counts silent polls downward, 1 or above counts good polls upward. From 0 the
  // tenth silent poll reaches -10 and reports weak; from 1 the fifth good poll reaches 6 and
  // reports good.
  if (c <= 0 && snr == 0) {
    if (weakFlag) {
      c = 1;
      w->tpegWeak = 1;
      return 0;
    }
    c--;
    if (c <= -10) {
      c = 1;
      w->tpegWeak = 1;
      return NX_MSG_SVC_WEAK_SIGNAL;
    }
    return 0;
  }
  if (c >= 1 && snr != 0) {
    c++;
    if (c >= 6) {
      c = 0;
      w->tpegWeak = 0;
      return NX_MSG_SVC_GOOD_SIGNAL;
    }
    return 0;
  }
  // A poll against the current run restarts it, so both reports need consecutive polls.
  if (c < 0 && snr != 0) {
    c = 0;
  } else if (c >= 1 && snr == 0) {
    c = 1;
  }
  return 0;
}
