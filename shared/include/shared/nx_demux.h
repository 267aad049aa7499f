// The T-DMB demultiplexer filter as the player sees it: its class, the name
// it joins the graph under, its private interface (called by slot number),
// its control codes and the sub-codes of its graph event.
#pragma once

#include <cstdint>

#include <windows.h>
#include <pl_dshow.h>

// {88795934-83E5-4FEE-BC00-1BEA19FC371B}
inline constexpr CLSID CLSID_NxTsDemux = {0x88795934, 0x83E5, 0x4FEE, {0xBC, 0x00, 0x1B, 0xEA, 0x19, 0xFC, 0x37, 0x1B}};
// {89852E98-BE82-4937-9678-D0F29B4FE620}
inline constexpr IID IID_INxDemux = {0x89852E98, 0xBE82, 0x4937, {0x96, 0x78, 0xD0, 0xF2, 0x9B, 0x4F, 0xE6, 0x20}};
#define NX_DEMUX_FILTER_NAME L".Nexilion DMB TS Demux Filter"

// Slots 0..2 are IUnknown's; the player calls 4, 6, 7 and 9.
struct INxDemux : IUnknown {
  virtual HRESULT GetVersion(DWORD* version) = 0;  // 3
  // 4: S_OK when transport packets arrive from the tuner within a second
  // and a half; E_FAIL when the ring stays empty or holds no transport
  // stream. The argument is reserved (0).
  virtual HRESULT CheckStream(int32_t reserved) = 0;
  virtual HRESULT GetOutputMode(int32_t* mode) = 0;  // 5
  // 6: 0 shows and plays nothing, 1 sound only, 2 sound and picture.
  virtual HRESULT SetOutputMode(int32_t mode) = 0;
  // 7: (1, 0, 0) raises "capture ready" once the tuner writes the stream the
  // filter reads into the capture file the player named; (0, ...) ends it.
  virtual HRESULT SetCaptureMode(int32_t on, int32_t reserved1, int32_t reserved2) = 0;
  virtual HRESULT GetStreamInfo(int32_t* streams) = 0;  // 8: bit 0 sound, bit 1 video present
  // 9: one of the NXDEMUX_CTRL_ codes; E_INVALIDARG for a buffer too small.
  virtual HRESULT Control(int32_t code, void* in, int32_t inSize, void* out, int32_t outSize) = 0;
};

enum NxDemuxCtrl : int32_t {
  NXDEMUX_CTRL_EMPTY_BUFFER = 1,       // forget the stream read so far
  NXDEMUX_CTRL_PLAYBACK_FILE_POS = 2,  // in: int64 byte position of the played file
  NXDEMUX_CTRL_STREAM_READY = 4,       // out: int32, bit 0 sound ready, bit 1 video ready
};

// The filter's graph event; param1 one of the sub-codes, param2 its value.
#define EC_NXDEMUX_EVENT 0x8001
enum NxDemuxEvent : int32_t {
  NXDEMUX_EVENT_VIDEO_READY = 3,
  NXDEMUX_EVENT_RESTART_STREAM = 4,
  NXDEMUX_EVENT_CAPTURE_READY = 7,
  NXDEMUX_EVENT_CAPTION_READY = 8,
  NXDEMUX_EVENT_AUDIO_READY = 9,
  NXDEMUX_EVENT_SIGNAL = 10,  // param2 1 weak, 0 good
  NXDEMUX_EVENT_RESTART_NEEDED = 11,
  NXDEMUX_EVENT_EMPTY_DATA = 12,
  NXDEMUX_EVENT_SLS_READY = 13,
};
