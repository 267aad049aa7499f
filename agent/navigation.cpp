/*
 * Turns route requests into WM_COPYDATA records for the navigation window found at that moment,
 * and drops them when there is none. A replay copies its points, and a worker thread then sends a
 * clear and the searches through the same calls that direct requests use. An atomic flag keeps a
 * second replay from overwriting the copy while it is being read, and the thread is joined before
 * its handle is replaced or the object goes away.
 */
#include "navigation.h"

#include "agent_log.h"
#include "shared/messages.h"
#include "shared/window_names.h"

HWND PlatformNavigationLink::FindVemo() { return FindWindow(nullptr, names::kVemo); }
HWND PlatformNavigationLink::FindZorkel() { return FindWindow(names::kNaviClass, names::kNaviTitle); }

void PlatformNavigationLink::SendCopyData(HWND to, WPARAM wParam, ULONG_PTR dwData, const void* data, DWORD size) {
  COPYDATASTRUCT cds = {dwData, size, const_cast<void*>(data)};
  SendNotifyMessage(to, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds));
}

void PlatformNavigationLink::SendNotify(HWND to, UINT msg, WPARAM wParam, LPARAM lParam) {
  SendNotifyMessage(to, msg, wParam, lParam);
}

Navigation::~Navigation() {
  if (replayThread_) {
    // The thread uses this object and link_, so it must end first. With four points the wait can
    // last about five seconds: one after the clear and one per point.
    WaitForSingleObject(replayThread_, INFINITE);
    CloseHandle(replayThread_);
  }
}

void Navigation::UserRouteSearch(int32_t first, int32_t second, int32_t flag) {
  AgentLog("UserRouteSearch %d %d", first, second);
  // The third value stays 0; flag travels only as the choice of dwData.
  const int32_t record[3] = {first, second, 0};
  HWND nav = link_->FindVemo();
  if (nav) link_->SendCopyData(nav, 0, flag ? kNavUserRoute : kNavUserRouteNoFlag, record, sizeof record);
}

void Navigation::UserRouteCancel() {
  HWND nav = link_->FindVemo();
  if (nav) link_->SendCopyData(nav, 0, kNavRouteClear, nullptr, 0);
}

bool Navigation::StartRouteReplay(uint32_t count, const RoutePoint* points, HANDLE doneEvent) {
  // Tests and sets in one step. Past this point the replay fields belong to this call.
  if (replaying_.exchange(true)) {
    AgentLog("[E] Route replay already running");
    return false;
  }
  if (replayThread_) {  // the previous replay has ended; its done event may not have been seen yet
    WaitForSingleObject(replayThread_, INFINITE);
    CloseHandle(replayThread_);
    replayThread_ = nullptr;
  }
  count_ = count < kMaxReplayPoints ? count : kMaxReplayPoints;
  for (uint32_t i = 0; i < count_; ++i) points_[i] = points[i];
  doneEvent_ = doneEvent;
  replayThread_ = CreateThread(nullptr, 0, ReplayThreadProc, this, 0, nullptr);
  if (!replayThread_) {
    AgentLog("[E] Fail to CreateThread(RouteReplay) %lu", static_cast<unsigned long>(GetLastError()));
    // Without this, every later request would be refused as already running.
    replaying_ = false;
    return false;
  }
  return true;
}

DWORD WINAPI Navigation::ReplayThreadProc(LPVOID self) {
  static_cast<Navigation*>(self)->RouteReplay();
  return 0;
}

void Navigation::RouteReplay() {
  UserRouteCancel();
  link_->Sleep(1000);
  for (uint32_t i = 0; i < count_; ++i) {
    UserRouteSearch(points_[i].first, points_[i].second, points_[i].flag);
    link_->Sleep(1000);
  }
  // Cleared before the signal, so whoever wakes on the event can start the next replay at once.
  // That start joins this thread before it replaces doneEvent_.
  replaying_ = false;
  if (doneEvent_) SetEvent(doneEvent_);
}

void Navigation::CloseNavigation(HWND agentWindow) {
  static const int32_t zero = 0;
  if (HWND vemo = link_->FindVemo()) {
    AgentLog("Agent => Close Vemo");
    link_->SendCopyData(vemo, reinterpret_cast<WPARAM>(agentWindow), kNavClose, &zero, sizeof zero);
    // The send does not wait for the receiver, so this pause gives the program time to close.
    link_->Sleep(3000);
  } else if (HWND zorkel = link_->FindZorkel()) {
    AgentLog("Agent => Close Zorkel");
    link_->SendNotify(zorkel, msg::kAppNotify, kNaviCloseCode, 0);
    link_->Sleep(3000);
  }
}
