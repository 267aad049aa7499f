// The player window against the simulated tuner: first start scans and
// plays, pause and resume, the exit messages, and a failed start that
// restarts the program through the restart counter.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include <chrono>
#include <functional>

#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_testing.h"
#include "player.h"
#include "player_testing.h"
#include "sim_tuner.h"

namespace {

using Pairs = std::vector<std::pair<WPARAM, LPARAM>>;

const char kTwoChannels[] =
    "rf 30|0|0|0\nensemble 184736|MBC\nservice KBS 1|0|0x3333|544|0\nservice MY MBC|0|0x2222|544|0\n";

// A view whose picture comes up as soon as it plays (the real view reports
// it from its graph's first frame) and, when asked, whose graph tells the
// good reception it finds at its start, as the demultiplexer does.
class PictureView : public CountingView {
 public:
  bool reportsReception = false;
  HRESULT PlayDmb() override {
    HRESULT hr = CountingView::PlayDmb();
    if (reportsReception) nxlib_PostNxMessage(NX_MSG_SVC_GOOD_SIGNAL, 0);
    nxlib_PostNxMessage(NX_MSG_VIDEO_READY, 0);
    return hr;
  }
};

class PlayerWithTuner : public ::testing::Test {
 protected:
  SimTuner tuner;
  PictureView view;
  RecordingPeers peers;
  HWND hwnd = nullptr;
  bool quit = false;

  void SetUp() override {
    UseFreshPlayerFolder();
    CreateDirectory(L"\\ResidentFlash\\Programs\\Files", nullptr);
    sim_tuner_install(&tuner);
    nxlib_SetMessenger(nullptr);
    view.readyFlags = 3;  // audio and video come up at once
    nxlib_SetView(&view);
    ResetPlayerState();
    peers.navigation = nullptr;  // no navigation program, so no TPEG relay
    SetPlayerPeers(&peers);
  }
  void TearDown() override {
    if (!quit && hwnd) {
      OnCallAppSend(hwnd, 5, 0);
      Pump([] { return false; });
    }
    SetPlayerPeers(nullptr);
    nxlib_SetView(nullptr);
    sim_tuner_install(nullptr);
    ResetPlayerState();
  }
  void Start(const char* scenario) {
    ASSERT_TRUE(tuner.LoadScenario(scenario));
    g_player.driverReady = libnx3420_init();
    hwnd = CreatePlayerWindow(nullptr, SW_SHOW);
    ASSERT_NE(hwnd, nullptr);
  }
  // Runs the window's messages on this thread until done() holds or the
  // program quits.
  bool Pump(const std::function<bool()>& done) { return PumpMessagesUntil(done, &quit); }
};

TEST_F(PlayerWithTuner, FirstStartScansThenPlaysMyMbcAndUncoversTheVideo) {
  Start(kTwoChannels);
  ASSERT_TRUE(Pump([&] { return g_player.created && g_player.scanState == 0 && g_player.covered == 0; }));
  ASSERT_EQ(g_player.channels.size(), 2u);
  EXPECT_EQ(g_player.channels[g_player.current].name, L"MY MBC");
  EXPECT_EQ(tuner.lastTunedSid(), 0x2222);
  EXPECT_EQ(g_player.statusPicture, STATUS_RECEIVING);
  EXPECT_NE(g_player.savedMbcIndex, -1);  // remembered for the TPEG repair

  // A pause stops the channel; a tap while paused only covers; resume plays.
  int plays = view.Plays();
  SendMessage(hwnd, WM_DMB_PAUSE, 1000, 0);
  SelectChannel(hwnd, 0);
  EXPECT_EQ(g_player.covered, 1);
  EXPECT_EQ(view.Plays(), plays);
  SendMessage(hwnd, WM_DMB_PAUSE, 2000, 0);
  ASSERT_TRUE(Pump([&] { return g_player.covered == 0; }));
  EXPECT_EQ(tuner.lastTunedSid(), 0x2222);

  // The call program's exit code ends the program with its goodbyes.
  peers.sent.clear();
  SendMessage(hwnd, WM_CALLAPP_SEND, 5, 0);
  Pump([] { return false; });
  EXPECT_TRUE(quit);
  EXPECT_EQ(peers.To(peers.call), (Pairs{{52, 5}}));
}

TEST_F(PlayerWithTuner, WeakThenGoodSignalCoversAndUncovers) {
  Start(kTwoChannels);
  ASSERT_TRUE(Pump([&] { return g_player.created && g_player.covered == 0; }));
  PostMessage(hwnd, WM_NXLIB_NOTIFY, NX_MSG_SVC_WEAK_SIGNAL, 0);
  ASSERT_TRUE(Pump([&] { return g_player.weak == 1; }));
  EXPECT_EQ(g_player.covered, 1);
  PostMessage(hwnd, WM_NXLIB_NOTIFY, NX_MSG_SVC_GOOD_SIGNAL, 0);
  ASSERT_TRUE(Pump([&] { return g_player.weak == 0; }));
  EXPECT_EQ(g_player.covered, 0);
}

TEST_F(PlayerWithTuner, ARefusedTuneLeavesNoWeakFlagWhenTheChannelPlaysWell) {
  // The driver refuses the tune once (weak, with the 180 s rescan timer);
  // the retry plays and the graph reports good reception: the flag clears,
  // and 200 s later no rescan has moved the user off the channel.
  view.reportsReception = true;
  Start(kTwoChannels);
  ASSERT_TRUE(Pump([&] { return g_player.created && g_player.scanState == 0 && g_player.covered == 0; }));
  int kbs = -1;
  for (const auto& [row, item] : g_player.channels)
    if (item.name == L"KBS 1") kbs = row;
  ASSERT_GE(kbs, 0);
  tuner.FailTunes(1);
  SelectChannel(hwnd, kbs);
  ASSERT_TRUE(Pump([&] { return g_player.weak == 1; }));
  ASSERT_TRUE(Pump([&] { return tuner.lastTunedSid() == 0x3333 && g_player.weak == 0 && g_player.covered == 0; }));
  const int scans = tuner.counters().scans;
  const uint64_t until = pl_clock_now_ms() + 200000;
  ASSERT_TRUE(PumpMessagesUntil([&] { return pl_clock_now_ms() >= until; }, &quit, 120));
  EXPECT_EQ(tuner.counters().scans, scans);
  EXPECT_EQ(g_player.scanState, 0);
  EXPECT_EQ(g_player.weak, 0);
  EXPECT_EQ(tuner.lastTunedSid(), 0x3333);
}

TEST_F(PlayerWithTuner, RangeTestOfSelectChannel) {
  Start(kTwoChannels);
  ASSERT_TRUE(Pump([&] { return g_player.created && g_player.covered == 0; }));
  // The library's count passes the range test and is refused: nothing moves.
  SelectChannel(hwnd, nxlib_GetChannelCount());
  EXPECT_EQ(g_player.covered, 0);
  SelectChannel(hwnd, 0);
  ASSERT_TRUE(Pump([&] { return tuner.lastTunedSid() == 0x3333 && g_player.covered == 0; }));
}

TEST_F(PlayerWithTuner, FailedStartClosesAndRestartsTheProgram) {
  view.failInit = true;
  Start(kTwoChannels);
  Pump([] { return false; });
  EXPECT_TRUE(quit);
  EXPECT_EQ(g_player.created, 0);
  ASSERT_EQ(peers.launches.size(), 1u);
  EXPECT_TRUE(peers.To(peers.call).empty());  // nobody was told it ran
  HANDLE f =
      CreateFile(L"\\Residentflash\\Programs\\Files\\restart", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  int32_t n = 0;
  DWORD got = 0;
  ReadFile(f, &n, 4, &got, nullptr);
  CloseHandle(f);
  EXPECT_EQ(n, 1);
}

}  // namespace
