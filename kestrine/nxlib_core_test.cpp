// The tuner library's threads against the simulated tuner: scans, the
// command slot, TPEG relay to a navigation stand-in, driver restarts.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "nx3420_driver.h"
#include "nxlib_state.h"
#include "nxlib_testing.h"
#include "sim_tuner.h"
#include "tpeg_collect.h"

namespace {

// Made-up values without a window behind them; they are compared with what the messenger recorded.
const HWND kOwner = reinterpret_cast<HWND>(0x1001);
const HWND kNavigation = reinterpret_cast<HWND>(0x2002);

// A service line gives label, type, sid, rate and application word. The three ensembles lie on
// frequencies of region 1 and hold 2, 4 and 1 services, which makes the 7 rows that the tests
// count on.
const char* kScenario = R"(
tuners 1
rf 37|0|0|0
ensemble 181280|KBS
service KBS1 TV|0|0x1111|544|0
service KBS TPEG|2|0xF1E00448|0|0
ensemble 184736|MBC
service MY MBC|0|0x2222|544|0
service MBC Radio|0|0x2223|128|0
service MBC TPEG|2|0xF1E00421|0|0
service Weather|2|0x77|0|0
ensemble 207008|SBS
service SBS TV|0|0x3333|544|0
)";

// Owns the simulated tuner, the messenger and the view that the library reaches through global
// pointers. They are installed before the library starts and taken out after it has released,
// while the objects still exist.
class TunerLibrary : public ::testing::Test {
 protected:
  SimTuner tuner;
  RecordingMessenger messenger;
  CountingView view;

  // The view and messenger have to be in place before Start, as nxlib_InitApp already calls the
  // view's Init.
  void SetUp() override {
    UseFreshPlayerFolder();
    std::string error;
    ASSERT_TRUE(tuner.LoadScenario(kScenario, &error)) << error;
    sim_tuner_install(&tuner);
    nxlib_SetMessenger(&messenger);
    nxlib_SetView(&view);
  }
  void TearDown() override {
    // Tests that never started the library, or released it themselves and cleared the flag, skip
    // this second release.
    if (started) {
      nxlib_ReleaseApp();
      EXPECT_TRUE(messenger.WaitForCode(NX_MSG_APP_RELEASED));
    }
    nxlib_SetMessenger(nullptr);
    nxlib_SetView(nullptr);
    sim_tuner_install(nullptr);
  }
  // A failed ASSERT leaves this helper but not the calling test; started then stays false and
  // TearDown releases nothing.
  void Start() {
    ASSERT_EQ(libnx3420_init(), 1);
    ASSERT_EQ(nxlib_InitApp(kOwner, WM_NXLIB_NOTIFY), 1);
    started = true;
  }
  // A full scan of region 1, as the player starts one.
  void Scan() {
    nxlib_SetRegion(1);
    nxlib_RequestScanAll();
    ASSERT_TRUE(messenger.WaitForCode(NX_MSG_SCAN_END));
  }
  // The row number holds until the next scan rebuilds the list; -1 means not found.
  int RowOf(const char* label) {
    for (int i = 0; i < nxlib_GetChannelCount(); i++)
      if (strcmp(nxlib_GetChannelAt(i)->label, label) == 0) return i;
    return -1;
  }
  bool started = false;
};

TEST_F(TunerLibrary, ScanPostsStartOneResultPerFrequencyAndEnd) {
  Start();
  Scan();
  // Other codes, such as NX_MSG_SCAN_SERVICE_DONE, arrive in between, so the order is checked on
  // these three alone.
  std::vector<int> codes;
  for (int c : messenger.codes())
    if (c == NX_MSG_SCAN_START || c == NX_MSG_FREQ_TUNED || c == NX_MSG_SCAN_END) codes.push_back(c);
  std::vector<int> expect = {NX_MSG_SCAN_START};
  for (int i = 0; i < 6; i++) expect.push_back(NX_MSG_FREQ_TUNED);
  expect.push_back(NX_MSG_SCAN_END);
  EXPECT_EQ(codes, expect);
  EXPECT_EQ(messenger.Count(NX_MSG_SCAN_SERVICE_DONE), 3);
  for (const RecordedMessage& m : messenger.messages()) {
    EXPECT_EQ(m.hwnd, kOwner);
    EXPECT_EQ(m.msg, (UINT)WM_NXLIB_NOTIFY);
  }
  // The sum of the scenario's services, 2 + 4 + 1, with the plain data row "Weather" included.
  EXPECT_EQ(nxlib_GetChannelCount(), 7);
  EXPECT_EQ(g_nxdb.ensembles[2].rfScore, 1000);  // SNR 37, signal 0
  EXPECT_EQ(g_nxdb.ensembles[1].rfScore, 0);     // nothing found there
  EXPECT_EQ(g_nxdb.tpegFrequency, 184736);       // "MBC TPEG" for provider 1
  EXPECT_EQ(tuner.counters().scans, 6);
}

TEST_F(TunerLibrary, AbortedScanStillEnds) {
  Start();
  nxlib_SetRegion(0);  // 21 frequencies
  std::atomic<bool> stopped{false};
  // Runs for the first tuned frequency only: exchange returns true from the second one on.
  messenger.onPost = [&](const RecordedMessage& m) {
    if (m.wp != NX_MSG_FREQ_TUNED || stopped.exchange(true)) return;
    // On the worker's thread: hold it until the stop has reached it.
    nxlib_StopChannel();
    // Gives up after about 10 s, so a stop that never arrives fails the counts below instead of
    // hanging the run.
    for (int i = 0; i < 10000 && !g_nx.abort; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  nxlib_RequestScanAll();
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_SCAN_END));
  // The callback refers to a local of this test, while the messenger lives on and still receives
  // messages in TearDown.
  messenger.onPost = nullptr;
  EXPECT_EQ(messenger.Count(NX_MSG_SCAN_START), 1);
  // One result out of 21 frequencies: the abort took effect before the second was reported.
  EXPECT_EQ(messenger.Count(NX_MSG_FREQ_TUNED), 1);
  EXPECT_EQ(messenger.Count(NX_MSG_SCAN_END), 1);
}

TEST_F(TunerLibrary, OfTwoQuickTunesOnlyTheNewerPlays) {
  Start();
  Scan();
  const int first = RowOf("KBS1 TV");
  const int second = RowOf("SBS TV");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Hold the command thread inside the first tune's preparation while the
  // second tune is posted.
  HANDLE inside = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // Manual reset, so once it is set a wait passes no matter which of the two threads gets there
  // first.
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> stops{0};
  // Called on the command thread, which holds no slot lock at this point, so the second tune can
  // be posted while the first one waits here.
  view.onRequestStop = [&] {
    if (stops++ == 0) {
      SetEvent(inside);
      WaitForSingleObject(release, INFINITE);
    }
  };
  EXPECT_EQ(nxlib_TuneChannel(first), 0);
  ASSERT_EQ(WaitForSingleObject(inside, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(nxlib_TuneChannel(second), 0);
  SetEvent(release);
  ASSERT_TRUE(messenger.WaitFor([&] { return view.Plays() >= 1 && nxlib_GetCurrentChannel() == second; }));
  // The first channel may still be tuned after the release, but its command no longer matches the
  // slot, so it never reaches the view.
  EXPECT_EQ(view.Plays(), 1);
  EXPECT_EQ(tuner.lastTunedSid(), 0x3333);
  view.onRequestStop = nullptr;
  CloseHandle(inside);
  CloseHandle(release);
}

TEST_F(TunerLibrary, TuneOfThePlayingReadyChannelOnlyRepostsReadiness) {
  Start();
  Scan();
  const int row = RowOf("MY MBC");
  nxlib_TuneChannel(row);
  ASSERT_TRUE(messenger.WaitFor([&] { return view.Plays() == 1; }));
  // Bit 1 reports audio and bit 2 video, so 3 asks for both messages.
  view.readyFlags = 3;
  messenger.Clear();
  EXPECT_EQ(nxlib_TuneChannel(row), 1);
  EXPECT_EQ(messenger.codes(), (std::vector<int>{NX_MSG_AUDIO_READY, NX_MSG_VIDEO_READY}));
  // A data row is accepted without a command, and row 99 is outside the list; neither may disturb
  // the playing channel, as the last check shows.
  EXPECT_EQ(nxlib_TuneChannel(RowOf("Weather")), 0);
  EXPECT_EQ(nxlib_TuneChannel(99), E_FAIL);
  EXPECT_EQ(view.Plays(), 1);
}

TEST_F(TunerLibrary, TrafficRowStartsTheRelayOnce) {
  Start();
  Scan();
  const int row = RowOf("KBS TPEG");
  ASSERT_EQ(nxlib_GetChannelType(row), NX_TYPE_TPEG);
  EXPECT_EQ(nxlib_TuneChannel(row), 0);
  // The relay opens the library's TPEG source ("MBC TPEG"), not this row.
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_TPEG_OPENED));
  EXPECT_EQ(tuner.lastTunedSid(), (int)0xF1E00421u);
  // nxlib_TuneChannel posts the row as the command's parameter, and the command thread passes it
  // on as the run count.
  EXPECT_EQ(g_nx.tpegRunCount, row);
  EXPECT_EQ(view.Plays(), 0);
  nxlib_StopTpeg();
}

TEST_F(TunerLibrary, RefusedTuneIsRetriedWithWeakSignal) {
  Start();
  Scan();
  // Two refusals and then success: the command stays in the slot and is tried again after a wait
  // of up to 3 s, so each refusal adds one weak signal message.
  tuner.FailTunes(2);
  messenger.Clear();
  nxlib_TuneChannel(RowOf("SBS TV"));
  ASSERT_TRUE(messenger.WaitFor([&] { return view.Plays() == 1; }));
  EXPECT_EQ(messenger.Count(NX_MSG_SVC_WEAK_SIGNAL), 2);
  EXPECT_EQ(tuner.lastTunedSid(), 0x3333);
}

// Builds a 20-byte payload with a length at offset 4 and the item number at offset 8. The length
// is 14 - 8 + 4 = 10 and counts from offset 8, so it ends at 18 and leaves the last two bytes
// outside.
std::vector<uint8_t> CollectedPayload(uint16_t items, uint8_t fill) {
  std::vector<uint8_t> p(14 + 4 + 2, fill);
  int32_t follow = 14 - 8 + 4;
  memcpy(&p[4], &follow, 4);
  memcpy(&p[8], &items, 2);
  return p;
}

TEST_F(TunerLibrary, TpegRecordsReachTheNavigationWindow) {
  messenger.navigation = kNavigation;
  Start();
  Scan();
  std::vector<uint8_t> t11(24, 0x11);
  std::vector<uint8_t> t31(24, 0x31);
  t31[18] = 1;  // not sent
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, t11));
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(31, t31));
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(1, CollectedPayload(8001, 0x01)));
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, std::vector<uint8_t>(70000, 0)));  // longer than a unit
  nxlib_StartTpeg(1);
  // Of the four queued units the first and the third give the two expected copies, as the second
  // is held back.
  ASSERT_TRUE(messenger.WaitFor([&] { return messenger.copies().size() >= 2; }));
  EXPECT_TRUE(messenger.WaitForCode(NX_MSG_TPEG_OPENED));
  nxlib_StopTpeg();
  auto copies = messenger.copies();
  ASSERT_GE(copies.size(), 2u);
  EXPECT_EQ(copies[0].to, kNavigation);
  EXPECT_EQ(copies[0].from, kOwner);
  EXPECT_EQ(copies[0].dwData, TPEG_DATA_T11);
  EXPECT_EQ(copies[0].data, t11);
  EXPECT_EQ(copies[1].dwData, TPEG_DATA_T1);
  EXPECT_EQ(copies[1].data.size(), 20u);
  // Whatever the 70000-byte unit leads to, a single copy may not be longer than 65536 bytes.
  for (size_t i = 2; i < copies.size(); i++) {
    EXPECT_LE(copies[i].data.size(), 65536u);
  }
  EXPECT_EQ(tuner.lastTunedSid(), (int)0xF1E00421u);
}

TEST_F(TunerLibrary, StopTpegWaitsForASendInProgress) {
  messenger.navigation = kNavigation;
  // Takes nxlib_JoinThread past its bound and into the wait without limit.
  messenger.sendDelayMs = 8000;  // longer than the stop's 5 s wait
  Start();
  Scan();
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, std::vector<uint8_t>(8, 1)));
  nxlib_StartTpeg(1);
  // Stopping before the send has begun would not show that the stop waits for it.
  ASSERT_TRUE(messenger.WaitFor([&] { return messenger.sendsInside == 1; }));
  nxlib_StopTpeg();
  EXPECT_EQ(messenger.sendsInside, 0);
  EXPECT_EQ(g_nx.tpegThread, nullptr);
  EXPECT_EQ(messenger.copies().size(), 1u);
}

TEST_F(TunerLibrary, TpegWithoutNavigationWindowIsDropped) {
  Start();
  Scan();
  tuner.QueueTpegUnit(SimTuner::MakeTpegUnit(11, std::vector<uint8_t>(8, 1)));
  nxlib_StartTpeg(1);
  // The unit is still read from the tuner; it is dropped afterwards because there is no window to
  // send it to.
  ASSERT_TRUE(messenger.WaitFor([&] { return tuner.pendingTpegUnits() == 0; }));
  nxlib_StopTpeg();
  EXPECT_TRUE(messenger.copies().empty());
}

TEST_F(TunerLibrary, TpegOnceGivesUpForeverRetriesEvery30Seconds) {
  Start();
  Scan();
  tuner.FailTunes(1000);
  int before = tuner.counters().setChannels;
  // The run count of 5 does not buy more attempts: after one refused tune the thread ends, as the
  // counter below shows.
  nxlib_StartTpeg(5);
  // A wait of 0 ms only asks whether the thread has ended and does not block.
  ASSERT_TRUE(messenger.WaitFor([&] { return WaitForSingleObject(g_nx.tpegThread, 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(tuner.counters().setChannels - before, 1);
  before = tuner.counters().setChannels;
  uint64_t t0 = pl_clock_now_ms();
  nxlib_StartTpegForever();
  // The second attempt marks the end of one pause, so the time since the start must be at least 30
  // s.
  ASSERT_TRUE(messenger.WaitFor([&] { return tuner.counters().setChannels - before >= 2; }));
  EXPECT_GE(pl_clock_now_ms() - t0, 30000u);
  nxlib_StopTpeg();
  EXPECT_EQ(g_nx.tpegThread, nullptr);
  tuner.FailTunes(0);
}

TEST_F(TunerLibrary, CommunicationErrorIsReportedUnlessARestartFailed) {
  Start();
  tuner.SetCommError(true);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_DRIVER_COMM_ERROR));
  tuner.SetCommError(false);
  int reads = tuner.counters().rfReads;
  // Two more polls make sure that one already under way with the error has finished, so its
  // message cannot arrive after the Clear below.
  ASSERT_TRUE(messenger.WaitFor([&] { return tuner.counters().rfReads >= reads + 2; }));
  // A restart with the driver gone fails: reported once, then polling is quiet.
  sim_tuner_install(nullptr);
  messenger.Clear();
  EXPECT_EQ(nxlib_nx3420_Restart(), 0);
  EXPECT_EQ(g_nx.driverRestart, 1);
  EXPECT_EQ(messenger.Count(NX_MSG_DRIVER_COMM_ERROR), 1);
  // Back again: the restart succeeds and clears the flag.
  sim_tuner_install(&tuner);
  EXPECT_EQ(nxlib_nx3420_Restart(), 1);
  EXPECT_EQ(g_nx.driverRestart, 0);
  EXPECT_EQ(nxlib_GetCurrentChannel(), -1);
}

TEST_F(TunerLibrary, TpegOnlyWatchReportsWeakThenGoodByNotify) {
  Start();
  Scan();
  tuner.FailTunes(1000);  // the relay keeps trying; only its thread matters here
  nxlib_StartTpegForever();
  // The watch is asked for separately from the relay, and nxlib_TuneChannel switches it off again.
  nxlib_EnableTpegWatch();
  messenger.Clear();
  tuner.SetRf(0, 0, 0, 0);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_SVC_WEAK_SIGNAL));
  EXPECT_EQ(g_nx.watch.tpegWeak, 1);
  EXPECT_EQ(g_nx.weak, 0);  // sent straight to the window: the library's flag stays
  tuner.SetRf(30, 0, 0, 0);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_SVC_GOOD_SIGNAL));
  EXPECT_EQ(g_nx.watch.tpegWeak, 0);
  for (const RecordedMessage& m : messenger.messages()) {
    if (m.wp == NX_MSG_SVC_WEAK_SIGNAL || m.wp == NX_MSG_SVC_GOOD_SIGNAL) {
      EXPECT_TRUE(m.notify);
    }
  }
  nxlib_StopTpeg();
  tuner.FailTunes(0);
}

TEST_F(TunerLibrary, EmptyDataRetunesThePlayingChannel) {
  Start();
  Scan();
  nxlib_TuneChannel(RowOf("SBS TV"));
  ASSERT_TRUE(messenger.WaitFor([&] { return view.Plays() == 1; }));
  // Taken after the first play, so the difference counts the restart alone.
  const int tunes = tuner.counters().setChannels;
  // Marks the signal weak and arms a restart before the message is posted; no command is posted by
  // the test itself.
  nxlib_PostNxMessage(NX_MSG_EMPTY_DATA, 0);  // as the view reports it
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_RESTART_CHANNEL));
  ASSERT_TRUE(messenger.WaitFor([&] { return view.Plays() == 2; }));
  EXPECT_EQ(tuner.counters().setChannels, tunes + 1);
  ASSERT_TRUE(messenger.WaitFor([&] { return g_nx.restartArmed == 0; }));
  // nxlib_PlayAir clears the weak flag that the empty data report had set.
  EXPECT_EQ(g_nx.weak, 0);
}

TEST_F(TunerLibrary, OneFrequencyScanAppendsAndSaves) {
  Start();
  nxlib_SetRegion(2);  // 207008 is not one of its frequencies
  nxlib_PostCommand(NX_USER_CMD_TUNE_RF, 207008);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_FREQ_TUNED));
  EXPECT_EQ(messenger.messages().back().lp, 1);
  // Region 2 fills slots 0 to 2 with its own frequencies, so the new one is appended as slot 3 and
  // the count becomes 4.
  EXPECT_EQ(g_nxdb.ensembleCount, 4);
  EXPECT_EQ(g_nxdb.ensembles[3].frequency, 207008);
  EXPECT_EQ(nxlib_GetChannelCount(), 1);
  EXPECT_NE(GetFileAttributes(nxlib_ChannelFileName()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TunerLibrary, FilePlayerFeedsTheFileAndEnds) {
  Start();
  const wchar_t* path = L"\\ResidentFlash\\clip.ts";
  HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> data(100 * 1024, 0x47);
  DWORD n = 0;
  WriteFile(f, data.data(), (DWORD)data.size(), &n, nullptr);
  CloseHandle(f);
  // The command carries no path: the command thread reads it from here, so it has to be set before
  // the post.
  StringCchCopy(g_nx.filePath, MAX_PATH, path);
  nxlib_PostCommand(NX_USER_CMD_RUN_FILE, 0);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_FILE_END));
  auto msgs = messenger.messages();
  ASSERT_GE(msgs.size(), 2u);
  // The last position must come directly before the end message, with nothing in between.
  EXPECT_EQ(msgs[msgs.size() - 2].wp, (WPARAM)NX_MSG_FILE_POSITION);
  EXPECT_EQ(msgs[msgs.size() - 2].lp, 100);
  EXPECT_EQ(view.Plays(), 1);
}

TEST_F(TunerLibrary, NoTpegDataReportsRestartThenDriverError) {
  Start();
  Scan();
  nxlib_StartTpeg(1);  // the service opens but nothing comes for 1000 reads
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_TPEG_RESTART));
  // The same dry run gives a different report the second time, so the library has to remember the
  // first one after its thread is gone.
  nxlib_StartTpeg(1);
  ASSERT_TRUE(messenger.WaitForCode(NX_MSG_DRIVER_COMM_ERROR));
  EXPECT_EQ(messenger.Count(NX_MSG_TPEG_RESTART), 1);
  nxlib_StopTpeg();
}

TEST_F(TunerLibrary, ReleaseWaitsForTheCommandThreadPastItsBound) {
  Start();
  view.destroyDelayMs = 6000;  // the view takes longer than the 3 s wait to close
  nxlib_ReleaseApp();
  // The release is done, so TearDown must not post another one.
  started = false;
  // The release path destroys the view more than once, so the count has a lower limit and no exact
  // value.
  EXPECT_GE(view.destroys, 1);
  EXPECT_EQ(g_nx.cmdThread, nullptr);
  EXPECT_FALSE(g_nx.locksMade);
  // Stays at one however often the view is destroyed, since the locks are freed under the
  // locksMade flag.
  EXPECT_EQ(view.locksFreed, 1);
  EXPECT_EQ(messenger.Count(NX_MSG_APP_RELEASED), 1);
}

// The driver factory is a plain function and cannot capture anything, so its counter lives outside
// the test.
std::atomic<int> g_factoryCalls{0};
PlStreamDriver* NoDriver(const wchar_t*, DWORD, DWORD) {
  g_factoryCalls++;
  return nullptr;
}

TEST_F(TunerLibrary, DriverLoadIsTriedThreeTimes) {
  // Takes the place of the simulated driver that SetUp installed.
  pl_register_driver_dll(NX_DRIVER_DLL, NoDriver);
  g_factoryCalls = 0;
  EXPECT_EQ(libnx3420_init(), 0);
  EXPECT_EQ(g_factoryCalls, 3);
  EXPECT_FALSE(libnx3420_is_open());
}

TEST_F(TunerLibrary, FailedInitReleasesOnceAndTheFinalReleaseIsSafe) {
  // The view refuses after both events exist, so nxlib_InitApp has to undo a half-made start.
  view.failInit = true;
  ASSERT_EQ(libnx3420_init(), 1);
  EXPECT_EQ(nxlib_InitApp(kOwner, WM_NXLIB_NOTIFY), 0);
  EXPECT_EQ(g_nx.cmdEvent, nullptr);
  EXPECT_EQ(g_nx.abortEvent, nullptr);
  EXPECT_FALSE(libnx3420_is_open());
  // The failed start left the locks behind. With no command thread this call deletes them itself,
  // which the count of 1 shows.
  EXPECT_EQ(nxlib_ReleaseAppExit(), 1);
  EXPECT_EQ(messenger.Count(NX_MSG_APP_RELEASED), 1);
  EXPECT_EQ(view.locksFreed, 1);
  EXPECT_EQ(nxlib_ReleaseAppExit(), 1);  // a second final release frees nothing twice
  EXPECT_EQ(view.locksFreed, 1);
  // Without an owner window nothing is initialized, so there is nothing to release afterwards.
  EXPECT_EQ(nxlib_InitApp(nullptr, WM_NXLIB_NOTIFY), 0);
}

TEST_F(TunerLibrary, VolumeKeepsItsRangeAndMute) {
  Start();
  nxlib_SetVolume(700);
  EXPECT_EQ(view.volume, 700);
  nxlib_SetVolume(1200);
  EXPECT_EQ(nxlib_GetVolume(), 700);
  // The refused 1200 does not reach the view: the stored 700 is applied again.
  EXPECT_EQ(view.volume, 700);
  nxlib_SetVolume(-5);
  EXPECT_EQ(nxlib_GetVolume(), 700);
  nxlib_SetMute(1);
  EXPECT_EQ(view.volume, 0);
  nxlib_SetVolume(300);
  EXPECT_EQ(view.volume, 0);
  EXPECT_EQ(nxlib_GetVolume(), 300);
  nxlib_SetMute(0);
  EXPECT_EQ(view.volume, 300);
  int32_t v = 0;
  ASSERT_EQ(IniReadInt(L"last_volume", &v), 0);
  // 300 was set while muted and is saved all the same, as muting affects what the view gets and
  // not the stored level.
  EXPECT_EQ(v, 300);
}

TEST_F(TunerLibrary, CommandThreadRunsAtItsPriorityAndPollsRf) {
  Start();
  // By the second read the first one has been stored, so the copy below holds the scenario's SNR
  // of 37.
  ASSERT_TRUE(messenger.WaitFor([&] { return tuner.counters().rfReads >= 2; }));
  EXPECT_EQ(g_nx.priority, NX_COMMAND_PRIORITY);
  EXPECT_EQ(CeGetThreadPriority(g_nx.cmdThread), NX_COMMAND_PRIORITY);
  NxRfInfo rf[2];
  EXPECT_EQ(nxlib_CopyRfInfo(rf), 1);
  EXPECT_EQ(rf[0].snr, 37u);
  EXPECT_EQ(nxlib_CopyRfInfo(nullptr), 0);
}

TEST_F(TunerLibrary, InitWritesTheWindowAndMessageForTheDriver) {
  Start();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\Nexilion\\nx3420", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD value = 0, type = 0, size = sizeof(value);
  ASSERT_EQ(RegQueryValueEx(key, L"Hwnd", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, (DWORD)(uintptr_t)kOwner);
  // The query overwrites size with the length it returned, so it is set again before the next
  // call.
  size = sizeof(value);
  ASSERT_EQ(RegQueryValueEx(key, L"dwEventID", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 1124u);
  RegCloseKey(key);
}

TEST_F(TunerLibrary, MoreTunersThanTheBufferNeverOverflowIt) {
  // Has to come before Start, because nxlib_InitApp reads the tuner count once.
  ASSERT_TRUE(tuner.Command("tuners 8"));
  Start();
  EXPECT_EQ(g_nx.tunerCount, 8);
  ASSERT_TRUE(messenger.WaitFor([&] { return tuner.counters().rfReads >= 2; }));
  // Room for a single entry: with eight tuners the short form must still write just one.
  NxRfInfo one[1];
  EXPECT_EQ(nxlib_CopyRfInfo(one), 1);
  // Zeroed, so the entry after the last copied one shows that the copy stopped at NX_MAX_TUNERS
  // even though capacity allowed 8.
  NxRfInfo many[8] = {};
  EXPECT_EQ(nxlib_CopyRfInfoN(many, 8), 1);
  EXPECT_EQ(many[NX_MAX_TUNERS - 1].snr, 37u);
  EXPECT_EQ(many[NX_MAX_TUNERS].snr, 0u);
}

}  // namespace
