// The device's master volume as the settings set it: one 32-bit value with
// the left channel in the low word and the right channel in the high word.
// The Launcher program plugs in the waveOut device (wave_volume.h); tests
// plug in a fake.
#pragma once

#include <windows.h>

class IVolumeOut {
 public:
  virtual ~IVolumeOut() = default;
  // TRUE when the device took the value.
  virtual BOOL SetMasterVolume(DWORD value) = 0;
};
