// Test helpers of the player: peers that record what the player sends to
// the other programs and starts, with fake navigation and call windows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "player.h"

struct PeerMessage {
  HWND to;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

class RecordingPeers : public PlayerPeers {
 public:
  // Stand-in handles of the other programs; null = the program is not running.
  HWND navigation = (HWND)(uintptr_t)0x7001;
  HWND call = (HWND)(uintptr_t)0x7002;
  HWND launcher = (HWND)(uintptr_t)0x7003;
  std::vector<PeerMessage> sent;
  std::vector<std::wstring> launches;
  std::vector<RECT> rects;
  std::vector<int> videoOff;
  int fronts = 0;

  HWND FindNavigation() override { return navigation; }
  HWND FindCallProgram() override { return call; }
  HWND FindLauncher() override { return launcher; }
  BOOL SendNotify(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
    if (!hwnd) return FALSE;
    sent.push_back({hwnd, msg, wp, lp});
    return TRUE;
  }
  void BringToFront(HWND) override { fronts++; }
  BOOL Launch(LPCWSTR path, LPCWSTR args) override {
    launches.push_back(std::wstring(path) + L" " + (args ? args : L""));
    return TRUE;
  }
  void SetVideoRect(const RECT& r) override { rects.push_back(r); }
  COLORREF GetKeyColor() override { return RGB(255, 0, 255); }
  void DisableVideo(int off) override { videoOff.push_back(off); }

  // What went to one window as {wParam, lParam} pairs.
  std::vector<std::pair<WPARAM, LPARAM>> To(HWND hwnd) const {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const PeerMessage& m : sent)
      if (m.to == hwnd) out.push_back({m.wp, m.lp});
    return out;
  }
};

// Runs this thread's messages until done() holds; false after `seconds`
// or, when quit is given, once WM_QUIT arrives (*quit := true).
inline bool PumpMessagesUntil(const std::function<bool()>& done, bool* quit = nullptr, int seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if ((quit && *quit) || std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    if (msg.message == WM_QUIT && quit) {
      *quit = true;
      return done();
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}
