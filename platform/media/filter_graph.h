// The filter graph manager (CLSID_FilterGraph): holds the filters, builds
// the graph for a file or a pin, and answers the graph-wide interfaces. Media
// control drives every filter's state; media events queue what the filters
// raise; seeking, the video window, basic video and basic audio are passed
// to the filter in the graph that answers them (E_NOINTERFACE when none
// does: an audio-only graph has no video window).
//
// Methods are spread over the files named after the interfaces:
// filter_graph.cpp (IFilterGraph, IGraphBuilder, lifetime), graph_control.cpp,
// graph_events.cpp, graph_seeking.cpp, graph_video.cpp, graph_audio.cpp.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "media_filter.h"

namespace plm {

// Offers a set of filters as one COM object. Run, Pause and Stop go down through ChangeState,
// which walks a snapshot of the filters while control_ is held. Seeking, window, video and audio
// calls keep no values here: each looks up the first filter that answers the interface with Find
// and hands the call on, so they give an error until such a filter is in the graph. Events come up
// the other way, from Notify into queue_ and out through GetEvent, under events_ alone.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaSeeking,
                          public IVideoWindow,
                          public IBasicVideo,
                          public IBasicAudio {
 public:
  FilterGraph();
  ~FilterGraph();
  static HRESULT Create(REFIID iid, void** out);

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  PLM_DISPATCH_METHODS

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** out) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  // No clock is chosen or stored here; ChangeState starts the filters with Run(0) whatever was
  // asked for.
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) override;
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  // Answers success without interrupting anything. ShouldOperationContinue likewise always says
  // S_OK, so a caller that polls it carries on.
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // IMediaControl
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  // The time-out is one budget for the whole graph: with 1000 ms, a first filter that takes 300
  // leaves 700 for the next. INFINITE arrives as -1 in a LONG and so means no limit. control_ is
  // held only while state_ is copied, so Stop can come in during the wait. The first filter still
  // in transition ends it with VFW_S_STATE_INTERMEDIATE, and *state is already filled in by then.
  HRESULT GetState(LONG msTimeout, OAFilterState* state) override;
  // Told apart from the IGraphBuilder method by its argument count alone; it calls that one with a
  // null play list.
  HRESULT RenderFile(BSTR file) override;
  HRESULT AddSourceFilter(BSTR file, IDispatch** out) override;
  HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  // Pauses, waits up to 5000 ms for the filters to settle, then stops whether or not they did. The
  // result is that of Pause, not of the wait. It must not be called with control_ held, because
  // each step locks it.
  HRESULT StopWhenReady() override;

  // IMediaEvent, IMediaEventEx, IMediaEventSink
  HRESULT GetEventHandle(OAEVENT* handle) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance) override;
  HRESULT SetNotifyFlags(LONG flags) override;
  HRESULT GetNotifyFlags(LONG* flags) override;
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IVideoWindow
  HRESULT put_Caption(BSTR caption) override;
  HRESULT get_Caption(BSTR* caption) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT get_WindowStyle(LONG* style) override;
  HRESULT put_WindowStyleEx(LONG style) override;
  HRESULT get_WindowStyleEx(LONG* style) override;
  HRESULT put_AutoShow(LONG autoShow) override;
  HRESULT get_AutoShow(LONG* autoShow) override;
  HRESULT put_WindowState(LONG state) override;
  HRESULT get_WindowState(LONG* state) override;
  HRESULT put_BackgroundPalette(LONG on) override;
  HRESULT get_BackgroundPalette(LONG* on) override;
  HRESULT put_Visible(LONG visible) override;
  HRESULT get_Visible(LONG* visible) override;
  HRESULT put_Left(LONG v) override;
  HRESULT get_Left(LONG* v) override;
  HRESULT put_Width(LONG v) override;
  HRESULT get_Width(LONG* v) override;
  HRESULT put_Top(LONG v) override;
  HRESULT get_Top(LONG* v) override;
  HRESULT put_Height(LONG v) override;
  HRESULT get_Height(LONG* v) override;
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT get_Owner(OAHWND* owner) override;
  HRESULT put_MessageDrain(OAHWND drain) override;
  HRESULT get_MessageDrain(OAHWND* drain) override;
  HRESULT get_BorderColor(LONG* color) override;
  HRESULT put_BorderColor(LONG color) override;
  HRESULT get_FullScreenMode(LONG* mode) override;
  HRESULT put_FullScreenMode(LONG mode) override;
  HRESULT SetWindowForeground(LONG focus) override;
  HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG msg, LONG_PTR wParam, LONG_PTR lParam) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT GetMinIdealImageSize(LONG* width, LONG* height) override;
  HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) override;
  HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT HideCursor(LONG hide) override;
  HRESULT IsCursorHidden(LONG* hidden) override;

  // IBasicVideo
  HRESULT get_AvgTimePerFrame(REFTIME* t) override;
  HRESULT get_BitRate(LONG* rate) override;
  HRESULT get_BitErrorRate(LONG* rate) override;
  HRESULT get_VideoWidth(LONG* width) override;
  HRESULT get_VideoHeight(LONG* height) override;
  HRESULT put_SourceLeft(LONG v) override;
  HRESULT get_SourceLeft(LONG* v) override;
  HRESULT put_SourceWidth(LONG v) override;
  HRESULT get_SourceWidth(LONG* v) override;
  HRESULT put_SourceTop(LONG v) override;
  HRESULT get_SourceTop(LONG* v) override;
  HRESULT put_SourceHeight(LONG v) override;
  HRESULT get_SourceHeight(LONG* v) override;
  HRESULT put_DestinationLeft(LONG v) override;
  HRESULT get_DestinationLeft(LONG* v) override;
  HRESULT put_DestinationWidth(LONG v) override;
  HRESULT get_DestinationWidth(LONG* v) override;
  HRESULT put_DestinationTop(LONG v) override;
  HRESULT get_DestinationTop(LONG* v) override;
  HRESULT put_DestinationHeight(LONG v) override;
  HRESULT get_DestinationHeight(LONG* v) override;
  HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT SetDefaultSourcePosition() override;
  HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT SetDefaultDestinationPosition() override;
  HRESULT GetVideoSize(LONG* width, LONG* height) override;
  HRESULT GetVideoPaletteEntries(LONG start, LONG count, LONG* retrieved, LONG* palette) override;
  HRESULT GetCurrentImage(LONG* bufferSize, LONG* image) override;
  HRESULT IsUsingDefaultSource() override;
  HRESULT IsUsingDefaultDestination() override;

  // IBasicAudio
  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;
  HRESULT put_Balance(LONG balance) override;
  HRESULT get_Balance(LONG* balance) override;

 private:
  // The filters, counted, in the order added.
  std::vector<ComPtr<IBaseFilter>> Filters();
  // The first filter that answers iid (a new reference), or empty.
  template <class T>
  ComPtr<T> Find(REFIID iid) {
    // The loop runs over a snapshot that holds its own references, so a filter removed by another
    // thread meanwhile stays alive until the loop ends. With several candidates the one added
    // earliest wins.
    for (auto& f : Filters())
      if (auto p = query<T>(f.get(), iid)) return p;
    // The forwarding macros test for this empty pointer and turn it into their error code.
    return {};
  }
  // A name not yet taken in the graph: name, or name with " 0001" ...
  std::wstring UniqueNameLocked(const std::wstring& name);
  HRESULT AddNew(Filter* filter, const std::wstring& name);
  // Puts a decoder filter (when the source names one) and a renderer behind
  // an output pin and connects them.
  HRESULT RenderPin(IPin* out);
  // Call with control_ held: it reads and writes state_ without locking. With filters added as A,
  // B, C, running from stopped pauses C, B, A and then runs C, B, A; stopping goes A, B, C. The
  // filters' own results are not looked at, so Run, Pause and Stop answer S_OK.
  void ChangeState(OAFilterState to);

  // Starts at one, so whoever constructs the graph already owns a reference and gives it up with
  // Release.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  // The pointers are raw, so erasing an entry does not drop its reference; the code that removes
  // one has to call Release.
  std::vector<std::pair<IBaseFilter*, std::wstring>> filters_;  // counted
  std::mutex control_;                                          // serialises Run, Pause and Stop
  // ChangeState writes this last. Until then it holds the old state, which is how a run from
  // stopped is recognised as needing Pause first.
  OAFilterState state_ = State_Stopped;

  // ---- the event queue (graph_events.cpp) ----
  struct Event {
    LONG code;
    // Kept and handed out as they came. FreeEventParams releases nothing, so a filter must not
    // raise an event whose parameters the receiver would have to free.
    LONG_PTR param1, param2;
  };
  // Separate from control_, so a filter can raise an event from inside its Run, Pause or Stop
  // without waiting for the lock that ChangeState's caller holds.
  std::mutex events_;
  std::deque<Event> queue_;
  // Set and reset under events_ together with the queue, so the two cannot disagree.
  HANDLE eventHandle_;  // manual-reset: set while events wait
  // Null means that no message is posted; events are queued all the same.
  HWND notifyWnd_ = nullptr;
  UINT notifyMsg_ = 0;
  LONG_PTR notifyInstance_ = 0;
  LONG notifyFlags_ = 0;
  // Keeps a program that never takes events from filling the log: the warning is written once, not
  // for each event dropped.
  bool queueFullLogged_ = false;
};

}  // namespace plm
