// Media control: the graph's state, carried to every filter.
#include "filter_graph.h"
#include "pl_kernel.h"

namespace plm {

void FilterGraph::ChangeState(OAFilterState to) {
  std::vector<ComPtr<IBaseFilter>> filters = Filters();
  if (to == State_Stopped) {
    // Sources first, in the order added, so that nothing reaches a renderer
    // that has already taken its picture off the screen.
    for (auto& f : filters) f->Stop();
  } else {
    // Renderers first, so that they are ready when the first data arrives.
    if (to == State_Running && state_ == State_Stopped)
      for (auto it = filters.rbegin(); it != filters.rend(); ++it) (*it)->Pause();
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
      if (to == State_Paused)
        (*it)->Pause();
      else
        (*it)->Run(0);
    }
  }
  state_ = to;
}

HRESULT FilterGraph::Run() {
  std::lock_guard<std::mutex> g(control_);
  ChangeState(State_Running);
  return S_OK;
}

HRESULT FilterGraph::Pause() {
  std::lock_guard<std::mutex> g(control_);
  ChangeState(State_Paused);
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  std::lock_guard<std::mutex> g(control_);
  ChangeState(State_Stopped);
  return S_OK;
}

HRESULT FilterGraph::GetState(LONG msTimeout, OAFilterState* state) {
  if (!state) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(control_);
    *state = state_;
  }
  // Each filter is given what is left of the time-out (negative: no limit).
  DWORD start = GetTickCount();
  for (auto& f : Filters()) {
    DWORD left = INFINITE;
    if (msTimeout >= 0) {
      DWORD spent = GetTickCount() - start;
      left = spent >= static_cast<DWORD>(msTimeout) ? 0 : static_cast<DWORD>(msTimeout) - spent;
    }
    FILTER_STATE s;
    if (f->GetState(left, &s) == VFW_S_STATE_INTERMEDIATE) return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

HRESULT FilterGraph::RenderFile(BSTR file) { return RenderFile(file, nullptr); }

HRESULT FilterGraph::AddSourceFilter(BSTR, IDispatch** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT FilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  OAFilterState s;
  GetState(5000, &s);
  Stop();
  return hr;
}

}  // namespace plm
