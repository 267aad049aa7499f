// The factory test's recorder: N milliseconds from a wave input into one
// buffer, written as a WAVE file whose format chunk carries the format
// record with its extra-size field (18 bytes), so the header is 46 bytes:
//
//   0 "RIFF" | 4 data length + 38 + extra | 8 "WAVE" | 12 "fmt " |
//   16 18 + extra | 20 the format record | 38 + extra "data" |
//   42 + extra data length | 46 + extra the samples   (little-endian)
//
// Lines go to the debug output as wide text ending "\r\n".
#pragma once

#include <windows.h>

#include "pl_wave.h"

// The recording name, relative: beside the program's current folder.
#define TestRecordingFile L"wavrec.wav"

// The recording format: PCM, mono, 11025 Hz, 16 bits.
WAVEFORMATEX QuaddleRecordingFormat();

// Records ms milliseconds from device into memory and writes path. 0 on
// success; 7 when the buffer cannot be had; else the wave input's error
// code or WriteWaveFile's 1. A capture that times out still writes what
// was recorded.
MMRESULT RecordWave(LPCWSTR path, UINT device, const WAVEFORMATEX* format, DWORD ms);
// Records into header's buffer (waiting at most ms + 1000 ms): 0, 7 when
// no event can be made, or the first failing wave input call's code.
MMRESULT RecordWaveBuffer(WAVEHDR* header, UINT device, const WAVEFORMATEX* format, DWORD ms);
// Writes the WAVE file: 0 on success, 1 on failure (a partly written file
// stays).
int WriteWaveFile(LPCWSTR path, const WAVEFORMATEX* format, DWORD dataLength, const void* data);
