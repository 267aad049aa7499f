// The main window in a running window layer: start-up, screen commands from
// outside, the modem status record, ignition off, the broadcasts, the key
// events, the hidden tap sequences, the provisioning step and shutdown.
#include "launcher_window.h"

#include <gtest/gtest.h>
#include <pl_imagekit.h>
#include <pl_winserver.h>

#include <cstdlib>
#include <thread>

#include "antenna_level.h"
#include "app_manager.h"
#include "hidden_taps.h"
#include "home_screen.h"
#include "launcher_messages.h"
#include "launcher_testing.h"
#include "pio_watch.h"
#include "popup_box.h"
#include "screen_manager.h"
#include "tree_testing.h"
#include "volume_bar.h"

using namespace launchertest;

namespace {

// The rows at Ec/Io -10 sit on both sides of a step: -88.0 gives 5 and -87.9 gives 6, -120.0 gives
// 0 and -119.9 gives 1, so a boundary belongs to the lower level. A signal of 0.0 gives level 0,
// not the top one. With the signal fixed at -80, Ec/Io of -12, -13 and -15 gives 5, 4 and 3.
TEST(AntennaLevelTest, SignalLoweredByEcIo) {
  struct Case {
    float rssi, ecio;
    int level;
  } cases[] = {
      {-88.0f, -10.0f, 5},  {-87.9f, -10.0f, 6}, {-120.0f, -10.0f, 0}, {-119.9f, -10.0f, 1}, {0.0f, -10.0f, 0},
      {-80.0f, -12.0f, 5},  {-80.0f, -11.0f, 5}, {-80.0f, -13.0f, 4},  {-80.0f, -15.0f, 3},  {-80.0f, -14.5f, 6},
      {-115.0f, -15.0f, 0}, {-95.0f, -20.0f, 1}, {-100.0f, 0.0f, 3},   {-105.0f, 0.0f, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(AntennaLevel(c.rssi, c.ecio), c.level) << c.rssi << " " << c.ecio;
}

// Each tap carries the action expected from that very tap, so an action that comes too early fails
// as surely as one that never comes. In "a reset tap is not a first step" the second (30, 30)
// throws the sequence back without counting as its start, and the two correct corners after it
// lead nowhere.
TEST(HiddenTapsTest, SequencesAdvanceOnlyInOrder) {
  struct Tap {
    int x, y;
    HiddenTapAction action;
  };
  struct Case {
    const char* name;
    std::vector<Tap> taps;
  } cases[] = {
      {"self-diagnosis", {{30, 30, TAP_NONE}, {30, 420, TAP_NONE}, {740, 420, TAP_SELF_DIAGNOSIS}}},
      {"a tap between resets", {{30, 30, TAP_NONE}, {400, 240, TAP_NONE}, {30, 420, TAP_NONE}, {740, 420, TAP_NONE}}},
      {"right rectangle at the wrong step", {{30, 420, TAP_NONE}, {740, 420, TAP_NONE}}},
      {"a reset tap is not a first step",
       {{30, 30, TAP_NONE}, {30, 30, TAP_NONE}, {30, 420, TAP_NONE}, {740, 420, TAP_NONE}}},
      {"right and bottom edges are outside", {{70, 30, TAP_NONE}, {30, 420, TAP_NONE}}},
      {"quit",
       {{750, 50, TAP_NONE}, {750, 400, TAP_NONE}, {780, 150, TAP_NONE}, {780, 300, TAP_NONE}, {780, 250, TAP_QUIT}}},
      {"twice in a row",
       {{30, 30, TAP_NONE},
        {30, 420, TAP_NONE},
        {740, 420, TAP_SELF_DIAGNOSIS},
        {30, 30, TAP_NONE},
        {30, 420, TAP_NONE},
        {740, 420, TAP_SELF_DIAGNOSIS}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so steps reached in one case cannot help the next; within a case
    // the steps carry over from tap to tap.
    CHiddenTaps taps;
    int i = 0;
    for (const Tap& t : c.taps) EXPECT_EQ(taps.OnTap(t.x, t.y), t.action) << c.name << " tap " << i++;
    // A case that ends in an action must leave both counters at 0, or leftover steps would shorten
    // the next sequence. Cases ending in TAP_NONE may stop half-way, so their counters are not
    // checked.
    if (c.taps.back().action != TAP_NONE) {
      EXPECT_EQ(taps.GetDiagStep(), 0) << c.name;
      EXPECT_EQ(taps.GetQuitStep(), 0) << c.name;
    }
  }
}

// The platform's calls, except that program starts are recorded and not made.
class StartRecorder : public CPlatformAppSystem {
 public:
  std::vector<std::string> launches;
  // Reports success without starting anything, so the caller carries on as after a real start.
  // Null parameters are recorded as empty, which is why a plain start reads "path []" in the
  // expected lists.
  BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) override {
    launches.push_back(Narrow(info->lpFile) + " [" + Narrow(info->lpParameters ? info->lpParameters : L"") + "]");
    return TRUE;
  }
};

// A window of another program, recording the WM_APP_* messages it gets.
std::vector<std::string> g_peerLog;
// Logs message, wParam and lParam as decimal numbers, so "1325 803 6" is message 1325 with wParam
// 803 and lParam 6. Other messages go unrecorded, and everything is still passed to the default
// handling.
LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_APP_NOTIFY || m == WM_APP_COMMAND)
    g_peerLog.push_back(std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
  return DefWindowProc(h, m, w, l);
}

class LauncherWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TERMINAL_EXE_PATH", "\\ResidentFlash\\Programs\\Launcher.exe", 1);
    WNDCLASS wc{};
    // Registered once for the suite, because registering the same class name a second time in one
    // process fails.
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = L"PEERWND";
    RegisterClass(&wc);
  }
  void SetUp() override {
    std::vector<Entry> e(3);
    e[0] = {100, 150, 120, 100, "memo", "\\ResidentFlash\\Memo.exe", "Memo", "excute", 1};
    e[1] = {300, 150, 120, 100, "callservice", "\\ResidentFlash\\Tambor\\Service.exe", "Service", "excute", 1};
    // Under the quit sequence's last corner, as SETUP lies on the terminal.
    e[2] = {700, 190, 100, 100, "setup", "\\ResidentFlash\\Setup.exe", "Setup", "excute", 1};
    e[0].respath1 = "\\Entry\\memo.bmp";
    // The 5 is the starting volume: tests find it in byte 1 of the state file and count from it,
    // such as 6 after one volume-up key.
    MakeDevice(e, 5);
    // Solid red over the full 120 by 100 entry, so one pixel inside it tells whether this picture
    // was drawn.
    WriteBmp(L"\\Entry\\memo.bmp", 120, 100, RGB(255, 0, 0));
    g_peerLog.clear();
    // Message boxes answer themselves, so no test hangs on one. No is the default, so the quit
    // question leaves the Launcher running unless a test sets another answer.
    pl_msgbox_set_auto_answer(IDNO);
    // In place before Start(), since start-up itself can start programs, as the provisioning test
    // shows.
    CAppManager::SetSystem(&starts);
    SetLauncherVolumeOut(&device);
  }
  void TearDown() override {
    if (hwnd) {
      // DestroyWindow sends WM_DESTROY again, so every test that leaves hwnd set also goes through
      // a repeated shutdown.
      SendMessage(hwnd, WM_DESTROY, 0, 0);
      DestroyWindow(hwnd);
    }
    for (HWND p : peers) DestroyWindow(p);
    // Empties the queue, including a pending WM_QUIT, so nothing left over reaches the next test.
    // The recorder is unset only after this, and must be, because it is a member that dies with
    // the fixture.
    Pump();
    CAppManager::SetSystem(nullptr);
    pl_msgbox_set_auto_answer(0);
    pl_clock_set_manual(false);
  }
  void Start() {
    hwnd = CreateLauncherWindow(nullptr, SW_SHOW);
    // A failed ASSERT here leaves only Start(), not the test that called it. The Pump() after it
    // handles what start-up posted, so tests see the state after those messages.
    ASSERT_NE(hwnd, nullptr);
    Pump();
  }
  HWND Peer(const wchar_t* title) {
    // Style 0 creates the window hidden, so a test that later finds it visible knows the Launcher
    // showed it. The title matters: tests choose the one that the Launcher looks for.
    HWND h = CreateWindow(L"PEERWND", title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    peers.push_back(h);
    return h;
  }
  // Handles everything queued; notes a WM_QUIT.
  void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessage hands WM_QUIT over like any other message. It belongs to no window, so its
      // code is kept and the loop goes on with whatever is still queued.
      if (m.message == WM_QUIT) {
        quitCode = (int)m.wParam;
        continue;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // Handles messages as they come until pred holds (at most 50 waits).
  template <typename Pred>
  bool PumpUntil(Pred pred) {
    // The limit counts waits, not time: with nothing arriving it is about 5 seconds (50 times 100
    // ms), but each message ends its wait early. The final pred() call decides the result, so a
    // condition met in the last round still counts.
    for (int i = 0; i < 50 && !pred(); i++) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      Pump();
    }
    return pred();
  }
  // Null once the screen manager is gone, so it can be asked after shutdown. Call it anew after a
  // reload, since the view is replaced.
  CHomeScreen* Home() { return CScreenManager::PeekInstance() ? CScreenManager::PeekInstance()->GetHome() : nullptr; }
  // The raw bytes of the state file; the byte at index 1 is the volume.
  std::string State() { return testtree::ReadText(kStateFile); }

  HWND hwnd = nullptr;
  std::vector<HWND> peers;
  StartRecorder starts;
  FakeVolume device;
  // -1 means no WM_QUIT was seen, distinct from the normal 0 and the 18 for missing settings.
  int quitCode = -1;
};

TEST_F(LauncherWindowTest, StartShowsTheHomeScreenAndStampsTheVersion) {
  Start();
  ASSERT_NE(Home(), nullptr);
  EXPECT_EQ(testtree::ReadText(L"\\ResidentFlash\\Programs\\version.ini"), "version v1.1.19");
  std::string shot = pl_fs_dir() + "/screen.png";
  ASSERT_TRUE(PumpUntil([&] { return pl_ws_screenshot(shot.c_str()); }));
  std::wstring ce = pl_ce_path(shot);
  CImageKit image;
  ASSERT_TRUE(image.Load(ce.c_str(), IMAGEKIT_FORMAT_PNG));
  Canvas c(800, 480);
  image.Draw(c.dc(), 0, 0);
  // Each point falls in a different item: (10, 300) is left of all entries, the first of which
  // starts at x 100, and (150, 200) is inside the memo entry, which spans 100 to 220 by 150 to
  // 250. The antenna shows level 0 because no modem status has arrived.
  EXPECT_EQ(c.At(10, 300), kBackgroundColour);
  EXPECT_EQ(c.At(700, 50), kLogoColour);
  EXPECT_EQ(c.At(60, 35), AntennaColour(0));
  EXPECT_EQ(c.At(150, 200), RGB(255, 0, 0));
  EXPECT_EQ(c.At(670, 440), kVolumeColour);
}

TEST_F(LauncherWindowTest, TapOnAnEntryStartsItsProgram) {
  Start();
  ASSERT_TRUE(pl_ws_tap(150, 200));
  EXPECT_TRUE(PumpUntil([&] { return !starts.launches.empty(); }));
  EXPECT_EQ(starts.launches, std::vector<std::string>{"\\ResidentFlash\\Memo.exe []"});
}

TEST_F(LauncherWindowTest, SettingsMissingEndsWithCode18) {
  // Must come after SetUp, which made the device, and before Start(). The window is still created;
  // the failure shows only as the quit code and the absent home screen.
  DeleteFile(L"\\ResidentFlash\\Programs\\config.ini");
  pl_msgbox_set_auto_answer(IDOK);
  Start();
  EXPECT_EQ(quitCode, 18);
  EXPECT_EQ(Home(), nullptr);
}

TEST_F(LauncherWindowTest, PointerCommandsFromOutsideAreIgnored) {
  Start();
  CAppManager::PeekInstance()->ShowText(L"\r\nfirst");
  CPopupBox* popup = CScreenManager::PeekInstance()->GetPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetText(), L"\r\nfirst");
  // Posted with a pointer that means nothing here: dropped, not followed.
  PostMessage(hwnd, WM_SCREEN_CMD, SCR_POPUP_TEXT, 0x10);
  PostMessage(hwnd, WM_SCREEN_CMD, SCR_INVALIDATE, 0x10);
  PostMessage(hwnd, WM_SCREEN_CMD_ALT, SCR_INVALIDATE, 0x10);
  Pump();
  // Sent from another thread (as another program would).
  static const wchar_t kOther[] = L"other";
  bool done = false;
  std::thread t([&] {
    // The pointer is valid in this process, so only the check on the sender can keep the text from
    // changing. SendMessage to another thread's window blocks until that thread handles it, so
    // this test has to pump before it joins; joining first would deadlock.
    SendMessage(hwnd, WM_SCREEN_CMD, SCR_POPUP_TEXT, (LPARAM)kOther);
    done = true;
  });
  PumpUntil([&] { return done; });
  t.join();
  EXPECT_EQ(popup->GetText(), L"\r\nfirst");
  // Commands without a pointer still work from outside.
  PostMessage(hwnd, WM_SCREEN_CMD, SCR_HIDE, SCREEN_POPUP);
  Pump();
  EXPECT_EQ(CScreenManager::PeekInstance()->GetPopup(), nullptr);
}

TEST_F(LauncherWindowTest, ModemStatusRecordMustHoldBothValues) {
  Start();
  float values[2] = {-80.0f, -12.0f};
  // The pointer leads to both floats but the size admits only one, so the size must decide. This
  // record and the null one after it leave the level at 0; the full record gives 5, the value for
  // (-80, -12) in the antenna table.
  COPYDATASTRUCT shortRecord{WM_CDMA_STATUS_RSP, 4, values};
  SendMessage(hwnd, WM_COPYDATA, 0, (LPARAM)&shortRecord);
  COPYDATASTRUCT noData{WM_CDMA_STATUS_RSP, 8, nullptr};
  SendMessage(hwnd, WM_COPYDATA, 0, (LPARAM)&noData);
  EXPECT_EQ(Home()->GetAntennaLevel(), 0);
  COPYDATASTRUCT record{WM_CDMA_STATUS_RSP, 8, values};
  SendMessage(hwnd, WM_COPYDATA, 0, (LPARAM)&record);
  EXPECT_EQ(Home()->GetAntennaLevel(), 5);
}

TEST_F(LauncherWindowTest, IgnitionOffSavesTheStateFile) {
  Start();
  // Backup 3 differs from the current volume 5, so the file shows which is saved: it keeps 5 until
  // ignition off writes the backup.
  CLauncherSettings::GetInstance()->SetBackupVolume(3);
  UINT power = RegisterWindowMessage(L"WM_POWER_MODE_CHANGE");
  SendMessage(hwnd, power, 0, 2000);  // ignition on: nothing
  EXPECT_EQ(State()[1], 5);
  SendMessage(hwnd, power, 0, 1000);
  EXPECT_EQ(State()[1], 3);
}

TEST_F(LauncherWindowTest, NavigationVolumeBroadcast) {
  Start();
  UINT zul = RegisterWindowMessage(L"ZUL_MSG_BROADCAST");
  // The broadcast value arrives doubled: 4 sets volume 8 and writes it to the file, while the
  // later 6 leaves the volume at 8 and puts 12 in the backup.
  SendMessage(hwnd, zul, 1009, 4);
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetVolume(), 8);
  EXPECT_EQ(State()[1], 8);
  SendMessage(hwnd, zul, 1009, 6);
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetVolume(), 8);
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetBackupVolume(), 12);
  // Mute and unmute by the call program's broadcast tell the player.
  Peer(L"KESTRINE");
  UINT pellorvix = RegisterWindowMessage(L"PELLORVIX_MSG_BROADCAST");
  SendMessage(hwnd, pellorvix, 1206, 1);
  Pump();
  EXPECT_EQ(IsSoundOn(), 0);
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetVolume(), 0);
  SendMessage(hwnd, pellorvix, 1206, 0);
  Pump();
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetVolume(), 8);  // the backup of 12 stopped at 8 by mute
  EXPECT_EQ(g_peerLog, (std::vector<std::string>{"1324 401 0", "1324 401 8"}));
}

TEST_F(LauncherWindowTest, VolumeKeyShowsTheBarAndReachesThePlayer) {
  Start();
  Peer(L"KESTRINE");
  PostMessage(hwnd, WM_PIO_EVENT, PIO_EVENT_VOLUME_UP, 0);
  ASSERT_TRUE(PumpUntil([&] { return CLauncherSettings::GetInstance()->GetVolume() == 6; }));
  Pump();
  EXPECT_EQ(GetVolumeWindowShown(), SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(GetVolumeWindow()));
  ASSERT_FALSE(g_peerLog.empty());
  EXPECT_EQ(g_peerLog.back(), "1325 803 6");
  // Two seconds after the last key the bar hides; 1326 then opens nothing.
  EXPECT_TRUE(PumpUntil([&] { return GetVolumeWindowShown() == SW_HIDE; }));
  EXPECT_FALSE(IsWindowVisible(GetVolumeWindow()));
  SendMessage(hwnd, WM_VOLUME_OSD, 0, 0);
  EXPECT_EQ(GetVolumeWindowShown(), SW_HIDE);
}

TEST_F(LauncherWindowTest, TimersStartProgramsAndStopWithShutdown) {
  struct Case {
    const char* name;
    bool card, sdNavi, mute, shutdown;
    std::vector<std::string> launches;  // after 60 s
  } cases[] = {
      {"card without SD navigation",
       true,
       false,
       false,
       false,
       {"\\ResidentFlash\\Zorkel\\Zorkel.exe []", "\\ResidentFlash\\Tambor\\Tambor.exe []",
        "\\ResidentFlash\\Programs\\Kestrine.exe [TPEG]"}},
      {"no card",
       false,
       false,
       false,
       false,
       {"\\ResidentFlash\\Zorkel\\Zorkel.exe []", "\\ResidentFlash\\Tambor\\Tambor.exe []"}},
      {"SD navigation on the card (its path is not set)",
       true,
       true,
       false,
       false,
       {" []", "\\ResidentFlash\\Tambor\\Tambor.exe []"}},
      {"muted",
       true,
       false,
       true,
       false,
       {"\\ResidentFlash\\Zorkel\\Zorkel.exe []", "\\ResidentFlash\\Tambor\\Tambor.exe []"}},
      {"shut down", true, false, false, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> e(1);
    e[0] = {300, 150, 120, 100, "dmb", "\\ResidentFlash\\Programs\\Kestrine.exe", "KESTRINE", "excute", 1};
    // Replaces the device from SetUp for every case. "no card" follows a case that created \SDMMC,
    // so it relies on this call leaving none of the earlier folders behind.
    MakeDevice(e, 5);
    if (c.card) testtree::MakeFolders(L"\\SDMMC\\Music");
    if (c.sdNavi) testtree::MakeFolders(L"\\SDMMC\\Krovast_Vemo\\Bin");
    // Switched before Start(), so the timers set during start-up already run on the manual clock.
    pl_clock_set_manual(true);
    Start();
    if (c.mute) SendMessage(hwnd, WM_SOUND_MUTE, 0, 0);
    if (c.shutdown) SendMessage(hwnd, WM_DESTROY, 0, 0);
    for (int s = 0; s < 60; s++) {
      // One second at a time with a pump after each, because a timer does not queue a message for
      // every period missed; a single jump of 60 s could merge several ticks into one.
      pl_clock_advance(1000);
      Pump();
    }
    EXPECT_EQ(starts.launches, c.launches) << c.name;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    DestroyWindow(hwnd);
    // Keeps TearDown from destroying this window a second time.
    hwnd = nullptr;
    Pump();
    pl_clock_set_manual(false);
    starts.launches.clear();
  }
}

TEST_F(LauncherWindowTest, KeyEventsOfTheWatcher) {
  Start();
  PostMessage(hwnd, WM_PIO_EVENT, PIO_EVENT_SERVICE, 0);  // the "callservice" entry
  PostMessage(hwnd, WM_PIO_EVENT, PIO_EVENT_REVERSE, 0);  // the rear camera
  PostMessage(hwnd, WM_PIO_EVENT, 77, 0);                 // nothing
  // Waits for two starts, then pumps once more so that an unwanted third, from event 77, would
  // show up in the exact comparison.
  ASSERT_TRUE(PumpUntil([&] { return starts.launches.size() >= 2; }));
  Pump();
  EXPECT_EQ(starts.launches, (std::vector<std::string>{"\\ResidentFlash\\Tambor\\Service.exe []",
                                                       "\\Residentflash\\programs\\Trellin.exe [-h 0]"}));
}

TEST_F(LauncherWindowTest, HiddenSequencesFromTaps) {
  Start();
  // Sent straight to the window procedure, so the taps are handled in order before the call
  // returns. What they post is handled only by the Pump() that follows.
  auto tap = [&](int x, int y) {
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  auto sequence = [&] {
    tap(30, 30);
    tap(30, 420);
    tap(740, 420);  // on the volume button
  };
  CLauncherSettings* settings = CLauncherSettings::GetInstance();
  // A mute would copy the current volume 5 over this 3, as the later tap on the same corner shows,
  // so an unchanged 3 tells that no mute took place.
  settings->SetBackupVolume(3);
  const size_t volumeWrites = device.values.size();
  sequence();
  EXPECT_EQ(starts.launches, std::vector<std::string>{"\\ResidentFlash\\Programs\\Dorvane.exe []"});
  // The tap that completes the sequence starts the self-diagnosis and
  // nothing else: the volume button under it does not mute.
  Pump();
  EXPECT_EQ(settings->GetVolume(), 5);
  EXPECT_EQ(settings->GetBackupVolume(), 3);
  EXPECT_EQ(device.values.size(), volumeWrites);
  // A running self-diagnosis is brought to the front, not started again.
  HWND dorvane = Peer(L"Dorvane");
  sequence();
  Pump();
  EXPECT_EQ(starts.launches.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(dorvane));
  EXPECT_EQ(GetForegroundWindow(), dorvane);
  // Every other tap still reaches the buttons: the same corner tapped out
  // of the sequence mutes.
  tap(740, 420);
  Pump();
  EXPECT_EQ(settings->GetVolume(), 0);
  EXPECT_EQ(settings->GetBackupVolume(), 5);
  tap(740, 420);
  Pump();
  EXPECT_EQ(settings->GetVolume(), 5);
  // Quit answered No: the Launcher stays, and the tap that asked, on an
  // entry, does not start it.
  for (POINT p : {POINT{750, 50}, POINT{750, 400}, POINT{780, 150}, POINT{780, 300}, POINT{780, 250}}) tap(p.x, p.y);
  Pump();
  EXPECT_NE(CAppManager::PeekInstance(), nullptr);
  EXPECT_EQ(starts.launches.size(), 1u);
  tap(780, 250);  // out of the sequence it reaches the entry
  Pump();
  EXPECT_EQ(starts.launches.back(), "\\ResidentFlash\\Setup.exe []");
  // Answered Yes: exit to the shell, then the shutdown.
  pl_msgbox_set_auto_answer(IDYES);
  for (POINT p : {POINT{750, 50}, POINT{750, 400}, POINT{780, 150}, POINT{780, 300}, POINT{780, 250}}) tap(p.x, p.y);
  Pump();
  EXPECT_EQ(starts.launches.back(), "explorer.exe []");
  EXPECT_EQ(CAppManager::PeekInstance(), nullptr);
  EXPECT_EQ(quitCode, 0);
}

TEST_F(LauncherWindowTest, ProvisioningProgramStartedThenExit) {
  // Without NAM_COMPLETE beside it the program counts as not yet run: it is started, the shell
  // follows, and the file stays on the card.
  testtree::WriteText(L"\\SDMMC\\Halbeck.exe", "MZ");
  Start();
  EXPECT_EQ(starts.launches, (std::vector<std::string>{"SDMMC\\Halbeck.exe []", "explorer.exe []"}));
  EXPECT_EQ(CAppManager::PeekInstance(), nullptr);  // the posted WM_DESTROY ran
  EXPECT_TRUE(testtree::Exists(L"\\SDMMC\\Halbeck.exe"));
}

TEST_F(LauncherWindowTest, ProvisioningDoneRemovesBothFiles) {
  testtree::WriteText(L"\\SDMMC\\Halbeck.exe", "MZ");
  testtree::WriteText(L"\\SDMMC\\NAM_COMPLETE", "");
  Start();
  EXPECT_TRUE(starts.launches.empty());
  EXPECT_FALSE(testtree::Exists(L"\\SDMMC\\Halbeck.exe"));
  EXPECT_FALSE(testtree::Exists(L"\\SDMMC\\NAM_COMPLETE"));
  EXPECT_NE(Home(), nullptr);
}

TEST_F(LauncherWindowTest, ShutdownRunsOnceHoweverReached) {
  Start();
  ASSERT_TRUE(IsPioWatchRunning());
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  EXPECT_EQ(CAppManager::PeekInstance(), nullptr);
  EXPECT_EQ(CScreenManager::PeekInstance(), nullptr);
  EXPECT_FALSE(IsPioWatchRunning());
  EXPECT_EQ(GetVolumeWindow(), nullptr);
  // A second destroy, and messages that still arrive, find nothing freed.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  // Each of these would normally reach an object that shutdown has deleted, so every handler has
  // to cope with its absence. InvalidateRect does the same for painting.
  SendMessage(hwnd, WM_SETFOCUS, 0, 0);
  SendMessage(hwnd, WM_SOUND_MUTE, 0, 0);
  SendMessage(hwnd, WM_LAUNCHER_ACTION, APPMSG_VOLUME_UP, 0);
  SendMessage(hwnd, WM_PIO_EVENT, PIO_EVENT_VOLUME_UP, 0);
  SendMessage(hwnd, WM_TIMER, TIMER_START_CALL, 0);
  SendMessage(hwnd, WM_RELOAD_SETTINGS, 0, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
  Pump();
  DestroyWindow(hwnd);
  hwnd = nullptr;
  Pump();
  EXPECT_EQ(quitCode, 0);
}

TEST_F(LauncherWindowTest, SettingsReloadRebuildsTheHomeScreen) {
  Start();
  ASSERT_TRUE(IsPioWatchRunning());
  // Level 4 marks the old view; a rebuilt one starts at 0, so the two can be told apart.
  SendOwnScreenCmd(hwnd, SCR_ANTENNA, 4);
  ASSERT_EQ(Home()->GetAntennaLevel(), 4);
  SendMessage(hwnd, WM_RELOAD_SETTINGS, 0, 0);
  // Read without pumping, so the rebuild has to be complete when the sent message returns.
  ASSERT_NE(Home(), nullptr);
  EXPECT_EQ(Home()->GetAntennaLevel(), 0);  // a new view
  EXPECT_TRUE(IsPioWatchRunning());
  EXPECT_NE(Home()->GetEntryButton(0), nullptr);
}

}  // namespace
