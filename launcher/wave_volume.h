// The waveOut master volume behind IVolumeOut, for the Launcher program.
#pragma once

#include "volume_out.h"

// The waveOut calls this code uses, as the platform's audio layer offers them.
typedef UINT MMRESULT;
typedef HANDLE HWAVEOUT;
#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
PLAPI MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD volume);
PLAPI MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD volume);

class CWaveOutVolume : public IVolumeOut {
 public:
  // Device 0, the only output of the terminal.
  BOOL SetMasterVolume(DWORD value) override;
};
