// The filter graph manager: lifetime, the filters it holds and how it
// builds a graph for a file or a pin.
#include "filter_graph.h"

#include <algorithm>

#include "audio_renderer.h"
#include "file_source.h"
#include "media_enum.h"
#include "media_log.h"
#include "pl_platform.h"
#include "video_renderer.h"

namespace plm {

namespace {

// {6C0F3A54-6E11-4C59-9D2B-7A1E0B3C9D41}
constexpr CLSID CLSID_CodecFilter = {0x6C0F3A54, 0x6E11, 0x4C59, {0x9D, 0x2B, 0x7A, 0x1E, 0x0B, 0x3C, 0x9D, 0x41}};

// A decoder filter between a file's reader and a renderer. The reader's
// decoder thread does the decoding; this filter stands in the graph under the
// decoder's name, and its output pin carries the stream's media type (codec
// code, wave format tag) so that the graph tells what it plays.
class CodecFilter final : public Filter {
 public:
  // The input pin names only the major type, the output pin the full one. RenderPin reaches them
  // as PinAt(0) and PinAt(1), so the order of these two AddPin calls must stay.
  explicit CodecFilter(const AM_MEDIA_TYPE& mt) : Filter(CLSID_CodecFilter) {
    AM_MEDIA_TYPE major{};
    major.majortype = mt.majortype;
    AddPin(L"Input", PINDIR_INPUT)->SetMediaType(major);
    AddPin(L"Output", PINDIR_OUTPUT)->SetMediaType(mt);
  }
};

// The filter graph registers itself with the component library when this
// library loads.
const bool g_registered = (pl_com_register_class(CLSID_FilterGraph, FilterGraph::Create), true);

void disconnect_pins(IBaseFilter* f) {
  ComPtr<IEnumPins> pins;
  if (FAILED(f->EnumPins(pins.out()))) return;
  IPin* p = nullptr;
  while (pins->Next(1, &p, nullptr) == S_OK) {
    // Next has already counted a reference for the caller; adopt takes it over without adding
    // another.
    auto pin = ComPtr<IPin>::adopt(p);
    ComPtr<IPin> peer;
    // A connection is held at both ends, so both must let go. The peer comes first because this
    // pin can no longer name it once disconnected.
    if (SUCCEEDED(pin->ConnectedTo(peer.out()))) peer->Disconnect();
    pin->Disconnect();
  }
}

}  // namespace

// QueryInterface takes a reference of its own, and Release then gives up the one the object was
// born with. If the interface is unknown, that Release destroys the graph and nothing leaks.
HRESULT FilterGraph::Create(REFIID iid, void** out) {
  (void)g_registered;
  auto* g = new FilterGraph;
  HRESULT hr = g->QueryInterface(iid, out);
  g->Release();
  return hr;
}

// A manual-reset event, unset at first: it stays signalled until it is reset, however many threads
// wait on it.
FilterGraph::FilterGraph() { eventHandle_ = CreateEvent(nullptr, TRUE, FALSE, nullptr); }

FilterGraph::~FilterGraph() {
  // Every filter stops first: their threads then raise nothing more.
  ChangeState(State_Stopped);
  std::vector<std::pair<IBaseFilter*, std::wstring>> filters;
  {
    // The list is emptied under the lock but worked through outside it, since a filter may call
    // back into the graph and lock_ cannot be taken twice by one thread.
    std::lock_guard<std::mutex> g(lock_);
    filters.swap(filters_);
  }
  // All pins come apart before the first filter is released, so no filter goes away while a
  // neighbour is still connected to it.
  for (auto& f : filters) disconnect_pins(f.first);
  for (auto& f : filters) {
    // A filter that a program still holds outlives the graph and must not keep a pointer to it.
    f.first->JoinFilterGraph(nullptr, nullptr);
    f.first->Release();
  }
  CloseHandle(eventHandle_);
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown has to give the same pointer each time, as COM programs compare it to tell objects
  // apart; here that is the IGraphBuilder base.
  if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
    return hand_out(static_cast<IGraphBuilder*>(this), out);
  if (iid == IID_IMediaControl || iid == IID_IDispatch) return hand_out(static_cast<IMediaControl*>(this), out);
  if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx) return hand_out(static_cast<IMediaEventEx*>(this), out);
  if (iid == IID_IMediaEventSink) return hand_out(static_cast<IMediaEventSink*>(this), out);
  if (iid == IID_IMediaSeeking) return hand_out(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IVideoWindow) return hand_out(static_cast<IVideoWindow*>(this), out);
  if (iid == IID_IBasicVideo) return hand_out(static_cast<IBasicVideo*>(this), out);
  if (iid == IID_IBasicAudio) return hand_out(static_cast<IBasicAudio*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FilterGraph::AddRef() { return ++refs_; }

ULONG FilterGraph::Release() {
  // The count is kept in a local because no member may be read after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

// A snapshot with a reference to each filter, so callers can use them without holding lock_, even
// if one is removed meanwhile.
std::vector<ComPtr<IBaseFilter>> FilterGraph::Filters() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<ComPtr<IBaseFilter>> out;
  for (auto& f : filters_) out.emplace_back(f.first);
  return out;
}

// The caller holds lock_. With "Video Renderer" taken, the next becomes "Video Renderer 0001",
// then "Video Renderer 0002". Should all 9,999 numbers be taken, the name comes back as given.
std::wstring FilterGraph::UniqueNameLocked(const std::wstring& name) {
  auto taken = [&](const std::wstring& n) {
    return std::any_of(filters_.begin(), filters_.end(), [&](auto& f) { return f.second == n; });
  };
  if (!taken(name)) return name;
  for (int i = 1; i < 10000; i++) {
    wchar_t suffix[8];
    swprintf(suffix, 8, L" %04d", i);
    if (!taken(name + suffix)) return name + suffix;
  }
  return name;
}

// ---- IFilterGraph --------------------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::wstring given = name && *name ? name : L"Filter";
  std::wstring unique;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The same filter cannot be added twice, under whatever name.
    for (auto& f : filters_)
      if (f.first == filter) return E_INVALIDARG;
    unique = UniqueNameLocked(given);
    filters_.emplace_back(filter, unique);
    filter->AddRef();
  }
  // Called without the lock, as the filter may turn to the graph while joining. It is already
  // listed by then, so a refusal is undone through RemoveFilter, which also drops the list's
  // reference.
  HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
  if (FAILED(hr)) {
    RemoveFilter(filter);
    return hr;
  }
  return unique == given ? S_OK : VFW_S_DUPLICATE_NAME;
}

// Takes over the reference the caller has from new; afterwards the list's reference is the one
// that keeps the filter.
HRESULT FilterGraph::AddNew(Filter* filter, const std::wstring& name) {
  HRESULT hr = AddFilter(filter, name.c_str());
  filter->Release();  // the graph holds it now (or nobody does)
  return hr;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& f) { return f.first == filter; });
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    // Only the entry goes here. Its reference lives on until the Release below and keeps the
    // filter valid while it is stopped, disconnected and told to leave.
    filters_.erase(it);
  }
  filter->Stop();
  disconnect_pins(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->Release();
  return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
  if (!out) return E_POINTER;
  std::vector<IBaseFilter*> items;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& f : filters_) items.push_back(f.first);
  }
  *out = new Enumerator<IEnumFilters, IBaseFilter>(std::move(items), IID_IEnumFilters);
  return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** out) {
  if (!name || !out) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  for (auto& f : filters_)
    if (f.second == name) {
      *out = f.first;
      // Counted while the lock is held, so a RemoveFilter on another thread cannot release the
      // filter in between.
      f.first->AddRef();
      return S_OK;
    }
  *out = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!out || !in) return E_POINTER;
  return out->Connect(in, mt);
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }

HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  return pin->Disconnect();
}

// ---- IGraphBuilder -------------------------------------------------------------------------

HRESULT FilterGraph::Connect(IPin* out, IPin* in) { return ConnectDirect(out, in, nullptr); }

HRESULT FilterGraph::Render(IPin* out) { return RenderPin(out); }

// Builds the chain from an output pin to a new renderer, through a decoder filter if the pin's
// reader names one. Whatever was added on the way is taken out again on failure.
HRESULT FilterGraph::RenderPin(IPin* out) {
  if (!out) return E_POINTER;
  PIN_DIRECTION dir;
  if (FAILED(out->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return E_INVALIDARG;
  ComPtr<IPin> peer;
  if (SUCCEEDED(out->ConnectedTo(peer.out()))) return VFW_E_ALREADY_CONNECTED;
  // The stream's type: the first the pin offers.
  ComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* mt = nullptr;
  // The enumerator allocates mt for the caller, so each way out from here must pass
  // DeleteMediaType.
  if (FAILED(out->EnumMediaTypes(types.out())) || types->Next(1, &mt, nullptr) != S_OK) return VFW_E_CANNOT_RENDER;
  bool video = mt->majortype == MEDIATYPE_Video, audio = mt->majortype == MEDIATYPE_Audio;
  if (!video && !audio) {
    DeleteMediaType(mt);
    return VFW_E_CANNOT_RENDER;
  }
  std::vector<IBaseFilter*> added;
  IPin* next = out;
  ComPtr<IPin> decoderOut;
  HRESULT hr = S_OK;
  // Pins of other filters than FileSource have no decoder name to offer and go straight to the
  // renderer.
  ComPtr<IBaseFilter> owner = pin_filter(out);
  // A file's reader names the decoder that stands behind each of its pins.
  if (auto* source = dynamic_cast<FileSource*>(owner.get())) {
    std::wstring name = source->DecoderFor(out);
    if (!name.empty()) {
      auto* decoder = new CodecFilter(*mt);
      added.push_back(decoder);
      hr = AddNew(decoder, name);
      if (SUCCEEDED(hr)) hr = ConnectDirect(out, decoder->PinAt(0), mt);
      next = decoder->PinAt(1);
    }
  }
  if (SUCCEEDED(hr)) {
    Filter* renderer = video ? static_cast<Filter*>(new VideoRenderer) : new AudioRenderer;
    added.push_back(renderer);
    hr = AddNew(renderer, video ? L"Video Renderer" : L"Audio Renderer");
    // Without a decoder, next is still the pin given and connects with its own type. Behind a
    // decoder no type is prescribed, and the decoder's output pin brings its own.
    if (SUCCEEDED(hr)) hr = ConnectDirect(next, renderer->PinAt(0), next == out ? mt : nullptr);
  }
  DeleteMediaType(mt);
  if (FAILED(hr)) {
    // RemoveFilter also disconnects the peer, so out is free to be rendered again. It looks the
    // pointer up in the list before using it, so a filter that never got in does no harm.
    for (IBaseFilter* f : added) RemoveFilter(f);
    return hr;
  }
  return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
  if (!file) return E_POINTER;
  std::string host;
  if (!*file || !pl_map_path(file, &host)) {
    media_log("media: RenderFile: no file %s", utf8(file).c_str());
    return VFW_E_NOT_FOUND;
  }
  ComPtr<FileSource> source;
  HRESULT hr = FileSource::Open(host, file, &source);
  if (FAILED(hr)) return hr;
  hr = AddFilter(source.get(), source->Desc().readerName.c_str());
  if (FAILED(hr)) return hr;
  size_t rendered = 0, pins = source->PinCount();
  // Each pin is tried on its own: if the video connects and the sound does not, one of two is
  // rendered and the file plays with VFW_S_PARTIAL_RENDER. Streams that Open turned down have no
  // pin and do not count.
  for (size_t i = 0; i < pins; i++)
    if (SUCCEEDED(RenderPin(source->PinAt(i)))) rendered++;
  if (rendered == 0) {
    // Otherwise the reader would stay in the graph with nothing behind it.
    RemoveFilter(source.get());
    media_log("media: RenderFile: nothing of %s could be rendered", utf8(file).c_str());
    return VFW_E_CANNOT_RENDER;
  }
  return rendered < pins ? VFW_S_PARTIAL_RENDER : S_OK;
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** out) {
  if (!file || !out) return E_POINTER;
  *out = nullptr;
  std::string host;
  if (!*file || !pl_map_path(file, &host)) return VFW_E_NOT_FOUND;
  ComPtr<FileSource> source;
  HRESULT hr = FileSource::Open(host, file, &source);
  if (FAILED(hr)) return hr;
  // Unlike RenderFile, this passes the success code on, so a caller learns of a changed name
  // through VFW_S_DUPLICATE_NAME.
  hr = AddFilter(source.get(), filterName && *filterName ? filterName : source->Desc().readerName.c_str());
  if (FAILED(hr)) return hr;
  *out = source.detach();
  return hr;
}

}  // namespace plm
