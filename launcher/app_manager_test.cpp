// The controller as tables: command codes to the messages and starts they
// cause, the volume rules with the backup rule, the player's start
// arguments, the navigation start, the exit to the shell.
#include "app_manager.h"

#include <gtest/gtest.h>

#include "launcher_messages.h"
#include "launcher_testing.h"
#include "tree_testing.h"

using namespace launchertest;

namespace {

// Position in the vector is the command id, so OnCommand(4) means the memo entry. dmbEnable
// reaches entry 2 alone; PlayerStartArguments passes 0 there to get the "TPEG Only" argument.
std::vector<Entry> Entries(int dmbEnable = 1) {
  std::vector<Entry> e(5);
  // Title and window name differ on purpose: the restriction text names "Wendix", while raises and
  // posts go to the window "Zorkel".
  e[0] = {0, 0,    100, 100, "Wendix",   "\\ResidentFlash\\Zorkel\\Zorkel.exe", "Zorkel", "excute",
          1, 1234, 1,   2,   "nav error"};
  // The message number is 0 here, and raising this entry logs no post, unlike entries 0 and 2 with
  // 1234 and 1500.
  e[1] = {100, 0, 100, 100, "Vemo", "\\SDMMC\\Vemo\\Vemo.exe", "Vemo", "excute", 1, 0, 0, 0, "vemo error"};
  e[2] = {200,       0,    100, 100, "dmb",      "\\ResidentFlash\\Programs\\Kestrine.exe", "KESTRINE", "excute",
          dmbEnable, 1500, 7,   8,   "dmb error"};
  // A "message" entry has no path: it can only post to its window or show its error text.
  e[3] = {300, 0, 100, 100, "callservice", "", "Tambor", "message", 1, 3000, 5, 6, "no call"};
  e[4] = {400, 0, 100, 100, "memo", "\\ResidentFlash\\Memo.exe", "Memo", "excute", 1, 0, 0, 0, "memo failed"};
  return e;
}

class AppManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(Entries(), 5); }
  // The controller goes first, while the objects it uses still exist. The system pointer must then
  // be reset, because sys is a member of the fixture and dies with it, while the static pointer
  // would live on into the next test.
  void TearDown() override {
    CAppManager::DestroyInstance();
    CAppManager::SetSystem(nullptr);
    CLauncherSettings::DestroyInstance();
  }
  // The device is filled before the settings are loaded from it, and the fake system is in place
  // before the controller is created. Clearing last leaves a log that holds only what the test
  // itself causes.
  void Prepare(const std::vector<Entry>& entries, int volume) {
    MakeDevice(entries, volume);
    settings = LoadSettings(nullptr, &device);
    CAppManager::SetSystem(&sys);
    app = CAppManager::GetInstance();
    app->SetHwnd(sys.main);
    // Clear empties the log but keeps windows and files, so tests can add a window, clear, and
    // still find it.
    sys.Clear();
  }
  void SetLevels(int volume, int backup) {
    settings->SetVolume(volume);
    settings->SetBackupVolume(backup);
    sys.Clear();
  }
  // The backup level is the second byte of the state file. The cast keeps a byte of 0x80 or more
  // from turning negative.
  int SavedBackup() { return (unsigned char)testtree::ReadText(kStateFile)[1]; }
  // The last text sent to the popup, or "<none>".
  std::string Popup() {
    auto lines = sys.Matching("send main 2028 7 ");
    // 17 is the length of the prefix "send main 2028 7 ", so what remains is the bare text. A
    // change of the prefix needs a change of this number.
    return lines.empty() ? "<none>" : lines.back().substr(17);
  }
  // Calls the handler directly, so its effects are in the log as soon as this returns.
  void Act(WPARAM code, LPARAM value) { app->OnAppMessage(WM_LAUNCHER_ACTION, code, value); }

  RecordingSystem sys;
  FakeVolume device;
  // Both pointers refer to singletons that the fixture does not own; TearDown releases them
  // through DestroyInstance.
  CLauncherSettings* settings = nullptr;
  CAppManager* app = nullptr;
};

TEST_F(AppManagerTest, CommandsToTheCallProgramAndThePopup) {
  sys.Add(L"Tambor");
  struct Case {
    unsigned id;
    // A log line reads verb, window, message, then the two parameters: id 121 must give message
    // 3036 with 24 and 1.
    std::string line;
  } cases[] = {
      {121, "notify Tambor 3036 24 1"}, {122, "notify Tambor 3036 2 10"}, {123, "notify Tambor 3040 3 0"},
      {117, "post main 2028 3 1001"},   {118, "post main 2028 3 1001"},
  };
  for (const Case& c : cases) {
    sys.Clear();
    app->OnCommand(c.id);
    EXPECT_EQ(sys.Log(), std::vector<std::string>{c.line}) << c.id;
  }
  sys.Clear();
  // The entries have indexes 0 to 4, so 5 is the first one past the end and must be ignored
  // although the id lies in the entry range.
  app->OnCommand(5);    // beyond the five entries
  app->OnCommand(119);  // no such command
  EXPECT_TRUE(sys.Log().empty());
  // Id 117 posted a line above, so an empty log here can only come from the missing main window.
  app->SetHwnd(nullptr);
  app->OnCommand(117);
  EXPECT_TRUE(sys.Log().empty());
}

TEST_F(AppManagerTest, EntryStartsRaisesOrPostsByItsAction) {
  // Not running: started with empty arguments.
  app->OnCommand(4);
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"launch \\ResidentFlash\\Memo.exe []"});
  // Running "Wendix": raised, then its message posted, then shown.
  sys.Add(L"Zorkel");
  sys.Clear();
  app->OnCommand(0);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"foreground Zorkel", "post Zorkel 1234 1 2", "show Zorkel 5"}));
  // A "message" entry posts to its window, or shows its error text.
  app->OnCommand(3);
  // The absent "Tambor" window decides two things: the post has no target, and the error text goes
  // to the popup instead of through the call program.
  EXPECT_EQ(Popup(), "no call");
  sys.Add(L"Tambor");
  sys.Clear();
  app->OnCommand(3);
  // The window is neither raised nor shown for this kind of entry.
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"post Tambor 3000 5 6"});
}

TEST_F(AppManagerTest, FailedStartShowsTheEntryErrorInThePopup) {
  sys.launchFails = true;
  app->OnCommand(4);
  // The order matters: the failed start comes first, then the Launcher is brought forward, and the
  // text is sent last, when the popup has been prepared by the two sends before it.
  EXPECT_EQ(sys.Log(),
            (std::vector<std::string>{"launch \\ResidentFlash\\Memo.exe []", "show main 5", "foreground main",
                                      "send main 2028 2 1001", "send main 2028 9 0", "send main 2028 7 memo failed"}));
}

TEST_F(AppManagerTest, RestrictionMarkerBlocksOnlyStartsOfTheRestrictedTitles) {
  // The marker counts by its mere existence; no content is given to it.
  sys.files.insert(UseRestrictionMarker);
  struct Case {
    unsigned id;
    std::string text;
  } cases[] = {{0, "\r\nWendix 사용이 제한된 상태입니다."},
               {1, "\r\nVemo 사용이 제한된 상태입니다."},
               {2, "\r\nDMB 사용이 제한된 상태입니다."}};
  // The popup text is checked as well as the missing start, so a silent refusal would fail. Entry
  // 2 is titled "dmb" but must be announced as "DMB".
  for (const Case& c : cases) {
    sys.Clear();
    app->OnCommand(c.id);
    EXPECT_TRUE(sys.Matching("launch").empty()) << c.id;
    EXPECT_EQ(Popup(), c.text) << c.id;
  }
  sys.Clear();
  app->OnCommand(4);  // other entries still start
  EXPECT_EQ(sys.Matching("launch").size(), 1u);
  // The marker is still present, so this shows that a running program is raised without regard to
  // it.
  sys.Add(L"Vemo");  // a running program is raised as usual
  sys.Clear();
  app->OnCommand(1);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"copy Vemo 1038 0 timeout 5000", "foreground Vemo", "show Vemo 5"}));
}

TEST_F(AppManagerTest, NarrowPlayerEntryBringsTheSdNavigationFirst) {
  HWND player = sys.Add(L"KESTRINE");
  sys.Add(L"Vemo");
  // The player's client width picks the path: at 480 the SD navigation is raised first and the
  // player after it, which leaves the player in front. At 800 the navigation gets no copy message.
  sys.clientRects[player] = {0, 0, 480, 272};
  app->OnCommand(2);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"copy Vemo 1036 0 timeout 5000", "foreground Vemo",
                                                 "foreground KESTRINE", "post KESTRINE 1500 7 8", "show KESTRINE 5"}));
  sys.clientRects[player] = {0, 0, 800, 480};
  sys.Clear();
  app->OnCommand(2);
  EXPECT_EQ(sys.Matching("copy").size(), 0u);
}

TEST_F(AppManagerTest, VolumeRules) {
  // From level 0 a step starts at the backup: up restores it, held within 1 to 10 (0 gives 1, 12
  // gives 10), and down goes one below it (6 gives 5). A nonzero result becomes the backup too.
  // Setting 0 keeps a backup of 7 but turns a backup of 1 into 0. Values outside 0 to 10 change
  // and save nothing.
  struct Case {
    const char* name;
    WPARAM code;
    LPARAM value;
    int level, backup;  // before
    int wantLevel, wantBackup;
    bool saved;
  } cases[] = {
      {"up from 0 with backup 1", APPMSG_VOLUME_UP, 0, 0, 1, 1, 1, true},
      {"up from 0 with backup 0", APPMSG_VOLUME_UP, 0, 0, 0, 1, 1, true},
      {"up from 0 with backup 10", APPMSG_VOLUME_UP, 0, 0, 10, 10, 10, true},
      {"up from 4", APPMSG_VOLUME_UP, 0, 4, 9, 5, 5, true},
      {"up at 10", APPMSG_VOLUME_UP, 0, 10, 3, 10, 10, true},
      {"up from 0 with a broadcast backup 12", APPMSG_VOLUME_UP, 0, 0, 12, 10, 10, true},
      {"down from 1", APPMSG_VOLUME_DOWN, 0, 1, 7, 0, 1, true},
      {"down from 0 with backup 6", APPMSG_VOLUME_DOWN, 0, 0, 6, 5, 5, true},
      {"down from 0 with backup 0", APPMSG_VOLUME_DOWN, 0, 0, 0, 0, 0, false},
      {"set 0 with backup 1", APPMSG_SET_VOLUME, 0, 5, 1, 0, 0, true},
      {"set 0 with backup 7", APPMSG_SET_VOLUME, 0, 5, 7, 0, 7, true},
      {"set 3", APPMSG_SET_VOLUME, 3, 5, 7, 3, 3, true},
      {"set 11", APPMSG_SET_VOLUME, 11, 5, 7, 5, 7, false},
      {"set -1", APPMSG_SET_VOLUME, -1, 5, 7, 5, 7, false},
      {"set all 9", APPMSG_SET_VOLUME_ALL, 9, 5, 7, 9, 9, true},
      {"set all 0 with backup 1", APPMSG_SET_VOLUME_ALL, 0, 5, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SetLevels(c.level, c.backup);
    // Written after SetLevels, so nothing stored earlier counts as a save. 0x7F is 127, which no
    // case expects as a backup level, so finding it again means the file was not written.
    testtree::WriteText(kStateFile, std::string(9, '\x7F'));
    Act(c.code, c.value);
    EXPECT_EQ(settings->GetVolume(), c.wantLevel) << c.name;
    EXPECT_EQ(settings->GetBackupVolume(), c.wantBackup) << c.name;
    EXPECT_EQ(SavedBackup() != 0x7F, c.saved) << c.name;
    if (c.saved) {
      EXPECT_EQ(SavedBackup(), c.wantBackup) << c.name;
    }
  }
}

TEST_F(AppManagerTest, MuteToggleRemembersTheLevelAndTellsThePlayer) {
  sys.Add(L"KESTRINE");
  // The backup starts at 3 to prove that muting replaces it with the current level 6, which the
  // second press then restores.
  SetLevels(6, 3);
  app->OnCommand(ID_VOLUME_BUTTON);
  EXPECT_EQ(settings->GetVolume(), 0);
  EXPECT_EQ(settings->GetBackupVolume(), 6);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"post KESTRINE 1324 401 0", "notify KESTRINE 1325 803 0"}));
  sys.Clear();
  app->OnCommand(ID_VOLUME_BUTTON);
  EXPECT_EQ(settings->GetVolume(), 6);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"post KESTRINE 1324 401 6", "notify KESTRINE 1325 803 6"}));
  // A backup level out of range (another program's broadcast) unmutes to 10.
  SetLevels(0, 12);
  app->OnCommand(ID_VOLUME_BUTTON);
  EXPECT_EQ(settings->GetVolume(), 10);
}

TEST_F(AppManagerTest, VolumeReachesEveryListener) {
  sys.Add(L"Zorkel");
  sys.Add(L"KESTRINE");
  sys.Add(L"SETUP");
  sys.Add(L"Vemo");
  struct Case {
    int level;
    // The SD navigation gets half the level, rounded down but at least 1 while there is sound: 3
    // gives 1, 1 gives 1 instead of 0, and 10 gives 5.
    int naviLevel;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {10, 5}};
  for (const Case& c : cases) {
    SetLevels(c.level, 5);
    app->BroadcastVolume();
    std::string v = std::to_string(c.level);
    // The whole log is compared, so the order of the listeners and the kind of call are fixed too:
    // three notifies, then a copy message with a 5000 ms limit.
    EXPECT_EQ(sys.Log(),
              (std::vector<std::string>{"notify Zorkel 1325 803 " + v, "notify KESTRINE 1325 803 " + v,
                                        "notify SETUP 1325 803 " + v,
                                        "copy Vemo 1069 4 " + std::to_string(c.naviLevel) + " timeout 5000"}));
  }
  sys.files.insert(L"\\SDMMC\\Qel\\Bin");
  sys.Clear();
  app->BroadcastVolume();
  EXPECT_EQ(sys.Matching("copy Vemo 1144").size(), 1u);
  // Code 401 posts to the player and "SETUP" only, and re-shows the gauge.
  SetLevels(4, 4);
  // The level was 4, so the 7 in both posts shows that the new level is stored or passed on before
  // the listeners hear of it.
  Act(APPMSG_SET_VOLUME, 7);
  EXPECT_EQ(sys.Log(),
            (std::vector<std::string>{"post KESTRINE 1325 803 7", "post SETUP 1325 803 7", "send main 1326 0 0"}));
}

TEST_F(AppManagerTest, PlayerStartArguments) {
  struct Case {
    WPARAM code;
    LPARAM value;
    // Goes into the player entry's enable field. With 0 both codes give "TPEG Only"; with 1 the
    // first code picks "ICON" or "NORMAL" by its value.
    int enable;
    std::string args;
  } cases[] = {
      {APPMSG_START_PLAYER, 1, 1, "ICON"},           {APPMSG_START_PLAYER, 0, 1, "NORMAL"},
      {APPMSG_START_PLAYER, 1, 0, "TPEG Only"},      {APPMSG_START_PLAYER_TPEG, 0, 1, "TPEG"},
      {APPMSG_START_PLAYER_TPEG, 0, 0, "TPEG Only"},
  };
  for (const Case& c : cases) {
    // Each case needs other entries, and existing singletons would keep the previous ones, so both
    // are destroyed before Prepare loads them again.
    CAppManager::DestroyInstance();
    CLauncherSettings::DestroyInstance();
    Prepare(Entries(c.enable), 5);
    Act(c.code, c.value);
    EXPECT_EQ(sys.Log(), std::vector<std::string>{"launch \\ResidentFlash\\Programs\\Kestrine.exe [" + c.args + "]"})
        << c.code << " " << c.value << " " << c.enable;
  }
  // A running player is left alone; the marker stops both codes, 301 with a text.
  sys.files.insert(UseRestrictionMarker);
  sys.Clear();
  Act(APPMSG_START_PLAYER_TPEG, 0);
  EXPECT_TRUE(sys.Log().empty());
  Act(APPMSG_START_PLAYER, 0);
  EXPECT_EQ(Popup(), "\r\nDMB 사용이 제한된 상태입니다.");
  // The marker is removed first, so the silence below is due to the running player and not to the
  // restriction.
  sys.files.clear();
  sys.Add(L"KESTRINE");
  sys.Clear();
  Act(APPMSG_START_PLAYER, 0);
  EXPECT_TRUE(sys.Log().empty());
}

TEST_F(AppManagerTest, NavigationStartPicksTheSdProgramWhenTheCardHasOne) {
  Act(APPMSG_START_NAVI, 0);
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"launch \\ResidentFlash\\Zorkel\\Zorkel.exe []"});
  // "\SDMMC\Qel\Bin" alone selects the SD program, whose path is not set.
  sys.files.insert(L"\\SDMMC\\Qel\\Bin");
  sys.Clear();
  Act(APPMSG_START_NAVI, 0);
  EXPECT_EQ(Popup(), "\r\nVemo를 실행할 수 없습니다.");
  // Running, or restricted: nothing.
  sys.Add(L"Vemo");
  sys.Clear();
  Act(APPMSG_START_NAVI, 0);
  EXPECT_TRUE(sys.Log().empty());
  // Assignment replaces the whole set: the card's directory disappears as the marker arrives. No
  // popup is expected, unlike with the entry buttons.
  sys.files = {UseRestrictionMarker};
  Act(APPMSG_START_NAVI, 0);
  EXPECT_TRUE(sys.Log().empty());
}

TEST_F(AppManagerTest, ExitToShell) {
  for (const wchar_t* w : {L"Cardune", L"Ospreal", L"Fulgrim", L"Tambor", L"TamborSmsHst", L"HHTaskBar"}) sys.Add(w);
  // With a shell already running no start is expected. The Launcher's own message comes last,
  // after the other programs were told and the task bar is visible again.
  sys.running.insert(L"explorer.exe");
  Act(APPMSG_EXIT_TO_SHELL, 0);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"post Cardune 2 0 0", "post Ospreal 2119 0 0", "post Fulgrim 2119 0 0",
                                                 "post Tambor 2 0 0", "post TamborSmsHst 2 0 0", "show HHTaskBar 5",
                                                 "post main 2 0 0"}));
  // No shell running and none can start: the Launcher stays.
  sys.running.clear();
  // The start is still tried once; its failure brings one message box, and the Launcher must not
  // close itself, or the user would be left without any shell.
  sys.launchFails = true;
  sys.Clear();
  app->OnCommand(ID_EXIT_TO_SHELL);
  EXPECT_EQ(sys.Matching("launch"), std::vector<std::string>{"launch explorer.exe []"});
  EXPECT_EQ(sys.Matching("msgbox").size(), 1u);
  EXPECT_TRUE(sys.Matching("post main").empty());
}

TEST_F(AppManagerTest, ViewerCloseGivesUpOnAViewerThatStays) {
  sys.Add(L"Jaspin");
  // The fake window never goes away, so the loop runs to its limit: 10 posts with 10 waits of 300
  // ms, 3 seconds in all.
  Act(APPMSG_CLOSE_VIEWER, 0);
  EXPECT_EQ(sys.Matching("post Jaspin 18").size(), (size_t)VIEWER_CLOSE_TRIES);
  EXPECT_EQ(sys.Matching("sleep 300").size(), (size_t)VIEWER_CLOSE_TRIES);
}

TEST_F(AppManagerTest, OtherProgramStarts) {
  Act(APPMSG_START_CAMERA, 0);
  // The camera program receives the call program's window handle as a decimal number, or 0 when
  // that window does not exist.
  HWND call = sys.Add(L"Tambor");
  Act(APPMSG_START_CAMERA, 0);
  Act(APPMSG_START_RECORDER, 0);
  Act(APPMSG_START_HELPER, 0);  // no helper on the card
  sys.files.insert(L"\\SDMMC\\Yarrick.exe");
  Act(APPMSG_START_HELPER, 0);
  // The log is not cleared in between: five requests give four starts, because the first helper
  // request finds no file.
  EXPECT_EQ(sys.Matching("launch"),
            (std::vector<std::string>{
                "launch \\Residentflash\\programs\\Trellin.exe [-h 0]",
                "launch \\Residentflash\\programs\\Trellin.exe [-h " + std::to_string((intptr_t)call) + "]",
                "launch \\ResidentFlash\\Tambor\\Belvast.exe []", "launch \\SDMMC\\Yarrick.exe []"}));
}

TEST_F(AppManagerTest, MessagesGoThroughTheCallProgramWhenItRuns) {
  sys.Add(L"Tambor");
  EXPECT_EQ(app->ShowMessage("\r\nabc"), 1);
  EXPECT_EQ(sys.Log(), std::vector<std::string>{"copy Tambor 9006 \r\nabc"});
  sys.Clear();
  // A notice with these values and a card message with value 0 must stay silent; only the card
  // message with value 1 produces a text.
  app->OnAppMessage(WM_DEVICE_NOTICE, 0x8000, 100);
  app->OnAppMessage(WM_SDCARD_MISSING, 1, 0);
  EXPECT_TRUE(sys.Log().empty());
  app->OnAppMessage(WM_SDCARD_MISSING, 1, 1);
  EXPECT_EQ(sys.Matching("copy Tambor 9006").size(), 1u);
}

TEST_F(AppManagerTest, CallProgramRaisedOrStarted) {
  app->OnCommand(ID_CALL_PROGRAM);
  // After a start the Launcher also posts 2028 with 120 to itself; when the window exists, it
  // sends itself 2028 with 5 before raising it.
  EXPECT_EQ(sys.Log(),
            (std::vector<std::string>{"launch \\ResidentFlash\\Tambor\\Tambor.exe []", "post main 2028 120 0"}));
  sys.Add(L"Tambor");
  sys.Clear();
  Act(APPMSG_SHOW_CALL, 0);
  EXPECT_EQ(sys.Log(), (std::vector<std::string>{"send main 2028 5 0", "foreground Tambor", "show Tambor 5"}));
}

}  // namespace
