// Media events: the queue of what the graph's filters raise, the handle
// that is set while events wait, and the notify window's message.
#include "filter_graph.h"
#include "media_log.h"
#include "pl_kernel.h"
#include "pl_user.h"

namespace plm {

namespace {

// Events a program never takes stop being kept after this many (the oldest go).
constexpr size_t kMaxQueuedEvents = 1024;

}  // namespace

// Queues the event, sets the handle and copies the notify settings as one step under events_, then
// posts the message with the lock released. The message carries only the instance value, as its
// lParam, so the receiver fetches the event with GetEvent. The answer is S_OK even if an old event
// was dropped or the post failed.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  HWND wnd;
  UINT msg;
  LONG_PTR instance;
  {
    std::lock_guard<std::mutex> g(events_);
    if (queue_.size() >= kMaxQueuedEvents) {
      if (!queueFullLogged_) media_log("media: %zu graph events not taken; the oldest are dropped", queue_.size());
      queueFullLogged_ = true;
      queue_.pop_front();
    }
    queue_.push_back(Event{code, param1, param2});
    SetEvent(eventHandle_);
    // The flag silences only the message; the event is already queued and the handle set.
    wnd = notifyFlags_ & AM_MEDIAEVENT_NONOTIFY ? nullptr : notifyWnd_;
    msg = notifyMsg_;
    instance = notifyInstance_;
  }
  if (wnd && !PostMessage(wnd, msg, 0, instance)) {
    // The window has gone: events stay queued, no more messages are tried.
    media_log("media: the graph's notify window %p is gone", static_cast<void*>(wnd));
    std::lock_guard<std::mutex> g(events_);
    // Compared again because the lock was free during the post: a window set in the meantime must
    // stay.
    if (notifyWnd_ == wnd) notifyWnd_ = nullptr;
  }
  return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* handle) {
  if (!handle) return E_POINTER;
  *handle = reinterpret_cast<OAEVENT>(eventHandle_);
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  DWORD start = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(events_);
      if (!queue_.empty()) {
        Event e = queue_.front();
        queue_.pop_front();
        // Reset only when the last event is taken, and under the lock, so an event raised just now
        // cannot lose its signal.
        if (queue_.empty()) ResetEvent(eventHandle_);
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
      }
    }
    DWORD left = INFINITE;
    if (msTimeout >= 0) {
      DWORD spent = GetTickCount() - start;
      // A time-out of 0 ends here after one look at the queue.
      if (spent >= static_cast<DWORD>(msTimeout)) break;
      left = static_cast<DWORD>(msTimeout) - spent;
    }
    // Another thread may take the event first, so waking leads back to the queue with the time
    // that is left.
    if (WaitForSingleObject(eventHandle_, left) != WAIT_OBJECT_0) break;
  }
  *code = 0;
  *param1 = *param2 = 0;
  return E_ABORT;
}

// Events of other kinds met on the way are taken off the queue and discarded, so a later GetEvent
// does not see them.
HRESULT FilterGraph::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  DWORD start = GetTickCount();
  for (;;) {
    LONG left = -1;
    if (msTimeout >= 0) {
      DWORD spent = GetTickCount() - start;
      // Stops at 0 because GetEvent reads a negative time as no limit: 1200 ms spent of 1000 must
      // give 0, not -200.
      left = spent >= static_cast<DWORD>(msTimeout) ? 0 : msTimeout - static_cast<LONG>(spent);
    }
    LONG c;
    LONG_PTR p1, p2;
    if (FAILED(GetEvent(&c, &p1, &p2, left))) return E_ABORT;
    if (c == EC_COMPLETE || c == EC_ERRORABORT || c == EC_USERABORT) {
      *code = c;
      return S_OK;
    }
  }
}

HRESULT FilterGraph::CancelDefaultHandling(LONG) { return S_OK; }
HRESULT FilterGraph::RestoreDefaultHandling(LONG) { return S_OK; }

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  // Parameters of this graph's events are plain values: nothing to free.
  return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG msg, LONG_PTR instance) {
  std::lock_guard<std::mutex> g(events_);
  notifyWnd_ = reinterpret_cast<HWND>(hwnd);
  notifyMsg_ = static_cast<UINT>(msg);
  notifyInstance_ = instance;
  return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
  if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(events_);
  notifyFlags_ = flags;
  return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  std::lock_guard<std::mutex> g(events_);
  *flags = notifyFlags_;
  return S_OK;
}

}  // namespace plm
