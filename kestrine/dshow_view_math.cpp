// The volume curve: 965 amplitudes, one per tenth of a dB from -96.4 dB to
// 0 dB; a level's amplitude is mapped back to the smallest level reaching it.
#include "dshow_view_math.h"

#include <cmath>

namespace {

const int kSteps = 965;

const int32_t* AmplitudeTable() {
  static int32_t table[kSteps];
  static bool made = [] {
    for (int k = 0; k < kSteps; k++) {
      double a = std::floor(65536.0 * std::pow(10.0, (k - 964) / 200.0));
      table[k] = a > 65535.0 ? 65535 : (int32_t)a;
    }
    return true;
  }();
  (void)made;
  return table;
}

}  // namespace

int32_t VolumeDbToAmplitude(int32_t tenthsDb) {
  if (tenthsDb > 0) tenthsDb = 0;
  if (tenthsDb < -964) return 0;
  return AmplitudeTable()[tenthsDb + 964];
}

int32_t AmplitudeToDb(int32_t amplitude) {
  const int32_t* t = AmplitudeTable();
  int lo = 0, hi = kSteps - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (t[mid] >= amplitude)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo - 964;
}

LONG DShowVolumeForLevel(int32_t level) {
  int32_t p = level / 10;
  if (p < 0) p = 0;
  if (p > 100) p = 100;
  int32_t a = (int32_t)((int64_t)VolumeDbToAmplitude(0) * p / 100);
  return 10 * AmplitudeToDb(a);
}

RECT ClampVideoRect(RECT r, int w, int h) {
  if (r.left >= w) r.left = 0;
  if (r.right >= w) r.right = w;
  if (r.top >= h) r.top = 0;
  if (r.bottom >= h) r.bottom = h;
  if (r.left < 0) r.left = 0;
  if (r.right < 0) r.right = w;
  if (r.top < 0) r.top = 0;
  if (r.bottom < 0) r.bottom = h;
  return r;
}
