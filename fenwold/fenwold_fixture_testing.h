// The fixture of the playback class's tests: a host window, a player, real
// files of the media graph's fixtures opened on the manual clock, and the
// subtitle area's pixels counted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenwold.h"
#include "fenwold_testing.h"
#include "pl_platform.h"

namespace fenwold_test {

inline const std::string kMedia = MEDIA_FIXTURES;
inline const std::string kOwn = FENWOLD_FIXTURES;

class Fenwold : public ::testing::Test {
 protected:
  void SetUp() override {
    pl_clock_set_manual(true);
    host = MakeHostWindow();
  }
  void TearDown() override {
    {
      ClockMover mover;  // closing a video sleeps
      player.CloseMedia();
    }
    DestroyWindow(host);
    pl_clock_set_manual(false);
    pl_clock_set_scale(1);
  }
  // Opens a fixture of the media graph as \SDMMC\<as>.
  HRESULT Open(const std::string& fixture, const std::string& as, int autoPlay = 0) {
    player.SetVideoWindow(host);
    std::wstring path = PlaceFile(kMedia + "/" + fixture, as);
    ClockMover mover;  // a video's open sleeps
    return player.OpenMedia(path.c_str(), autoPlay, 1);
  }
  LONGLONG GraphPosition() {
    LONGLONG p = -1;
    EXPECT_EQ(S_OK, player.GetIMediaSeeking()->GetCurrentPosition(&p));
    return p / 10000;
  }
  // Takes messages (moving the manual clock by stepMs between looks) until
  // msg arrives; every message taken is added to got.
  bool WaitFor(UINT msg, std::vector<Posted>* got, DWORD stepMs = 100) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      std::vector<Posted> now = TakeMessages(host, &player);
      got->insert(got->end(), now.begin(), now.end());
      if (Count(now, msg) > 0) return true;
      if (stepMs != 0 && pl_clock_is_manual()) pl_clock_advance(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  HWND host = nullptr;
  TFenwold player;
};

inline const COLORREF kKey = 0x090909;

struct AreaCount {
  int key = 0, white = 0, black = 0, other = 0;
};

inline AreaCount CountArea(HWND wnd, const RECT& r) {
  AreaCount n;
  HDC dc = GetDC(wnd);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      if (c == kKey)
        ++n.key;
      else if (c == 0xFFFFFF)
        ++n.white;
      else if (c == 0)
        ++n.black;
      else
        ++n.other;
    }
  ReleaseDC(wnd, dc);
  return n;
}

// Pixels of r in exactly colour c.
inline int CountColour(HWND wnd, const RECT& r, COLORREF c) {
  int n = 0;
  HDC dc = GetDC(wnd);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == c;
  ReleaseDC(wnd, dc);
  return n;
}

}  // namespace fenwold_test
