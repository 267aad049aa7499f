/*
 * Passes the volume to waveOut and reports whether it was accepted.
 */
#include "wave_volume.h"

BOOL CWaveOutVolume::SetMasterVolume(DWORD value) { return waveOutSetVolume((HWAVEOUT)0, value) == MMSYSERR_NOERROR; }
