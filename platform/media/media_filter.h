// Building blocks of the media graph's filters, for the graph itself and for
// filters made outside this library (a broadcast demultiplexer of the
// emulated terminal, for example). An outside filter:
//
//   1. derives from plm::Filter, adds its pins with AddPin and gives each
//      output pin its media type (SetMediaType: MEDIATYPE_Video with a
//      FORMAT_VideoInfo block, MEDIATYPE_Audio with FORMAT_WaveFormatEx);
//      a filter that adds interfaces of its own puts PLM_FILTER_UNKNOWN in
//      its class and answers them in QueryOther with hand_out;
//   2. registers a factory for its CLSID with pl_com_register_class (and, if
//      it lives in a library loaded on demand, pl_com_register_library), so
//      that CoCreateInstance makes it;
//   3. once the program has added it to a graph and rendered its pins
//      (IGraphBuilder::Render), finds the graph's renderers with
//      DownstreamVideoSink / DownstreamAudioSink and hands them decoded frames
//      (plm::Decoder in media_decoder.h turns AVPackets into AVFrames; or
//      plm::FilePlayer in file_player.h runs the whole read-decode-show
//      thread, paced on the platform clock, over an AVFormatContext that may
//      read through a custom AVIOContext);
//   4. follows Run, Pause and Stop through OnRun, OnPause and OnStop (called
//      with no lock held; OnStop must end the filter's own threads' work);
//   5. raises its own events (EC_USER and up, with two parameters) with
//      NotifyEvent: they reach the program through the graph's IMediaEventEx.
//
// Reference counting follows COM: pins live inside their filter and count on
// it; a filter holds no reference on its graph (the graph holds the filters).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "pl_dshow.h"

struct AVFrame;

namespace plm {

// ---- a counted interface pointer ----------------------------------------------------
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* p) : p_(p) {  // takes a new reference
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  // Adopts a pointer that already carries a reference (an out parameter).
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

// IDispatch of an object that is not scriptable: no type information.
#define PLM_DISPATCH_METHODS                                                               \
  HRESULT GetTypeInfoCount(UINT* count) override {                                         \
    if (!count) return E_POINTER;                                                          \
    *count = 0;                                                                            \
    return S_OK;                                                                           \
  }                                                                                        \
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }                   \
  HRESULT GetIDsOfNames(REFIID, LPWSTR*, UINT, LCID, LONG*) override { return E_NOTIMPL; } \
  HRESULT Invoke(LONG, REFIID, LCID, WORD, void*, void*, void*, UINT*) override { return E_NOTIMPL; }

// Hands out an interface p of this object from QueryInterface: *out = p,
// with a new reference. S_OK.
template <class T>
HRESULT hand_out(T* p, void** out) {
  *out = p;
  p->AddRef();
  return S_OK;
}

template <class T>
ComPtr<T> query(IUnknown* from, REFIID iid) {
  T* p = nullptr;
  if (from && SUCCEEDED(from->QueryInterface(iid, reinterpret_cast<void**>(&p)))) return ComPtr<T>::adopt(p);
  return {};
}

// ---- renderer interfaces (answered by the graph's renderers' filters) ------------------
// {6C0F3A52-6E11-4C59-9D2B-7A1E0B3C9D41}
inline constexpr IID IID_IPlVideoSink = {0x6C0F3A52, 0x6E11, 0x4C59, {0x9D, 0x2B, 0x7A, 0x1E, 0x0B, 0x3C, 0x9D, 0x41}};
// {6C0F3A53-6E11-4C59-9D2B-7A1E0B3C9D41}
inline constexpr IID IID_IPlAudioSink = {0x6C0F3A53, 0x6E11, 0x4C59, {0x9D, 0x2B, 0x7A, 0x1E, 0x0B, 0x3C, 0x9D, 0x41}};

// The video renderer: shows pictures on the screen's overlay layer, scaled
// into the video window's rectangle. Any thread may call it.
struct IPlVideoSink : IUnknown {
  // The picture size that IBasicVideo reports (set from the connection's
  // media type; a filter that learns it later tells it here).
  virtual void SetNativeSize(LONG width, LONG height) = 0;
  // Shows one decoded picture now (any pixel format libswscale reads) and
  // keeps it to repaint when the window moves. E_INVALIDARG for an empty
  // frame, VFW_E_WRONG_STATE while the graph is stopped.
  virtual HRESULT ShowFrame(const AVFrame* frame) = 0;
  // Takes the picture off the screen.
  virtual void ClearPicture() = 0;
  // Pictures shown so far (tests, benchmarks).
  virtual uint64_t FramesShown() = 0;
};

// The audio renderer: takes decoded sound. The emulated terminal has no sound
// device: it logs the format once and drops the samples.
struct IPlAudioSink : IUnknown {
  virtual HRESULT PlayFrame(const AVFrame* frame) = 0;
};

class Filter;

// IUnknown of a filter that adds interfaces of its own (named in QueryOther):
// one count and one QueryInterface, plm::Filter's, for every interface.
#define PLM_FILTER_UNKNOWN                                                                             \
  HRESULT QueryInterface(REFIID iid, void** out) override { return Filter::QueryInterface(iid, out); } \
  ULONG AddRef() override { return Filter::AddRef(); }                                                 \
  ULONG Release() override { return Filter::Release(); }

// ---- a pin --------------------------------------------------------------------------------
class Pin final : public IPin {
 public:
  Pin(Filter* owner, const wchar_t* name, PIN_DIRECTION dir);
  ~Pin();
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;

  // The type an output pin offers, or the one an input pin insists on
  // (majortype only; none: any). Copied.
  void SetMediaType(const AM_MEDIA_TYPE& mt);
  const std::wstring& Name() const { return name_; }
  PIN_DIRECTION Direction() const { return dir_; }
  // The connected pin (a new reference), or empty.
  ComPtr<IPin> Peer();
  bool IsConnected();

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

 private:
  Filter* filter_;
  std::wstring name_;
  PIN_DIRECTION dir_;
  std::mutex lock_;
  AM_MEDIA_TYPE type_{};  // offered (output) or required major type (input)
  bool hasType_ = false;
  AM_MEDIA_TYPE connType_{};  // the connection's type while connected
  IPin* peer_ = nullptr;      // counted
};

// ---- a filter -----------------------------------------------------------------------------
class Filter : public IBaseFilter {
 public:
  explicit Filter(REFCLSID clsid);
  virtual ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // IUnknown: IUnknown, IPersist, IMediaFilter, IBaseFilter, then QueryOther.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  // Waits (platform clock) up to msTimeout for OnGetState to report the
  // state reached; VFW_S_STATE_INTERMEDIATE when it has not.
  HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** out) override;
  HRESULT FindPin(LPCWSTR id, IPin** out) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override { return E_NOTIMPL; }

  // ---- for filters ----
  // A new pin, owned by the filter, enumerated in the order added.
  Pin* AddPin(const wchar_t* name, PIN_DIRECTION dir);
  Pin* PinAt(size_t i);
  size_t PinCount();
  FILTER_STATE State();
  std::wstring Name();
  // Raises an event in the graph's event queue; E_UNEXPECTED outside a graph.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
  // The renderer fed, directly or through filters in between, by an output pin.
  ComPtr<IPlVideoSink> DownstreamVideoSink(Pin* out);
  ComPtr<IPlAudioSink> DownstreamAudioSink(Pin* out);

  // Called when an input pin accepts a connection of type mt (E_... refuses it).
  virtual HRESULT OnReceiveConnection(Pin* in, const AM_MEDIA_TYPE& mt) { return S_OK; }

 protected:
  virtual HRESULT QueryOther(REFIID iid, void** out) { return E_NOINTERFACE; }
  // State changes, each called with the old state, no lock held.
  virtual HRESULT OnStop(FILTER_STATE from) { return S_OK; }
  virtual HRESULT OnPause(FILTER_STATE from) { return S_OK; }
  virtual HRESULT OnRun(FILTER_STATE from, REFERENCE_TIME start) { return S_OK; }
  // True when the last state change has taken effect (a source has its
  // first picture ready, for example).
  virtual bool OnStateReached() { return true; }
  // Wakes GetState waiters after OnStateReached became true.
  void StateReached();
  // Makes GetState wait again (a seek that needs a new first picture).
  void StateChanging();

 private:
  std::atomic<ULONG> refs_{1};
  CLSID clsid_;
  std::mutex lock_;
  std::vector<Pin*> pins_;
  std::wstring name_;
  IFilterGraph* graph_ = nullptr;    // not counted
  IMediaEventSink* sink_ = nullptr;  // the graph's, not counted
  std::mutex notify_;                // held while an event is passed to the graph
  FILTER_STATE state_ = State_Stopped;
  std::mutex stateChange_;  // serialises Stop/Pause/Run
  HANDLE reached_;          // manual-reset event: the state was reached
};

// The filter behind a pin (a new reference), or empty.
ComPtr<IBaseFilter> pin_filter(IPin* pin);
// Copies a filter or pin name into a fixed buffer, cutting it when too long.
void copy_name(WCHAR* dst, size_t n, const std::wstring& src);

}  // namespace plm
