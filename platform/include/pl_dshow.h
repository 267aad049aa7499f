// The media framework: a filter graph manager and its interfaces, filters,
// pins and media types. Programs create the graph with
// CoCreateInstance(CLSID_FilterGraph, ...) and drive it through the
// interfaces below; the implementation lives in libplatform_media.so, which
// the component library loads on the first CoCreateInstance of a media class.
//
// Interfaces keep the method order of the public COM interfaces of the same
// name, so that a caller that numbers methods finds the same ones. Times are
// 100-nanosecond units (REFERENCE_TIME); volumes hundredths of a decibel.
// Everything here is header-only: including it links nothing.
#pragma once

#include <cstdlib>
#include <cstring>

#include "pl_comobj.h"
#include "pl_gdi.h"
#include "pl_types.h"
#include "pl_wave.h"

// One second is 10,000,000 units, and a 32-bit LONG would overflow after about 214 seconds.
typedef LONGLONG REFERENCE_TIME;
// Seconds as a floating-point number, unlike the integer units of REFERENCE_TIME.
typedef double REFTIME;
// As wide as a pointer, so that a window handle passes through without being cut.
typedef LONG_PTR OAHWND;
typedef LONG_PTR OAEVENT;
// Carries the FILTER_STATE values in a LONG.
typedef LONG OAFilterState;
// A plain wide pointer in this header: the type itself carries no length prefix.
typedef wchar_t* BSTR;

// True has all bits set. Test a flag against OAFALSE, since a comparison with 1 misses OATRUE.
#define OATRUE (-1)
#define OAFALSE (0)

// ---- results -------------------------------------------------------------------
#define VFW_S_DUPLICATE_NAME ((HRESULT)0x0004022DL)       // added under a changed name: the name was taken
// The VFW_S codes have the top bit clear, so SUCCEEDED accepts them. A caller that cares about an
// unfinished change or a partly rendered file must compare with the code itself.
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237L)   // state change not finished within the time-out
#define VFW_S_PARTIAL_RENDER ((HRESULT)0x00040242L)       // some streams of the file could not be rendered
// The VFW_E codes have the top bit set and so count as failures for FAILED.
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)        // the pin is not connected
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204L)    // the pin is already connected
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)            // no such filter or pin
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218L)        // no renderer takes the pin's stream
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)          // not allowed in the graph's current state
#define VFW_E_INVALID_FILE_FORMAT ((HRESULT)0x8004022FL)  // the file is damaged or not media
#define VFW_E_UNKNOWN_FILE_TYPE ((HRESULT)0x80040240L)    // no reader for the file's type
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)         // the filter is not in this graph
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265L)   // no stream of the file can be decoded

// ---- GUIDs -----------------------------------------------------------------------
inline constexpr CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Inline constants may be defined in each source file that includes the header and still be one
// object in the program, so no separate library of GUIDs has to be linked.
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {
    0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicVideo = {0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The same value that pl_media_subtype(1) builds.
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_None = {0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Goes into formattype when pbFormat holds a wave format structure.
inline constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGVideo = {0x05589F82, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID TIME_FORMAT_NONE = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// The media subtype of a four-character code or a wave format tag
// ({code}-0000-0010-8000-00AA00389B71).
inline GUID pl_media_subtype(DWORD code) {
  // Only the first field varies. WAVE_FORMAT_MPEGLAYER3, 0x0055, becomes
  // 00000055-0000-0010-8000-00AA00389B71.
  return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// ---- event codes ---------------------------------------------------------------------
#define EC_COMPLETE 0x01    // every stream played to its end
#define EC_USERABORT 0x02   // the user ended playback
#define EC_ERRORABORT 0x03  // playback stopped on an error (param 1: HRESULT)
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06       // a stream stopped on an error
#define EC_STREAM_ERROR_STILLPLAYING 0x07  // a stream had an error, playback goes on
#define EC_ERROR_STILLPLAYING 0x08
#define EC_PALETTE_CHANGED 0x09
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_QUALITY_CHANGE 0x0B
#define EC_SHUTTING_DOWN 0x0C
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E  // a pause has completed
#define EC_OPENING_FILE 0x10
#define EC_BUFFERING_DATA 0x11
#define EC_FULLSCREEN_LOST 0x12
#define EC_ACTIVATE 0x13
#define EC_NEED_RESTART 0x14
#define EC_WINDOW_DESTROYED 0x15
#define EC_DISPLAY_CHANGED 0x16
#define EC_STARVATION 0x17
#define EC_OLE_EVENT 0x18
#define EC_NOTIFY_WINDOW 0x19
#define EC_STREAM_CONTROL_STOPPED 0x1A
#define EC_STREAM_CONTROL_STARTED 0x1B
#define EC_END_OF_SEGMENT 0x1C
#define EC_SEGMENT_STARTED 0x1D
#define EC_LENGTH_CHANGED 0x1E
// Filters number their own events upward from here to stay clear of the system codes above.
#define EC_USER 0x8000  // first code free for a filter's own events

#define AM_MEDIAEVENT_NONOTIFY 0x01  // SetNotifyFlags: no window message, no signalled handle

// ---- seeking ---------------------------------------------------------------------------
#define AM_SEEKING_CanSeekAbsolute 0x1
// Each capability is its own bit, so a set of them is built with OR and tested with AND.
#define AM_SEEKING_CanSeekForwards 0x2
#define AM_SEEKING_CanSeekBackwards 0x4
#define AM_SEEKING_CanGetCurrentPos 0x8
#define AM_SEEKING_CanGetStopPos 0x10
#define AM_SEEKING_CanGetDuration 0x20
#define AM_SEEKING_CanPlayBackwards 0x40
#define AM_SEEKING_CanDoSegments 0x80
#define AM_SEEKING_Source 0x100

#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1
#define AM_SEEKING_RelativePositioning 0x2
// The positioning modes are numbers in a two-bit field: 3 is a mode of its own, not absolute and
// relative together. Mask with AM_SEEKING_PositioningBitsMask before comparing.
#define AM_SEEKING_IncrementalPositioning 0x3
#define AM_SEEKING_PositioningBitsMask 0x3
#define AM_SEEKING_SeekToKeyFrame 0x4
// This and the key-frame flag are added to a mode with OR. Absolute positioning with the time
// returned is 0x1 | 0x8 = 0x9, and 0x9 & 0x3 gives the mode 1 back.
#define AM_SEEKING_ReturnTime 0x8

// ---- filter states and pins --------------------------------------------------------------
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;
typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
// Name limits count wide characters including the terminator, which leaves 127 for the name.
#define MAX_FILTER_NAME 128
#define MAX_PIN_NAME 128

// ---- media types --------------------------------------------------------------------------
typedef struct _AMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Tells which structure pbFormat points to. Check it together with cbFormat before casting the
  // pointer.
  GUID formattype;
  // A counted reference when not null: CopyMediaType adds one and FreeMediaType releases it.
  IUnknown* pUnk;
  // Size of the format block in bytes. It may exceed the named structure when extra data follows
  // it.
  ULONG cbFormat;
  BYTE* pbFormat;  // CoTaskMemAlloc'd, owned by the holder of the type
} AM_MEDIA_TYPE;

// The format block that goes with FORMAT_VideoInfo.
typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // Duration of one frame in 100-nanosecond units: 25 frames a second gives 400,000.
  REFERENCE_TIME AvgTimePerFrame;
  // Stands last because colour masks or a palette may follow it directly in the format block.
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

typedef struct tagMPEG1VIDEOINFO {
  // Comes first, so code that needs only the common video fields can read the block as a
  // VIDEOINFOHEADER.
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  // First byte of a tail of cbSequenceHeader bytes. Compute the block size from this field's
  // offset plus that count, because sizeof includes one byte of the tail and padding.
  BYTE bSequenceHeader[1];
} MPEG1VIDEOINFO;

// These tags fill a wave format's tag field, and pl_media_subtype turns them into the matching
// subtype GUID.
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_MPEG_HEAAC 0x1610
#define WAVE_FORMAT_AAC 0x00FF
#define WAVE_FORMAT_WMAUDIO1 0x0160
#define WAVE_FORMAT_WMAUDIO2 0x0161
#define WAVE_FORMAT_DOLBY_AC3 0x2000

// The component library's task memory: blocks handed between a callee that
// allocates and a caller that frees (media type formats, vendor strings).
inline LPVOID CoTaskMemAlloc(size_t n) { return malloc(n ? n : 1); }
// Pairs with CoTaskMemAlloc. Memory from new or another allocator must not come here; a null
// pointer is accepted because free ignores it.
inline void CoTaskMemFree(LPVOID p) { free(p); }

// Frees what a media type holds (not the structure itself).
inline void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Either sign of a format is enough, so a block whose cbFormat was left at zero is still freed.
  if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  // Clearing the size, pointer and reference makes a second call on the same structure find
  // nothing left to free.
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}
// Frees a media type allocated with CoTaskMemAlloc, and what it holds.
inline void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  // Null is accepted, so callers can pass a result that was never filled in.
  if (!mt) return;
  // The contents go first, because the pointers to them are inside the structure that is freed
  // next.
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}
// Copies src into dst (which holds nothing yet); E_OUTOFMEMORY when the format cannot be copied.
inline HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  *dst = *src;
  // After the plain structure copy both types point at the same format block. The copy needs its
  // own, or freeing both types would free one block twice.
  if (src->cbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    // The source may have a pointer with a zero size; clearing it here keeps the copy from sharing
    // that block.
    dst->pbFormat = nullptr;
  }
  // The object itself is shared, not duplicated, so the copy takes its own reference for
  // FreeMediaType to release later.
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

// ---- interfaces ------------------------------------------------------------------------------
struct IBaseFilter;
// The interfaces refer to each other through pointers, so their names have to be known before the
// first definition.
struct IPin;
struct IEnumPins;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IFilterGraph;
struct IReferenceClock;

// Base of the interfaces that scripts can call. Its four methods follow the three of IUnknown, so
// with slots counted from 0 an interface derived from it starts its own methods at slot 7, as
// IMediaControl::Run does.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPWSTR* names, UINT count, LCID lcid, LONG* ids) = 0;
  // Calls a method by the number GetIDsOfNames returned for its name. Direct callers use the
  // virtual methods instead.
  virtual HRESULT Invoke(LONG id, REFIID iid, LCID lcid, WORD flags, void* params, void* result, void* excepInfo,
                         UINT* argErr) = 0;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

// State control of a single filter. Stop comes before Pause and Run here, while IMediaControl has
// Run first, so slot numbers cannot be carried from one interface to the other.
struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the reference clock time that corresponds to stream time zero, not a position in the
  // file.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  // The clock comes back with a reference that the caller releases, the COM rule for interface
  // pointers returned through an out parameter.
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  // Whoever calls QueryFilterInfo must release this pointer, or the graph stays alive.
  IFilterGraph* pGraph;  // AddRef'd when not null
} FILTER_INFO;

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** out) = 0;
  // id is the text that IPin::QueryId returns, which can differ from the display name in PIN_INFO.
  virtual HRESULT FindPin(LPCWSTR id, IPin** out) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // The graph's side of adding and removing a filter. Programs call IFilterGraph::AddFilter and
  // RemoveFilter instead, so that graph and filter agree.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  // The string is task memory; the caller frees it with CoTaskMemFree.
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

typedef struct _PinInfo {
  // Release it after QueryPinInfo, even when only the direction or the name was wanted.
  IBaseFilter* pFilter;  // AddRef'd
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

struct IPin : IUnknown {
  // Called on the output pin with the input pin as receive. The output pin settles a media type
  // and offers it through the other pin's ReceiveConnection.
  virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
  // Clears one end only. The pin on the other side needs its own call before the two count as
  // separated.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills a structure the caller owns, so release its contents with FreeMediaType. DeleteMediaType
  // would also try to free the structure itself.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  // The identifier is task memory to be freed with CoTaskMemFree; FindPin takes it to find the pin
  // again.
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
  // count goes in as the room in pins and comes out as the number of pins.
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  // This call, the flush pair and NewSegment arrive on input pins and travel downstream with the
  // data.
  virtual HRESULT EndOfStream() = 0;
  // Starts discarding queued data, and samples are refused until EndFlush. The two calls must be
  // paired, or the stream stays blocked.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  // Announces the time range and rate that the samples after it belong to.
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  // Returns S_OK only when all count entries were filled and S_FALSE for fewer. SUCCEEDED accepts
  // both, so a loop must compare with S_OK. Each returned pin is released by the caller.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // The copy starts at the current position and then moves independently.
  virtual HRESULT Clone(IEnumPins** out) = 0;
};

struct IEnumFilters : IUnknown {
  // The same contract as IEnumPins::Next, with a reference to release on each filter.
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** out) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Each type is CoTaskMemAlloc'd; the caller frees it with DeleteMediaType.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

// Holds the filters and their connections. A filter has to be added before its pins can be
// connected in the graph.
struct IFilterGraph : IUnknown {
  // If the name is taken, the filter may go in under another one with VFW_S_DUPLICATE_NAME. That
  // is a success code, so a later search by the requested name can find a different filter.
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
  // A filter found this way carries a reference for the caller to release.
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) = 0;
  // Joins exactly these two pins and puts no filter between them, unlike IGraphBuilder::Connect.
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

// Adds automatic building to the graph. Its own methods follow the eight of IFilterGraph, so with
// slots counted from 0 Connect is slot 11 and RenderFile slot 13.
struct IGraphBuilder : IFilterGraph {
  // May insert decoders or other filters between the pins when they share no media type.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT Render(IPin* out) = 0;
  // Builds the whole chain from source to renderers. VFW_S_PARTIAL_RENDER passes SUCCEEDED, so
  // compare with it to notice a missing stream.
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

// Runs the graph as a whole; the graph passes each state change on to its filters.
struct IMediaControl : IDispatch {
  // A success result can mean that the change is still under way. GetState tells when it has
  // finished.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // S_OK when the state is reached, VFW_S_STATE_INTERMEDIATE when it is still
  // changing after msTimeout (INFINITE waits).
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(BSTR file) = 0;
  virtual HRESULT AddSourceFilter(BSTR file, IDispatch** out) = 0;
  virtual HRESULT get_FilterCollection(IDispatch** out) = 0;
  virtual HRESULT get_RegFilterCollection(IDispatch** out) = 0;
  // Lets a seek made while stopped show its new picture: the graph pauses, waits for data to
  // arrive and then stops.
  virtual HRESULT StopWhenReady() = 0;
};

struct IMediaEvent : IDispatch {
  // The handle belongs to the graph. Wait on it, but do not close it.
  virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
  // E_ABORT when no event arrives within msTimeout.
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  // Waits for the end of playback; code receives the event that ended it, such as EC_COMPLETE or
  // EC_ERRORABORT.
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* code) = 0;
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  // Call it after each event taken with GetEvent, since the parameters can hold strings or
  // references that would otherwise leak.
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // Posts msg (wParam 0, lParam instance) to hwnd whenever an event is queued; hwnd 0 stops it.
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance) = 0;
  // Takes AM_MEDIAEVENT_NONOTIFY to switch notification off, or 0 to switch it on again.
  virtual HRESULT SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// How a filter raises an event in its graph (the graph answers this interface).
struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Positions and durations are in the current time format, so a change of format changes the unit
// of each number passed here.
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* caps) = 0;
  // caps goes in as the wanted bits and comes back as those available. S_FALSE means only some
  // are, and it passes SUCCEEDED.
  virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat) = 0;
  // Each position has its own flags. AM_SEEKING_NoPositioning leaves that one unchanged, and
  // AM_SEEKING_ReturnTime writes the resulting time back through the pointer, so the variables can
  // change.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  // 1.0 is normal speed, 2.0 twice as fast.
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

// Switches such as put_Visible and put_AutoShow take OATRUE or OAFALSE in a LONG.
struct IVideoWindow : IDispatch {
  virtual HRESULT put_Caption(BSTR caption) = 0;
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT put_WindowStyleEx(LONG style) = 0;
  virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
  virtual HRESULT put_AutoShow(LONG autoShow) = 0;
  virtual HRESULT get_AutoShow(LONG* autoShow) = 0;
  virtual HRESULT put_WindowState(LONG state) = 0;
  virtual HRESULT get_WindowState(LONG* state) = 0;
  virtual HRESULT put_BackgroundPalette(LONG on) = 0;
  virtual HRESULT get_BackgroundPalette(LONG* on) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT put_Left(LONG left) = 0;
  virtual HRESULT get_Left(LONG* left) = 0;
  virtual HRESULT put_Width(LONG width) = 0;
  virtual HRESULT get_Width(LONG* width) = 0;
  virtual HRESULT put_Top(LONG top) = 0;
  virtual HRESULT get_Top(LONG* top) = 0;
  virtual HRESULT put_Height(LONG height) = 0;
  virtual HRESULT get_Height(LONG* height) = 0;
  // Makes the video window a child of owner, with positions relative to it. Hide the window and
  // reset the owner before that window is destroyed.
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  // Names the window that receives the mouse and keyboard messages of the video window.
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
  // For the border colour and the full-screen mode the getter comes before the setter, unlike the
  // pairs above. Swapping them would change the slots that callers use.
  virtual HRESULT get_BorderColor(LONG* color) = 0;
  virtual HRESULT put_BorderColor(LONG color) = 0;
  virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
  virtual HRESULT put_FullScreenMode(LONG mode) = 0;
  virtual HRESULT SetWindowForeground(LONG focus) = 0;
  virtual HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG msg, LONG_PTR wParam, LONG_PTR lParam) = 0;
  // Sets all four values in one call, where separate put calls would move and resize the window in
  // steps.
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT HideCursor(LONG hide) = 0;
  virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

// Works with two rectangles: the source picks a part of the picture, and the destination says
// where in the window it is drawn, scaled to fit.
struct IBasicVideo : IDispatch {
  // In seconds: 25 frames a second gives 0.04, where VIDEOINFOHEADER has 400,000.
  virtual HRESULT get_AvgTimePerFrame(REFTIME* t) = 0;
  virtual HRESULT get_BitRate(LONG* rate) = 0;
  virtual HRESULT get_BitErrorRate(LONG* rate) = 0;
  virtual HRESULT get_VideoWidth(LONG* width) = 0;
  virtual HRESULT get_VideoHeight(LONG* height) = 0;
  virtual HRESULT put_SourceLeft(LONG v) = 0;
  virtual HRESULT get_SourceLeft(LONG* v) = 0;
  virtual HRESULT put_SourceWidth(LONG v) = 0;
  virtual HRESULT get_SourceWidth(LONG* v) = 0;
  virtual HRESULT put_SourceTop(LONG v) = 0;
  virtual HRESULT get_SourceTop(LONG* v) = 0;
  virtual HRESULT put_SourceHeight(LONG v) = 0;
  virtual HRESULT get_SourceHeight(LONG* v) = 0;
  virtual HRESULT put_DestinationLeft(LONG v) = 0;
  virtual HRESULT get_DestinationLeft(LONG* v) = 0;
  virtual HRESULT put_DestinationWidth(LONG v) = 0;
  virtual HRESULT get_DestinationWidth(LONG* v) = 0;
  virtual HRESULT put_DestinationTop(LONG v) = 0;
  virtual HRESULT get_DestinationTop(LONG* v) = 0;
  virtual HRESULT put_DestinationHeight(LONG v) = 0;
  virtual HRESULT get_DestinationHeight(LONG* v) = 0;
  // Changes the source rectangle as a whole, so no half-changed rectangle is used between calls.
  virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultSourcePosition() = 0;
  virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultDestinationPosition() = 0;
  virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetVideoPaletteEntries(LONG start, LONG count, LONG* retrieved, LONG* palette) = 0;
  // bufferSize is in bytes. Call first with a null image to learn the size, then again with a
  // buffer that large.
  virtual HRESULT GetCurrentImage(LONG* bufferSize, LONG* image) = 0;
  // The answer is the result itself, S_OK for yes and S_FALSE for no. Compare with S_OK, since
  // SUCCEEDED accepts both.
  virtual HRESULT IsUsingDefaultSource() = 0;
  virtual HRESULT IsUsingDefaultDestination() = 0;
};

struct IBasicAudio : IDispatch {
  // -10000 (silence) .. 0 (full), hundredths of a decibel.
  virtual HRESULT put_Volume(LONG volume) = 0;
  // The scale is logarithmic: -600 is 6 decibels down, about half the amplitude, and not 6
  // percent.
  virtual HRESULT get_Volume(LONG* volume) = 0;
  // -10000 (left) .. 10000 (right).
  virtual HRESULT put_Balance(LONG balance) = 0;
  // Zero leaves both channels at full level. A value of 1000 lowers the left channel by 10
  // decibels and leaves the right one as it is.
  virtual HRESULT get_Balance(LONG* balance) = 0;
};
