// The DirectShow view: one filter graph around the T-DMB demultiplexer,
// built, run and released on its own viewer thread, which serialises every
// start and stop. The tuner library asks it to start and stop (through the
// NxView adapter NxDShowView); the player window sets its rectangle, turns
// video off for the icon view and reads the key colour.
#pragma once

#include <windows.h>

#include <cstdint>

#include "nxlib_host.h"

#define CMD_EVENT 0x401
#define WM_GRAPH_NOTIFY 0x8001

// Starts the viewer thread and waits (3 s at most) for its window; null on
// failure (everything taken is released again).
HWND libnx_dshow_Init(HWND owner);
// Ends the viewer thread (joined) and releases the graph.
void libnx_dshow_destroy();
void libnx_dshow_RequestStart();
void libnx_dshow_RequestStop();
// Requests a start unless a driver restart holds the video; E_FAIL without
// a viewer thread.
HRESULT DSHOW_PLAY_DMB();
HRESULT DSHOW_DEMUX_GET_STREAM_READY(DWORD* flags);
HRESULT libnx_dshow_SetVolumeLevel(int32_t level);
HRESULT DisableVideo(int32_t off);
HRESULT DestroyVideo(int32_t on);
// Stores the rectangle (null: the stored one) clamped to the screen and
// moves the video window.
int libnx_dshow_SetVideoRect(const RECT* rect);
// The display's overlay key colour (or value when keep is set).
COLORREF libnx_dshow_GetKeyColor(int keep, COLORREF value);
void libnx_dshow_ReleaseGraph();
void libnx_dshow_SetThreadPriorities(int32_t base);
// Graph state: 0 no viewer thread, 1 idle, 2 opened, 3 running.
int32_t libnx_dshow_GraphState();

// The view as the tuner library's NxView.
NxView* NxDShowView();
