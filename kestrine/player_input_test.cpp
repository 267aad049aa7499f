// The player's button table, press and release with the debounce, list
// pages, the hidden trace switch, and pixel probes of the normal view
// drawn with the terminal's skin pictures.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include <chrono>

#include "player.h"
#include "player_skin.h"
#include "player_testing.h"
#include "skin.h"

namespace {

using Pairs = std::vector<std::pair<WPARAM, LPARAM>>;

// Timers go to the player's handler; everything else is a plain window.
LRESULT CALLBACK TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The debounce flag is cleared by the player's own timer handling, so timer messages have to
  // reach it. Other messages stay away from the player, and the tests call its input functions
  // directly.
  if (m == WM_TIMER) return PlayerWndProc(h, m, w, l);
  return DefWindowProc(h, m, w, l);
}

class PlayerInput : public ::testing::Test {
 protected:
  RecordingPeers peers;
  HWND hwnd = nullptr;

  void SetUp() override {
    pl_clock_set_manual(false);
    pl_clock_set_scale(50);
    ResetPlayerState();
    SetPlayerPeers(&peers);
    WNDCLASS wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = L"PlayerInputWindow";
    RegisterClass(&wc);
    hwnd = CreateWindow(L"PlayerInputWindow", L"player", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // The window is not made by CreatePlayerWindow, so the handle and the key colour are set by
    // hand.
    g_player.hwnd = hwnd;
    g_player.keyColor = RGB(255, 0, 255);
  }
  void TearDown() override {
    FreeSkins();
    DestroyWindow(hwnd);
    // The peers object dies with the fixture, so the player must not keep a pointer to it.
    SetPlayerPeers(nullptr);
    ResetPlayerState();
  }
  void Tap(int x, int y) {
    // A tap presses and releases at one point, so both hit the same row and count as a click,
    // unless the debounce of an earlier tap still holds.
    OnPlayerLButtonDown(hwnd, x, y);
    OnPlayerLButtonUp(hwnd, x, y);
  }
  // Runs this thread's messages until the debounce has ended.
  bool WaitDebounceEnd() {
    // The flag falls in a timer message, so waiting means running the message loop; a plain sleep
    // would never see it clear.
    return PumpMessagesUntil([] { return g_player.debounce == 0; }, nullptr, 10);
  }
  void AddChannels(int n) {
    // The keys run from 0 without gaps, as the list drawing expects. The items have no row picture
    // until something renders them.
    for (int i = 0; i < n; i++) g_player.channels[i].name = L"CH " + std::to_wstring(i);
  }
};

TEST(PlayerSkinTable, HitTestTakesTheFirstRowWithHalfOpenEdges) {
  // Pairs of probes sit on both sides of an edge: x 82 still hits the exit button and 83 does not.
  // The first list row begins at 57 + 61 = 118 and is 36 high, so 153 hits it, 154 falls into the
  // gap and 156 is the next row.
  const struct {
    int x, y;
    int32_t row;
  } cases[] = {
      {10, 8, SKIN_ROW_EXIT},
      {82, 49, SKIN_ROW_EXIT},
      {83, 8, SKIN_ROW_NONE},
      {0, 57, SKIN_ROW_VIDEO},
      {513, 398, SKIN_ROW_VIDEO},
      {514, 200, SKIN_ROW_NONE},
      {524, 118, 3},
      {788, 153, 3},
      {524, 154, SKIN_ROW_NONE},
      {524, 156, 4},
      {524, 308, 8},
      {522, 346, SKIN_ROW_PAGE_DOWN},
      {40, 440, SKIN_ROW_NEXT},
      {350, 420, SKIN_ROW_MUTE},
      {700, 470, SKIN_ROW_PIP},
      {250, 25, 20},
      {112, 14, 21},
      {200, 30, 22},
      {5, 5, SKIN_ROW_NONE},
      {-1, -1, SKIN_ROW_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(HitTestSkinButton(c.x, c.y), c.row) << c.x << "," << c.y;
}

TEST_F(PlayerInput, VolumeButtonsAskTheLauncherAndTheDebounceDropsQuickTaps) {
  Tap(470, 440);  // volume up
  EXPECT_EQ(g_player.volume, 600);
  Tap(470, 440);  // within 300 ms of the handled release: dropped
  EXPECT_EQ(g_player.volume, 600);
  ASSERT_TRUE(WaitDebounceEnd());
  Tap(300, 440);  // volume down
  ASSERT_TRUE(WaitDebounceEnd());
  Tap(380, 440);  // mute
  // The dropped tap sent nothing. The mute sends 0, yet the volume stays at 500, because a mute
  // clears just a stored volume of 100.
  EXPECT_EQ(peers.To(peers.launcher), (Pairs{{3405, 6}, {3405, 5}, {3405, 0}}));
  EXPECT_EQ(g_player.mute, 1);
  EXPECT_EQ(g_player.volume, 500);

  // A release away from the pressed row is no click.
  ASSERT_TRUE(WaitDebounceEnd());
  OnPlayerLButtonDown(hwnd, 470, 440);
  // The release lands on the volume down button, but neither button acts: a click needs both ends
  // on the same row.
  OnPlayerLButtonUp(hwnd, 300, 440);
  EXPECT_EQ(g_player.volume, 500);
  EXPECT_EQ(g_player.pressedRow, SKIN_ROW_NONE);
}

TEST_F(PlayerInput, VolumeEdgesAndScanLockIgnorePresses) {
  g_player.volume = 1000;
  // The press is refused before pressedRow is set, so a following release would find nothing to
  // do.
  OnPlayerLButtonDown(hwnd, 470, 440);
  EXPECT_EQ(g_player.pressedRow, SKIN_ROW_NONE);
  g_player.volume = 0;
  OnPlayerLButtonDown(hwnd, 300, 440);
  EXPECT_EQ(g_player.pressedRow, SKIN_ROW_NONE);
  AddChannels(3);
  // The list has three channels here, so it is the scan alone that blocks the next button.
  g_player.scanState = 1;
  OnPlayerLButtonDown(hwnd, 40, 440);  // next channel while scanning
  EXPECT_EQ(g_player.pressedRow, SKIN_ROW_NONE);
  OnPlayerLButtonDown(hwnd, 380, 440);  // mute still works
  EXPECT_EQ(g_player.pressedRow, SKIN_ROW_MUTE);
}

TEST_F(PlayerInput, ListPagesWrapAroundAndFollowTheCurrentRow) {
  // Some cases traced: 13 items at top 12 paging down wrap to 0; 12 items paging up from 0 land on
  // 6, the last full page; top 12 with current 5 goes back two pages to 0.
  const struct {
    int count, top, current, reason, expected;
  } cases[] = {
      {6, 0, 5, 10, 0},  // fewer than 7 items: no pages
      {13, 0, 0, 9, 6},    {13, 6, 0, 9, 12},  {13, 12, 0, 9, 0},  {12, 6, 0, 9, 0},
      {13, 0, 0, 2, 12},   {12, 0, 0, 2, 6},   {13, 6, 0, 2, 0},   {13, 0, 7, 10, 6},
      {13, 0, 12, 10, 12}, {13, 12, 0, 11, 0}, {13, 12, 5, 11, 0}, {13, 6, 6, 10, 6},
  };
  for (const auto& c : cases) {
    // Empties the list between cases; the 13 channels of one case would otherwise still be there
    // for a case with 12.
    ResetPlayerState();
    AddChannels(c.count);
    g_player.listTop = c.top;
    g_player.current = c.current;
    UpdateListPage(c.reason);
    EXPECT_EQ(g_player.listTop, c.expected) << c.count << " " << c.top << " " << c.current << " " << c.reason;
  }
}

TEST_F(PlayerInput, NextAndPreviousWrapAroundTheList) {
  AddChannels(3);
  g_player.current = 2;
  // Next from the last of three: 2 + 1 reaches the count, so current becomes 0. The previous tap
  // below then goes from 0 to 3 - 1 = 2.
  Tap(40, 440);
  EXPECT_EQ(g_player.current, 0);
  ASSERT_TRUE(WaitDebounceEnd());
  Tap(200, 440);
  EXPECT_EQ(g_player.current, 2);
}

TEST(PlayerTraceSwitch, OnlyRows21Then22Then20InOneGroupTurnItOn) {
  // The fourth case holds the right sequence across the border of two groups and fails. The fifth
  // fills a whole group with 20s first, so the sequence fits the second group and counts.
  const struct {
    std::vector<int32_t> rows;
    int32_t on;
  } cases[] = {
      {{21, 22, 20}, 1}, {{22, 21, 20}, 0}, {{21, 20, 22}, 0}, {{20, 21, 22, 20}, 0}, {{20, 20, 20, 21, 22, 20}, 1},
  };
  for (const auto& c : cases) {
    // Clears the click count as well as the switch; a case of four clicks would otherwise leave
    // one over and shift the groups of the next.
    ResetPlayerState();
    for (int32_t row : c.rows) TrackHiddenGesture(row);
    EXPECT_EQ(g_player.traceOn, c.on);
  }
}

TEST_F(PlayerInput, NormalViewShowsKeyColourStatusPictureAndProgress) {
  // CreateDirectory makes one level at a time, so each parent is created first.
  CreateDirectory(L"\\Residentflash", nullptr);
  CreateDirectory(L"\\Residentflash\\Programs", nullptr);
  CreateDirectory(L"\\Residentflash\\Programs\\Images", nullptr);
  CreateDirectory(L"\\Residentflash\\Programs\\Images\\dmb", nullptr);
  std::string err;
  ASSERT_TRUE(term::skin_write_player(L"\\Residentflash\\Programs\\Images", &err)) << err;
  LoadSkins();
  CreateFonts();
  HDC wdc = GetDC(hwnd);
  HDC dc = CreateCompatibleDC(wdc);
  // Compatible with the window's context, since a bitmap made from the new memory context would be
  // monochrome and the colour probes would fail.
  HBITMAP canvas = CreateCompatibleBitmap(wdc, 800, 480);
  HGDIOBJ old = SelectObject(dc, canvas);

  g_player.covered = 0;
  g_player.volume = 500;
  OnPlayerPaint(hwnd, dc);
  EXPECT_EQ(GetPixel(dc, 250, 200), RGB(255, 0, 255));   // the picture shows through
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0x10, 0x18, 0x20));  // the background around it
  // The volume number's box holds the number (orange) on the button and
  // none of the button's white "VOL" label, which shows above it.
  auto whiteIn = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; y++)
      for (int x = left; x < right; x++) {
        COLORREF c = GetPixel(dc, x, y);
        // All three channels must be bright, so the orange number (247, 173, 0) is not counted as
        // white and a leftover label would be.
        n += GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200;
      }
    return n;
  };
  int orange = 0;
  for (int y = 430; y < 460; y++)
    for (int x = 380; x < 410; x++) orange += GetPixel(dc, x, y) == RGB(247, 173, 0);
  EXPECT_GT(orange, 10);
  EXPECT_EQ(whiteIn(380, 430, 410, 460), 0);
  EXPECT_GT(whiteIn(346, 406, 426, 430), 10);

  g_player.covered = 1;
  g_player.statusPicture = STATUS_RECEIVING;
  // The progress box needs a running scan and a total above zero; 5 of 10 shows 50%.
  g_player.scanState = 1;
  g_player.progressTotal = 10;
  g_player.progressDone = 5;
  OnPlayerPaint(hwnd, dc);
  EXPECT_EQ(GetPixel(dc, 40, 100), RGB(0x30, 0x30, 0x30));  // status picture
  // The box starts at (220, 337), so this point is just inside and the next probe is one pixel to
  // its left, still on the status picture.
  EXPECT_EQ(GetPixel(dc, 221, 338), RGB(0, 0, 0));          // progress box
  EXPECT_EQ(GetPixel(dc, 219, 338), RGB(0x30, 0x30, 0x30));

  // The full view puts the status picture in the middle of a black screen.
  g_player.viewMode = VIEW_SIZE_FULL;
  // No view change runs here, so the video area of the full view is set by hand.
  g_player.videoRect = RECT{0, 0, 800, 480};
  OnPlayerPaint(hwnd, dc);
  // The picture begins at x = 143, so 100 lies on the black border and 160 within the picture. The
  // last probe is just inside the progress box, which starts at (363, 349) in this view.
  EXPECT_EQ(GetPixel(dc, 100, 100), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 160, 100), RGB(0x30, 0x30, 0x30));
  EXPECT_EQ(GetPixel(dc, 364, 350), RGB(0, 0, 0));

  // The canvas must leave the context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
  ReleaseDC(hwnd, wdc);
}

}  // namespace
