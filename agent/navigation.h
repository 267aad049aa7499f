// Requests to the navigation program (window "Vemo"): route search, route
// clear, a timed replay of up to four route points, and the close request of
// the power-down. Records go as WM_COPYDATA with the non-waiting send.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "shared/records.h"

inline constexpr ULONG_PTR kNavUserRoute = 0x430;        // point with a non-zero flag
inline constexpr ULONG_PTR kNavUserRouteNoFlag = 0x437;  // point with flag 0
inline constexpr ULONG_PTR kNavRouteClear = 0x424;
inline constexpr ULONG_PTR kNavClose = 0x40B;
inline constexpr WPARAM kNaviCloseCode = 501;  // WM_APP_NOTIFY to "Zorkel"

// The windows and sends the requests use (the platform's, or a fake).
class NavigationLink {
 public:
  virtual ~NavigationLink() = default;
  virtual HWND FindVemo() = 0;
  virtual HWND FindZorkel() = 0;  // class "Plovan_ipc", title "Zorkel"
  // WM_COPYDATA by the non-waiting send; the bytes are copied at the call.
  virtual void SendCopyData(HWND to, WPARAM wParam, ULONG_PTR dwData, const void* data, DWORD size) = 0;
  virtual void SendNotify(HWND to, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual void Sleep(DWORD ms) = 0;
};

// FindWindow and SendNotifyMessage of the platform.
class PlatformNavigationLink : public NavigationLink {
 public:
  HWND FindVemo() override;
  HWND FindZorkel() override;
  void SendCopyData(HWND to, WPARAM wParam, ULONG_PTR dwData, const void* data, DWORD size) override;
  void SendNotify(HWND to, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Sleep(DWORD ms) override { ::Sleep(ms); }
};

class Navigation {
 public:
  static constexpr uint32_t kMaxReplayPoints = 4;

  explicit Navigation(NavigationLink* link) : link_(link) {}
  ~Navigation();

  void UserRouteSearch(int32_t first, int32_t second, int32_t flag);
  void UserRouteCancel();

  // Copies up to four points (a larger count is cut to four) and starts the
  // replay thread, which sets doneEvent when it ends. A request while a
  // replay runs is refused: returns false. Window thread only: the ended
  // thread's handle is closed here at the next replay or at destruction.
  bool StartRouteReplay(uint32_t count, const RoutePoint* points, HANDLE doneEvent);
  bool ReplayRunning() const { return replaying_.load(); }
  // The replay itself (tests call it in place).
  void RouteReplay();

  // The close request of the power-down (its own thread in the program).
  void CloseNavigation(HWND agentWindow);

 private:
  static DWORD WINAPI ReplayThreadProc(LPVOID self);

  NavigationLink* link_;
  std::atomic<bool> replaying_{false};
  HANDLE replayThread_ = nullptr;
  HANDLE doneEvent_ = nullptr;
  uint32_t count_ = 0;
  RoutePoint points_[kMaxReplayPoints] = {};
};
