// The T-DMB demultiplexer filter as the player's view uses it: its class,
// the private interface (four methods at fixed places after IUnknown's
// three), its control codes and its graph event.
#pragma once

#include <pl_dshow.h>

inline constexpr CLSID CLSID_NxTsDemux = {0x88795934, 0x83E5, 0x4FEE, {0xBC, 0x00, 0x1B, 0xEA, 0x19, 0xFC, 0x37, 0x1B}};
inline constexpr IID IID_INxTsDemux = {0x89852E98, 0xBE82, 0x4937, {0x96, 0x78, 0xD0, 0xF2, 0x9B, 0x4F, 0xE6, 0x20}};

struct INxTsDemux : IUnknown {
  virtual HRESULT Reserved3() = 0;
  // Method 4: is there a usable DMB/DAB stream? (argument 0)
  virtual HRESULT CheckStream(int arg) = 0;
  virtual HRESULT Reserved5() = 0;
  // Method 6: 0 stop, 1 sound only, 2 sound and video.
  virtual HRESULT SetOutputMode(int mode) = 0;
  // Method 7: capture mode (1, 0, 0 turns it on).
  virtual HRESULT SetCaptureMode(int a, int b, int c) = 0;
  virtual HRESULT Reserved8() = 0;
  // Method 9: control request.
  virtual HRESULT Control(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) = 0;
};

enum NxDemuxControl : DWORD {
  NXDEMUX_CTRL_SET_EMPTY_BUFFER = 1,
  NXDEMUX_CTRL_SET_PLAYBACK_FILE_POS = 2,
  NXDEMUX_CTRL_GET_STREAM_READY = 4,  // out: bit 0 sound ready, bit 1 video ready
};

// The filter's own graph event; param 1 is a sub-code below.
#define EC_NXDEMUX_EVENT 0x8001
enum NxDemuxEvent : LONG {
  NXDEMUX_EVENT_VIDEO_READY = 3,
  NXDEMUX_EVENT_RESTART_STREAM = 4,
  NXDEMUX_EVENT_CAPTURE_READY = 7,
  NXDEMUX_EVENT_CAPTION_READY = 8,
  NXDEMUX_EVENT_AUDIO_READY = 9,
  NXDEMUX_EVENT_SIGNAL = 10,  // param 2 non-zero: weak
  NXDEMUX_EVENT_RESTART = 11,
  NXDEMUX_EVENT_EMPTY_DATA = 12,
  NXDEMUX_EVENT_SLS_READY = 13,
};
