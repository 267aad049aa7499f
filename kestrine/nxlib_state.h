// The tuner library's process-wide state and its internal functions, shared
// by the library's own files (core, signal supervision, TPEG relay).
#pragma once

#include "nxlib.h"
#include "nxlib_rf.h"

#define NX_MAX_TUNERS 4
#define NX_COMMAND_PRIORITY 248
#define NX_COPYDATA_TIMEOUT_MS 2000

struct NxCommand {
  int32_t cmd;
  int32_t param;
};

struct NxLibState {
  HWND owner;
  UINT message;
  // command slot
  NxCommand slot;
  CRITICAL_SECTION slotLock;
  CRITICAL_SECTION graphLock;
  bool locksMade;
  HANDLE cmdEvent;
  HANDLE abortEvent;
  volatile LONG running;
  HANDLE cmdThread;
  // worker
  HANDLE workerThread;
  volatile LONG busy;
  volatile LONG workerRunning;
  volatile LONG abort;
  // TPEG
  HANDLE tpegThread;
  volatile LONG tpegStop;
  int32_t tpegRunCount;
  // streams
  int32_t streamType;
  int32_t prevStreamType;
  // signal supervision
  int32_t tunerCount;
  NxRfInfo rf[NX_MAX_TUNERS];
  volatile uint32_t snr;
  volatile uint32_t cer;
  volatile LONG weak;
  volatile DWORD restartDeadline;
  volatile LONG restartArmed;
  NxWatchState watch;
  volatile LONG tpegWatch;
  volatile LONG driverRestart;
  DWORD nextPoll;
  // requests and sound
  volatile LONG generation;
  int32_t volume;
  int32_t mute;
  // TPEG relay and files
  int32_t noTpegCode;
  wchar_t filePath[MAX_PATH];
  wchar_t capturePath[MAX_PATH];
  int32_t priority;  // priority the command thread set for itself
};

extern NxLibState g_nx;

void nxlib_InitGlobals();
// Closes *h once and clears it.
void nxlib_CloseAndClear(HANDLE* h);
// Waits for a thread to end: boundMs first, then (traced) for as long as it
// takes, so that nothing it uses is freed under it; then closes the handle.
void nxlib_JoinThread(HANDLE* h, DWORD boundMs, const char* what);
// Workers (nxlib_worker).
void nxlib_TuneRF(int32_t frequency);
void nxlib_TuneAll();
void nxlib_PlayFile(LPCWSTR path);
void nxlib_PostCommand(int32_t cmd, int32_t param);
int nxlib_AbortWorker();
int nxlib_GetStreamType(int row);
int nxlib_PlayAirPreprocess(int row);
int nxlib_PlayAir(int row);
void nxlib_StopCurrentStream();
void nxlib_ReleaseApp_core();
void nxlib_RelaseAppFromUser();
int nxlib_ScanService();

// signal supervision (nxlib_signal)
int nxlib_get_rf_info();
void nxlib_check_dmb_weak_signal();
void nxlib_check_dmb_restart_channel();
int32_t nxlib_get_rf_dmb_power();
void nxlib_CheckRestart();

// TPEG relay (tpeg_relay)
DWORD WINAPI tpeg_Thread(LPVOID runCount);
int tpeg_ReceiveLoop(int32_t type);
void nxlib_OnNoTpeg();
void nxlib_WaitTicks(int32_t ms);
