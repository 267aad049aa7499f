// Sound of the terminal: the waveOut master volume, wave input and the
// sound-play call. The emulated terminal has no speaker or microphone: the
// volume is kept by the terminal (run/terminal.state), wave input records
// from the WAV file named by "file=" in config/wavein (when its format is the
// one asked for) or else a generated 440 Hz tone, in real time on the
// platform clock; PlaySound reads the WAV file, logs the play to
// run/log/sound.log and, when synchronous, lasts as long as the sound.
#pragma once

#include "pl_kernel.h"

typedef UINT MMRESULT;
typedef HANDLE HWAVEOUT;
typedef HANDLE HWAVEIN;

#ifndef MMSYSERR_NOERROR
#define MMSYSERR_NOERROR 0
#endif
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NOMEM 7
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34

#define WAVE_MAPPER ((UINT)-1)
#define CALLBACK_NULL 0x00000000
#define CALLBACK_EVENT 0x00050000
#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
#pragma pack(pop)
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef struct wavehdr_tag {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  struct wavehdr_tag* lpNext;
  DWORD_PTR reserved;
} WAVEHDR, *LPWAVEHDR;

#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_INQUEUE 0x00000010

// Device 0 (or NULL) is the terminal's only output.
PLAPI MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD volume);
PLAPI MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD volume);

PLAPI UINT waveInGetNumDevs(void);
// device 0 or WAVE_MAPPER; PCM, 1 or 2 channels, 8 or 16 bits. With
// CALLBACK_EVENT, callback is an event handle set when a buffer is done.
PLAPI MMRESULT waveInOpen(HWAVEIN* phwi, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                          DWORD flags);
PLAPI MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR hdr, UINT size);
PLAPI MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR hdr, UINT size);
PLAPI MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR hdr, UINT size);
PLAPI MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording; queued buffers are marked done with what they hold.
PLAPI MMRESULT waveInReset(HWAVEIN hwi);
PLAPI MMRESULT waveInClose(HWAVEIN hwi);

#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_NOSTOP 0x0010
#define SND_FILENAME 0x00020000
// Plays a WAV file (CE path). NULL stops an asynchronous play. FALSE when the
// file is missing or is not a PCM WAV file. Every play is logged.
PLAPI BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags);
