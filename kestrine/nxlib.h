// The tuner library: the engine of the television player. Plain functions
// over one process-wide state; blocking work runs on the library's command
// thread or a short-lived worker; the owner window hears back through posted
// WM_NXLIB_NOTIFY notifications (wParam = NX_MSG_* code). Results: 1 for
// success, 0 for failure, unless said otherwise.
#pragma once

#include <windows.h>

#include "nxlib_channel_db.h"
#include "nxlib_host.h"
#include "nxlib_types.h"

// ---- start and end ----
// Reads the settings and channel files, starts the view and the command
// thread. 0 when it failed (everything taken is released again).
int nxlib_InitApp(HWND owner, UINT message);
// Orderly end: ends the command thread (which releases everything and posts
// NX_MSG_APP_RELEASED) and waits until it has ended.
int nxlib_ReleaseApp();
// The final release; the player calls it itself only after a failed init.
int nxlib_ReleaseAppExit();

// ---- channels ----
int nxlib_StopChannel();
void nxlib_RequestScanAll();
// 1 already playing and ready, 0 posted (or nothing to do), else E_FAIL or
// the view's failure code.
int nxlib_TuneChannel(int row);
void nxlib_SetCurrentChannel(int row);
int nxlib_GetCurrentChannel();

// ---- TPEG ----
void nxlib_StartTpeg(int runCount);
void nxlib_StartTpegForever();
int nxlib_StopTpeg();
void nxlib_EnableTpegWatch();

// ---- sound ----
// level 0..1000; a level outside keeps the stored volume.
void nxlib_SetVolume(int level);
void nxlib_SetMute(int on);
int nxlib_GetVolume();

// ---- signal ----
// Copies tuner 0's RF record (what the player's buffer holds). 0 for null.
int nxlib_CopyRfInfo(NxRfInfo* out);
// Copies at most capacity records (one per tuner the driver reported).
int nxlib_CopyRfInfoN(NxRfInfo* out, int capacity);
int nxlib_nx3420_Restart();
// Tuner 0's SNR of the last poll (read by the view).
uint32_t nxlib_GetSnr();

// ---- files (nxlib_settings) ----
int nxlib_InitFileNames();
// Uses this path in place of the executable's (tests, tools).
void nxlib_SetModulePath(LPCWSTR path);
void nxlib_LoadConfig();
void nxlib_SaveLastChannel(int32_t sid);
void nxlib_SaveVolumeRegion();
int nxlib_SetRegion(int32_t region);
int nxlib_LoadChannelFile();
int nxlib_SaveChannelFile();
LPCWSTR nxlib_SettingsFileName();
LPCWSTR nxlib_ChannelFileName();
LPCWSTR nxlib_CaptureFileName();
int IniReadString(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, int capacity, LPCWSTR file);
int IniWriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
int IniReadInt(LPCWSTR key, int32_t* out);
int IniWriteInt(LPCWSTR key, int32_t value);

// ---- notifications ----
// Posts message(code, lParam) to the owner; 0 without an owner window.
int nxlib_PostNxMessage(int code, LPARAM lParam);

// The graph lock that the view takes around every use of its graph.
CRITICAL_SECTION* nxlib_GraphLock();
