// Pins and the base filter: connection, naming, state and the way to the
// graph's event queue and renderers.
#include "media_filter.h"

#include "media_enum.h"
#include "pl_kernel.h"

namespace plm {

// n is the size of dst with the terminator included and must be at least 1, since n - 1 would wrap
// at 0. With n = 4, the name "Video" is stored as "Vid" and a closing zero.
void copy_name(WCHAR* dst, size_t n, const std::wstring& src) {
  size_t len = src.size() < n - 1 ? src.size() : n - 1;
  wmemcpy(dst, src.data(), len);
  dst[len] = 0;
}

// QueryPinInfo hands out its filter with a reference already counted, so the pointer is adopted
// rather than counted again. A null pin or a failed query gives an empty result.
ComPtr<IBaseFilter> pin_filter(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
  return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

namespace {

// IEnumMediaTypes over the one type a pin offers (or none).
class TypeEnum final : public SingleInterface<IEnumMediaTypes> {
 public:
  explicit TypeEnum(const AM_MEDIA_TYPE* mt) : SingleInterface(IID_IEnumMediaTypes) {
    // A copy that fails leaves has_ false, and the enumerator then behaves as an empty one.
    if (mt) has_ = SUCCEEDED(CopyMediaType(&type_, mt));
  }
  ~TypeEnum() {
    if (has_) FreeMediaType(type_);
  }
  // At most one type is ever handed out: a call for 3 at the start stores one, sets fetched to 1
  // and returns S_FALSE. The caller owns both the structure and the format block inside it.
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && has_ && pos_ == 0) {
      auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      if (!mt || FAILED(CopyMediaType(mt, &type_))) {
        CoTaskMemFree(mt);
        return E_OUTOFMEMORY;
      }
      out[n++] = mt;
      // Moved on only after the copy succeeded, so a call that ran out of memory can be repeated.
      pos_ = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (count == 0) return S_OK;
    bool had = has_ && pos_ == 0;
    pos_ = 1;
    // Skip(1) at the start is the one non-zero skip that succeeds; Skip(2) also ends up behind the
    // type but returns S_FALSE.
    return had && count == 1 ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    auto* e = new TypeEnum(has_ ? &type_ : nullptr);
    e->pos_ = pos_;
    *out = e;
    return S_OK;
  }

 private:
  AM_MEDIA_TYPE type_{};
  bool has_ = false;
  int pos_ = 0;
};

}  // namespace

// ---- Pin ------------------------------------------------------------------------------------

Pin::Pin(Filter* owner, const wchar_t* name, PIN_DIRECTION dir) : filter_(owner), name_(name), dir_(dir) {}

Pin::~Pin() {
  if (peer_) peer_->Release();
  if (hasType_) FreeMediaType(type_);
  FreeMediaType(connType_);
}

// The pin keeps its own deep copy. If the copy fails, the pin counts as having no type: it then
// offers nothing and accepts every major type.
void Pin::SetMediaType(const AM_MEDIA_TYPE& mt) {
  std::lock_guard<std::mutex> g(lock_);
  if (hasType_) FreeMediaType(type_);
  hasType_ = SUCCEEDED(CopyMediaType(&type_, &mt));
}

ComPtr<IPin> Pin::Peer() {
  std::lock_guard<std::mutex> g(lock_);
  return ComPtr<IPin>(peer_);
}

bool Pin::IsConnected() {
  std::lock_guard<std::mutex> g(lock_);
  return peer_ != nullptr;
}

HRESULT Pin::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) return hand_out(static_cast<IPin*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

// A pin has no count of its own: a reference to it keeps its whole filter alive. Two connected
// pins of this class therefore hold each other's filters, and neither filter can go away until the
// pins are disconnected.
ULONG Pin::AddRef() { return filter_->AddRef(); }
ULONG Pin::Release() { return filter_->Release(); }

HRESULT Pin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
  if (!receive) return E_POINTER;
  if (dir_ != PINDIR_OUTPUT) return E_UNEXPECTED;
  AM_MEDIA_TYPE offer{};
  {
    std::lock_guard<std::mutex> g(lock_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    // The caller's type goes before the pin's own; with neither there is nothing to propose.
    const AM_MEDIA_TYPE* src = mt ? mt : hasType_ ? &type_ : nullptr;
    if (!src) return VFW_E_CANNOT_RENDER;
    if (FAILED(CopyMediaType(&offer, src))) return E_OUTOFMEMORY;
  }
  // Called without lock_, because the receiving side may ask this pin questions while it decides,
  // and std::mutex cannot be locked twice by one thread.
  HRESULT hr = receive->ReceiveConnection(this, &offer);
  if (FAILED(hr)) {
    FreeMediaType(offer);
    return hr;
  }
  std::lock_guard<std::mutex> g(lock_);
  FreeMediaType(connType_);
  // The structure is moved, not copied: connType_ now owns the format block of offer, so offer
  // must not be freed on this path.
  connType_ = offer;
  peer_ = receive;
  peer_->AddRef();
  return S_OK;
}

HRESULT Pin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  if (dir_ != PINDIR_INPUT) return E_UNEXPECTED;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    // Only the major type is compared here; subtype and format are left to the filter's
    // OnReceiveConnection, which is called below without lock_.
    if (hasType_ && type_.majortype != mt->majortype) return E_INVALIDARG;
  }
  HRESULT hr = filter_->OnReceiveConnection(this, *mt);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> g(lock_);
  FreeMediaType(connType_);
  if (FAILED(CopyMediaType(&connType_, mt))) return E_OUTOFMEMORY;
  // Set last, so that a failed copy of the type leaves the pin unconnected.
  peer_ = connector;
  peer_->AddRef();
  return S_OK;
}

// Clears this side only; the other pin keeps its peer until it is disconnected as well. S_FALSE
// means there was no connection.
HRESULT Pin::Disconnect() {
  IPin* old;
  {
    std::lock_guard<std::mutex> g(lock_);
    old = peer_;
    peer_ = nullptr;
    FreeMediaType(connType_);
    connType_ = AM_MEDIA_TYPE{};
  }
  if (!old) return S_FALSE;
  // Released after the lock is dropped, since this may be the last reference to the other filter
  // and run its whole destructor.
  old->Release();
  return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  *pin = peer_;
  if (!peer_) return VFW_E_NOT_CONNECTED;
  peer_->AddRef();
  return S_OK;
}

// The caller receives its own copy and frees it with FreeMediaType; an unconnected pin gives a
// zeroed type along with the error.
HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  if (!peer_) {
    *mt = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &connType_);
}

HRESULT Pin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  // This reference belongs to the caller, who must release info->pFilter.
  filter_->AddRef();
  info->dir = dir_;
  copy_name(info->achName, MAX_PIN_NAME, name_);
  return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

// The id is the pin's name, which is what Filter::FindPin compares with. The caller frees the
// string with CoTaskMemFree.
HRESULT Pin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(wchar_t)));
  if (!*id) return E_OUTOFMEMORY;
  wmemcpy(*id, name_.c_str(), name_.size() + 1);
  return S_OK;
}

HRESULT Pin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  // S_FALSE also passes SUCCEEDED, so callers have to compare the answer with S_OK.
  return !hasType_ || type_.majortype == mt->majortype ? S_OK : S_FALSE;
}

// An input pin gives an empty enumeration even when it has a type. The enumerator copies the type,
// so a later SetMediaType does not change it.
HRESULT Pin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  *out = new TypeEnum(dir_ == PINDIR_OUTPUT && hasType_ ? &type_ : nullptr);
  return S_OK;
}

HRESULT Pin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// ---- Filter -----------------------------------------------------------------------------------

Filter::Filter(REFCLSID clsid) : clsid_(clsid) { reached_ = CreateEvent(nullptr, TRUE, TRUE, nullptr); }

Filter::~Filter() {
  // The pins are deleted directly because their AddRef and Release only forward to this filter's
  // count.
  for (Pin* p : pins_) delete p;
  CloseHandle(reached_);
}

HRESULT Filter::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter)
    return hand_out(static_cast<IBaseFilter*>(this), out);
  *out = nullptr;
  return QueryOther(iid, out);
}

ULONG Filter::AddRef() { return ++refs_; }

ULONG Filter::Release() {
  // The count is kept in a local because no member may be read after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT Filter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// stateChange_ covers the whole transition, so Stop, Pause and Run never overlap. lock_ is held
// only to write state_, which lets OnStop and other threads call State() meanwhile.
HRESULT Filter::Stop() {
  std::lock_guard<std::mutex> change(stateChange_);
  FILTER_STATE from = State();
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = State_Stopped;
  }
  HRESULT hr = OnStop(from);
  SetEvent(reached_);
  return hr;
}

HRESULT Filter::Pause() {
  std::lock_guard<std::mutex> change(stateChange_);
  FILTER_STATE from = State();
  // Reset before OnPause runs, so that a StateReached signalled during it is not wiped out.
  ResetEvent(reached_);
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = State_Paused;
  }
  HRESULT hr = OnPause(from);
  if (OnStateReached()) SetEvent(reached_);
  return hr;
}

HRESULT Filter::Run(REFERENCE_TIME start) {
  std::lock_guard<std::mutex> change(stateChange_);
  FILTER_STATE from = State();
  // Going from paused to running leaves the event as it is: a pause already completed stays
  // completed, and one still pending stays pending.
  if (from == State_Stopped) ResetEvent(reached_);
  {
    std::lock_guard<std::mutex> g(lock_);
    state_ = State_Running;
  }
  HRESULT hr = OnRun(from, start);
  if (OnStateReached()) SetEvent(reached_);
  return hr;
}

void Filter::StateReached() { SetEvent(reached_); }

void Filter::StateChanging() { ResetEvent(reached_); }

HRESULT Filter::GetState(DWORD msTimeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  if (*state == State_Stopped) return S_OK;
  if (OnStateReached()) return S_OK;
  // The condition is asked again after the wait, because the event alone does not prove that it
  // still holds. A timeout of 0 makes this a mere poll; the intermediate answer below is a success
  // code.
  if (WaitForSingleObject(reached_, msTimeout) == WAIT_OBJECT_0 && OnStateReached()) return S_OK;
  return VFW_S_STATE_INTERMEDIATE;
}

HRESULT Filter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}

// The filter owns the pin and deletes it in its destructor; the returned pointer is not counted.
// Growing pins_ moves only pointers, so earlier results stay valid.
Pin* Filter::AddPin(const wchar_t* name, PIN_DIRECTION dir) {
  std::lock_guard<std::mutex> g(lock_);
  pins_.push_back(new Pin(this, name, dir));
  return pins_.back();
}

Pin* Filter::PinAt(size_t i) {
  std::lock_guard<std::mutex> g(lock_);
  return i < pins_.size() ? pins_[i] : nullptr;
}

size_t Filter::PinCount() {
  std::lock_guard<std::mutex> g(lock_);
  return pins_.size();
}

FILTER_STATE Filter::State() {
  std::lock_guard<std::mutex> g(lock_);
  return state_;
}

std::wstring Filter::Name() {
  std::lock_guard<std::mutex> g(lock_);
  return name_;
}

// The enumerator works on a snapshot, so pins added later do not appear in it. It counts each
// item, which for these pins means references on this filter.
HRESULT Filter::EnumPins(IEnumPins** out) {
  if (!out) return E_POINTER;
  std::vector<IPin*> items;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (Pin* p : pins_) items.push_back(p);
  }
  *out = new Enumerator<IEnumPins, IPin>(std::move(items), IID_IEnumPins);
  return S_OK;
}

HRESULT Filter::FindPin(LPCWSTR id, IPin** out) {
  if (!id || !out) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  for (Pin* p : pins_)
    if (p->Name() == id) {
      *out = p;
      p->AddRef();
      return S_OK;
    }
  *out = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT Filter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::mutex> g(lock_);
  copy_name(info->achName, MAX_FILTER_NAME, name_);
  info->pGraph = graph_;
  // Counted for the caller, although graph_ itself is held uncounted.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT Filter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  // The graph's event sink is kept uncounted, as the graph itself: a
  // filter's thread never holds the last reference of its graph (which would
  // make it wait for itself when the graph stops its filters on release).
  IMediaEventSink* sink = nullptr;
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) sink->Release();
  // Waits for an event being passed on, so after leaving the graph no call into the old sink is
  // still running. notify_ is taken before lock_, as in NotifyEvent; the opposite order could
  // deadlock. A sink must not call JoinFilterGraph on this filter from inside Notify.
  std::lock_guard<std::mutex> notify(notify_);
  std::lock_guard<std::mutex> g(lock_);
  graph_ = graph;
  sink_ = sink;
  name_ = graph && name ? name : L"";
  return S_OK;
}

HRESULT Filter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  // Held while the event is passed on, so that leaving the graph waits for it.
  std::lock_guard<std::mutex> notify(notify_);
  IMediaEventSink* sink;
  {
    // lock_ is dropped before Notify, so the sink can still ask this filter for its name or state.
    std::lock_guard<std::mutex> g(lock_);
    sink = sink_;
  }
  if (!sink) return E_UNEXPECTED;
  return sink->Notify(code, param1, param2);
}

namespace {

// Follows connections downstream from an output pin until a filter answers iid.
ComPtr<IUnknown> find_downstream(IPin* out, REFIID iid, int depth) {
  // The starting pin has depth 0, so at most nine filters in a row are asked; this also ends the
  // search if the connections form a loop.
  if (!out || depth > 8) return {};
  ComPtr<IPin> peer;
  if (FAILED(out->ConnectedTo(peer.out()))) return {};
  ComPtr<IBaseFilter> f = pin_filter(peer.get());
  if (!f) return {};
  IUnknown* found = nullptr;
  if (SUCCEEDED(f->QueryInterface(iid, reinterpret_cast<void**>(&found)))) return ComPtr<IUnknown>::adopt(found);
  ComPtr<IEnumPins> pins;
  if (FAILED(f->EnumPins(pins.out()))) return {};
  IPin* p = nullptr;
  // Depth first in pin order: the first output branch with an answer wins. A null fetched is
  // allowed because only one pin is requested.
  while (pins->Next(1, &p, nullptr) == S_OK) {
    auto pin = ComPtr<IPin>::adopt(p);
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT)
      if (auto r = find_downstream(pin.get(), iid, depth + 1)) return r;
  }
  return {};
}

}  // namespace

ComPtr<IPlVideoSink> Filter::DownstreamVideoSink(Pin* out) {
  ComPtr<IUnknown> u = find_downstream(out, IID_IPlVideoSink, 0);
  // The pointer came from a query for exactly this interface, so the cast only restores its type.
  // detach and adopt pass the one reference along without changing the count.
  return ComPtr<IPlVideoSink>::adopt(static_cast<IPlVideoSink*>(u.detach()));
}

ComPtr<IPlAudioSink> Filter::DownstreamAudioSink(Pin* out) {
  ComPtr<IUnknown> u = find_downstream(out, IID_IPlAudioSink, 0);
  return ComPtr<IPlAudioSink>::adopt(static_cast<IPlAudioSink*>(u.detach()));
}

}  // namespace plm
