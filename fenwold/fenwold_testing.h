// Helpers of the playback class's tests: a host window as an outside
// player has, the messages the library posts to it, real media files on the
// device, and a clock that moves while the library sleeps.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fenwold.h"
#include "pl_platform.h"

namespace fenwold_test {

// A top-level window of the screen's size, like a player's.
inline HWND MakeHostWindow() {
  static ATOM cls = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"FenwoldTestHost";
    return RegisterClass(&wc);
  }();
  EXPECT_NE(0, cls);
  HWND wnd = CreateWindowEx(0, L"FenwoldTestHost", L"player", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr,
                            nullptr, nullptr);
  EXPECT_NE(nullptr, wnd);
  return wnd;
}

struct Posted {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Takes the library's messages waiting for wnd (the window's own messages
// are dispatched, so that the position timer runs). 1037 is answered with
// OnGraphNotify when player is given, as a host does.
inline std::vector<Posted> TakeMessages(HWND wnd, TFenwold* player = nullptr) {
  std::vector<Posted> got;
  MSG m{};
  for (int taken = 0; taken < 1000 && PeekMessage(&m, wnd, 0, 0, PM_REMOVE); ++taken) {
    if (m.message < WM_USER) {  // the timer, painting: as a window's loop does
      DispatchMessage(&m);
      continue;
    }
    got.push_back({m.message, m.wParam, m.lParam});
    if (m.message == WM_PLAYER_GRAPHNOTIFY && player != nullptr) player->OnGraphNotify();
  }
  return got;
}

inline int Count(const std::vector<Posted>& got, UINT msg) {
  int n = 0;
  for (const Posted& p : got) n += p.msg == msg;
  return n;
}

// Writes bytes at \SDMMC\<as> (folders made) and returns that CE path.
inline std::wstring PlaceText(const std::string& as, const std::string& bytes) {
  std::wstring ce = L"\\SDMMC\\" + std::wstring(as.begin(), as.end());
  std::string host;
  EXPECT_TRUE(pl_map_path(ce.c_str(), &host));
  std::string dir = host.substr(0, host.find_last_of('/'));
  EXPECT_EQ(0, system(("mkdir -p '" + dir + "'").c_str()));
  std::ofstream(host, std::ios::binary) << bytes;
  return ce;
}

// Copies a host file (a fixture) to \SDMMC\<as> and returns that CE path.
inline std::wstring PlaceFile(const std::string& hostPath, const std::string& as) {
  std::ifstream in(hostPath, std::ios::binary);
  EXPECT_TRUE(in.good()) << hostPath;
  return PlaceText(as, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// While alive, moves the manual clock on by stepMs every host millisecond,
// so that the library's fixed sleeps end.
class ClockMover {
 public:
  explicit ClockMover(DWORD stepMs = 10)
      : m_thread([this, stepMs] {
          while (!m_stop) {
            pl_clock_advance(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ClockMover() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace fenwold_test
