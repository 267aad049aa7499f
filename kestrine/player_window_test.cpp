// The player's command line, view modes with their notifications, the
// commands of the other programs and the restart counter.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include "player.h"
#include "player_testing.h"

namespace {

using Pairs = std::vector<std::pair<WPARAM, LPARAM>>;

// Gives each test a fresh player state, recording peers and a plain window. The window uses
// DefWindowProc, so none of the player's creation, painting or timer handling runs, and the tests
// call the command handlers directly.
class PlayerCommands : public ::testing::Test {
 protected:
  RecordingPeers peers;
  HWND hwnd = nullptr;

  void SetUp() override {
    ResetPlayerState();
    // From here on the handlers' messages, launches and video calls land in the recorder instead
    // of reaching other programs.
    SetPlayerPeers(&peers);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"PlayerTestWindow";
    // The result is ignored because the class remains registered from the first test on.
    RegisterClass(&wc);
    hwnd = CreateWindow(L"PlayerTestWindow", L"player", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    g_player.hwnd = hwnd;
  }
  void TearDown() override {
    DestroyWindow(hwnd);
    // The recorder is a member of the fixture and dies with it, so the default peers must be back
    // before then.
    SetPlayerPeers(nullptr);
    ResetPlayerState();
  }
  // Indexing creates the entry if the position is new. Only the name is set, which is what the MBC
  // check looks at.
  void AddChannel(int position, const wchar_t* name) { g_player.channels[position].name = name; }
};

TEST(PlayerArguments, WholeTextChoosesTheViewMode) {
  struct Case {
    const wchar_t* text;
    int32_t mode;
    int32_t lock;
  } cases[] = {
      {L"ICON", VIEW_SIZE_ICON, 0},     {L"NORMAL", VIEW_SIZE_NORMAL, 0},  {L"FULL", VIEW_SIZE_FULL, 0},
      {L"TPEG", VIEW_SIZE_TPEG, 0},     {L"TPEG Only", VIEW_SIZE_TPEG, 1}, {L"tpeg", VIEW_SIZE_NORMAL, 0},
      {L"Normal", VIEW_SIZE_NORMAL, 0}, {L"", VIEW_SIZE_NORMAL, 0},        {L"FULL ", VIEW_SIZE_NORMAL, 0},
      {nullptr, VIEW_SIZE_NORMAL, 0},
  };
  for (const Case& c : cases) {
    // Needed for each case because the parser never clears the lock: the 1 from "TPEG Only" would
    // otherwise still be there for "tpeg".
    ResetPlayerState();
    EXPECT_EQ(ParseViewModeArgument(c.text), c.mode) << (c.text ? c.text : L"(null)");
    EXPECT_EQ(g_player.tpegOnlyLock, c.lock);
  }
}

// The cases run in sequence on one state, so each starts from the view before it, and their order
// decides the video calls expected at the end. Rectangles are given as edges, not sizes: the icon
// ends at 295 + 74 = 369, the normal video at 57 + 342 = 399.
TEST_F(PlayerCommands, EachViewChangeMovesTheWindowAndTellsBothPrograms) {
  struct Case {
    int32_t mode;
    RECT window;
    RECT video;
    Pairs navigation;
    LPARAM callView;
  } cases[] = {
      {VIEW_SIZE_FULL, {0, 0, 800, 480}, {0, 0, 800, 480}, {{711, 4}, {503, 0}}, 3},
      {VIEW_SIZE_PIP, {480, 0, 800, 240}, {480, 0, 800, 240}, {{711, 1}, {504, 0}}, 1},
      {VIEW_SIZE_ICON, {295, 0, 369, 74}, {480, 0, 800, 240}, {{711, 5}, {504, 0}}, 4},
      {VIEW_SIZE_NORMAL, {0, 0, 800, 480}, {0, 57, 514, 399}, {{711, 4}, {503, 0}}, 2},
  };
  for (const Case& c : cases) {
    // Only the messages are cleared per case. The rectangles pile up, hence the look at the last
    // one, and the video and foreground records cover the whole run.
    peers.sent.clear();
    UpdateViewSize(hwnd, c.mode, 1);
    EXPECT_EQ(g_player.viewMode, c.mode);
    RECT w;
    GetWindowRect(hwnd, &w);
    // RECT has no equality operator, so the edges are compared as vectors.
    EXPECT_EQ(std::vector<LONG>({w.left, w.top, w.right, w.bottom}),
              std::vector<LONG>({c.window.left, c.window.top, c.window.right, c.window.bottom}))
        << c.mode;
    ASSERT_FALSE(peers.rects.empty());
    const RECT& v = peers.rects.back();
    EXPECT_EQ(std::vector<LONG>({v.left, v.top, v.right, v.bottom}),
              std::vector<LONG>({c.video.left, c.video.top, c.video.right, c.video.bottom}))
        << c.mode;
    EXPECT_EQ(peers.To(peers.navigation), c.navigation) << c.mode;
    EXPECT_EQ(peers.To(peers.call), (Pairs{{52, c.callView}})) << c.mode;
  }
  // The icon switched the video off; leaving it switched it on again.
  EXPECT_EQ(peers.videoOff, (std::vector<int>{1, 0}));
  EXPECT_EQ(peers.fronts, 1);  // the navigation window came up over the small picture
}

TEST_F(PlayerCommands, TheTrafficViewAfterTheIconTurnsTheVideoBackOn) {
  // Icon (video off), traffic view, then picture-in-picture: the small
  // picture has its video.
  AddChannel(0, L"KBS");
  g_player.scanState = 1;  // keeps the library out of this test
  UpdateViewSize(hwnd, VIEW_SIZE_ICON, 1);
  // Leaves the icon, so the video is switched on here. By the next command the view is already
  // TPEG, and no second 0 is recorded.
  EnterTpegOnlyMode(hwnd, 0);
  OnZorkelSend(hwnd, 301, 0);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_PIP);
  EXPECT_EQ(peers.videoOff, (std::vector<int>{1, 0}));
}

TEST_F(PlayerCommands, WithoutNavigationOnlyTheCallProgramHears) {
  peers.navigation = nullptr;
  UpdateViewSize(hwnd, VIEW_SIZE_PIP, 1);
  EXPECT_EQ(peers.sent.size(), 1u);
  EXPECT_EQ(peers.To(peers.call), (Pairs{{52, 1}}));
  // This shows that the view change stops early without a navigation window: the recorder counts
  // every BringToFront call, even one with a null window.
  EXPECT_EQ(peers.fronts, 0);
}

TEST_F(PlayerCommands, TpegOnlyLockRefusesViewsAndCallCommandsUntilCleared) {
  EXPECT_EQ(ParseViewModeArgument(L"TPEG Only"), VIEW_SIZE_TPEG);
  // The parser sets the lock but only returns the mode, so the view is stored by hand as
  // PlayerMain does.
  g_player.viewMode = VIEW_SIZE_TPEG;
  AddChannel(0, L"KBS");
  g_player.scanState = 1;  // keeps the library out of this test
  for (int code : {1, 2, 3, 4}) OnCallAppSend(hwnd, code, 0);
  OnZorkelSend(hwnd, 301, 0);
  UpdateViewSize(hwnd, VIEW_SIZE_FULL, 1);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_TPEG);
  EXPECT_TRUE(peers.sent.empty());

  // Passing 0 replaces the lock, and the same call sends the leaving notices to both programs.
  EnterTpegOnlyMode(hwnd, 0);
  EXPECT_EQ(g_player.tpegOnlyLock, 0);
  EXPECT_EQ(peers.To(peers.call), (Pairs{{52, 5}}));
  EXPECT_EQ(peers.To(peers.navigation), (Pairs{{711, 0}, {502, 0}}));
  // A running scan takes precedence: although a channel exists, the status is searching, not
  // receiving.
  EXPECT_EQ(g_player.statusPicture, STATUS_SEARCHING);
  OnCallAppSend(hwnd, 3, 0);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_FULL);
}

// Known codes with an unfitting value and an unknown code must leave the view and the peers alone.
// Code 107 is refused with 0 but accepted with 1, so the value counts as well as the code.
TEST_F(PlayerCommands, CommandsThatDoNotFitChangeNothing) {
  OnZorkelSend(hwnd, 106, 1);
  OnZorkelSend(hwnd, 107, 0);
  OnZorkelSend(hwnd, 305, 2);
  OnZorkelSend(hwnd, 999, 0);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_NORMAL);
  EXPECT_TRUE(peers.sent.empty());
  OnZorkelSend(hwnd, 107, 1);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_ICON);
  // In the TPEG view only 103, 203, 209, 301 and 401 count.
  g_player.viewMode = VIEW_SIZE_TPEG;
  OnZorkelSend(hwnd, 302, 0);
  OnZorkelSend(hwnd, 305, 0);
  EXPECT_EQ(g_player.viewMode, VIEW_SIZE_TPEG);
}

// Several codes may share a region: 11 and 41 both give 1, while 50, 12 and 0 all give 8.
TEST_F(PlayerCommands, NavigationRegionCodesMapToScanRegions) {
  const std::pair<int, int32_t> cases[] = {{11, 1}, {41, 1}, {42, 2}, {44, 3}, {45, 4}, {29, 5},
                                           {27, 6}, {31, 7}, {50, 8}, {12, 8}, {0, 8}};
  for (auto [code, region] : cases) {
    OnZorkelSend(hwnd, NAVI_REGION, code);
    EXPECT_EQ(g_player.region, region) << code;
  }
}

// A level above 0 is limited to 10 and multiplied by 100, so 15 gives 1000. The limit must come
// before the multiplication, or 0x7FFFFFFF would overflow. Zero or less mutes and keeps the
// volume, so 300 stays 300, except that 100 becomes 0, just as ReadSystemVolume returns 0 for a
// muted level 1.
TEST_F(PlayerCommands, VolumeLevelsAreClampedAndMuteKeepsTheLevel) {
  struct Case {
    int32_t before;
    LPARAM level;
    int32_t volume;
    int32_t mute;
  } cases[] = {
      {500, 7, 700, 0},   {300, 0, 300, 1},  {100, 0, 0, 1},
      {500, 15, 1000, 0}, {500, -4, 500, 1}, {500, 0x7FFFFFFF, 1000, 0},
  };
  for (const Case& c : cases) {
    // Both fields are set for each case, since a mute left by one would hide a missing change in
    // the next.
    g_player.volume = c.before;
    g_player.mute = 0;
    OnAppVolume(hwnd, 803, c.level);
    EXPECT_EQ(g_player.volume, c.volume) << c.level;
    EXPECT_EQ(g_player.mute, c.mute) << c.level;
  }
  g_player.volume = 500;
  OnAppVolume(hwnd, 802, 3);  // only 803 is a volume
  EXPECT_EQ(g_player.volume, 500);
  OnZorkelSend(hwnd, 401, 2);
  EXPECT_EQ(g_player.volume, 200);
}

TEST_F(PlayerCommands, StatusQueryRepliesWithStatusAndWeakFlag) {
  // Not a real window; the recorder only stores and compares the handle.
  HWND asker = (HWND)(uintptr_t)0x7777;
  OnStatusQuery(hwnd, asker);
  AddChannel(0, L"KBS");
  AddChannel(1, L"MBC 1");
  OnStatusQuery(hwnd, asker);
  g_player.current = 1;
  g_player.weak = 1;
  OnStatusQuery(hwnd, asker);
  g_player.viewMode = VIEW_SIZE_TPEG;
  OnStatusQuery(hwnd, asker);
  // The first number is the status and the second the weak flag. In the last query the flag is
  // still 1, but the TPEG view changes the status from 3 to 2.
  EXPECT_EQ(peers.To(asker), (Pairs{{0, 0}, {1, 0}, {3, 1}, {2, 1}}));
}

TEST_F(PlayerCommands, RestartCounterRestartsThreeTimesThenGivesUp) {
  // CreateFile makes no folders, so without these the counter could not be created and nothing
  // would restart.
  CreateDirectory(L"\\Residentflash", nullptr);
  CreateDirectory(L"\\Residentflash\\Programs", nullptr);
  CreateDirectory(L"\\Residentflash\\Programs\\Files", nullptr);
  const wchar_t* file = L"\\Residentflash\\Programs\\Files\\restart";
  // Removes a counter left by an earlier run, so that the first restart creates the file with 1.
  DeleteFile(file);
  for (int expected : {1, 2, 3}) {
    RestartApplication();
    HANDLE f = CreateFile(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    int32_t n = 0;
    DWORD got = 0;
    ReadFile(f, &n, 4, &got, nullptr);
    CloseHandle(f);
    EXPECT_EQ(n, expected);
  }
  // The stored 3 becomes 4, which is past the limit: the file is deleted and nothing is launched.
  RestartApplication();
  EXPECT_EQ(GetFileAttributes(file), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(peers.launches.size(), 3u);
  // The recorder joins path and arguments with a blank and turns null arguments into empty text,
  // hence the blank at the end.
  EXPECT_EQ(peers.launches[0], L"\\Residentflash\\Programs\\Kestrine.exe ");

  // A count that is not a count (a damaged file), the largest one among
  // them, never restarts for ever.
  for (int32_t bad : {-50, 0x7FFFFFFF, 3}) {
    // CREATE_NEW works each time only because the previous round deleted the file. Here -50
    // becomes -49, the largest value stays as it is and 3 becomes 4, all outside 1 to 3.
    HANDLE f = CreateFile(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    DWORD put = 0;
    WriteFile(f, &bad, 4, &put, nullptr);
    CloseHandle(f);
    RestartApplication();
    EXPECT_EQ(peers.launches.size(), 3u) << bad;
    EXPECT_EQ(GetFileAttributes(file), INVALID_FILE_ATTRIBUTES) << bad;
  }

  // Restarting from the TPEG view keeps it.
  g_player.viewMode = VIEW_SIZE_TPEG;
  // The file is gone by now, so counting starts again at 1 and a launch follows.
  RestartApplication();
  EXPECT_EQ(peers.launches.back(), L"\\Residentflash\\Programs\\Kestrine.exe TPEG");
}

}  // namespace
