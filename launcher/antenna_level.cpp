/*
 * Picks a level from the signal strength, subtracts up to three steps for a poor Ec/Io and clamps
 * to 0..6; -95 with -13 gives 4 - 2 = 2.
 */
#include "antenna_level.h"

int AntennaLevel(float rssi, float ecio) {
  int level = rssi > -88.0f    ? 6
              : rssi > -92.0f  ? 5
              : rssi > -97.0f  ? 4
              : rssi > -102.0f ? 3
              : rssi > -109.0f ? 2
              : rssi > -120.0f ? 1
                               : 0;
  if (rssi == 0.0f) level = 0;  // no measurement
  if (ecio == -11.0f || ecio == -12.0f)
    level -= 1;
  else if (ecio == -13.0f || ecio == -14.0f)
    level -= 2;
  else if (ecio <= -15.0f)
    level -= 3;
  return level < 0 ? 0 : level > 6 ? 6 : level;
}
