/*
 * Checks the settings object against a wiped file system, an emptied registry key and two fakes,
 * one recording the master volumes it is sent, the other standing for the backlight driver. SetUp
 * builds a complete, healthy installation; tests then damage or replace parts of it and compare
 * device values, registry values and the raw bytes of the state file. The fakes and the settings
 * object belong to the fixture, so each test starts with unloaded settings holding volume 8 and
 * backlight 4.
 */
#include "launcher_settings.h"

#include <gtest/gtest.h>
#include <pl_platform.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "shared/registry_keys.h"
#include "tree_testing.h"

namespace {

const wchar_t* const kFolder = L"\\ResidentFlash\\Programs";
const wchar_t* const kState = L"\\ResidentFlash\\state.dat";

// The waveOut device as the settings see it.
struct FakeVolume : IVolumeOut {
  // Accepted values in call order, so tests can count writes as well as check the last one.
  std::vector<DWORD> values;
  // A refused call is not recorded, which keeps failed writes out of the counts.
  bool fail = false;
  BOOL SetMasterVolume(DWORD value) override {
    if (fail) return FALSE;
    values.push_back(value);
    return TRUE;
  }
};

// "BKL1:": keeps the raw value last set and answers reads with a byte.
struct FakeBacklight : PlStreamDriver {
  DWORD lastSet = 0;
  int sets = 0;
  // Raw driver byte, not a level: 10 reads as (10 >> 1) - 1 = 4, the same as the default level.
  BYTE readByte = 10;
  bool failRead = false;
  int ctx = 0;
  // Any non-null pointer will do as the open context; the fake keeps its state in its own fields.
  void* Open(DWORD, DWORD) override { return &ctx; }
  void Close(void*) override {}
  BOOL IoControl(void*, DWORD code, LPVOID in, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override {
    if (code == IOCTL_BKL_SET_LEVEL && in) {
      std::memcpy(&lastSet, in, sizeof(DWORD));
      sets++;
      return TRUE;
    }
    // With failRead set, a read falls through to the error below and leaves the caller's byte
    // untouched.
    if (code == IOCTL_BKL_GET_LEVEL && out && outSize >= 1 && !failRead) {
      *(BYTE*)out = readByte;
      if (returned) *returned = 1;
      return TRUE;
    }
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
};

std::string Bytes(const std::string& s) {
  std::string out;
  // Two hex digits, a space and the terminator fill the four characters exactly.
  char buf[4];
  for (unsigned char c : s) {
    snprintf(buf, sizeof(buf), "%02X ", c);
    out += buf;
  }
  // Removes the space after the last byte, so expected strings need none at the end.
  if (!out.empty()) out.pop_back();
  return out;
}

// The program's log lines that hold text.
std::vector<std::string> LogLinesWith(const std::string& text) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code passed in, a log folder that does not exist yet gives an empty list
  // instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(pl_run_dir() + "/log", ec)) {
    std::ifstream f(e.path());
    std::string line;
    while (std::getline(f, line))
      if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

std::string StateBytes(uint8_t mute, int32_t volume, int32_t backlight) {
  // The struct is packed, so its memory is the file's image: one mute byte, then two 4-byte
  // levels.
  LauncherState st{mute, volume, backlight};
  return std::string((const char*)&st, sizeof(st));
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pl_fault_clear();
    testtree::WipeFileSystem();
    // Load takes its folder from the module path, so this must lead to the folder in kFolder where
    // the files are written.
    setenv("TERMINAL_EXE_PATH", "\\ResidentFlash\\Programs\\Launcher.exe", 1);  // as the starter gives it
    // Deleted and created again, so the key exists but holds no values: reads fall back, while
    // writes have somewhere to go.
    RegDeleteKey(HKEY_CURRENT_USER, regkeys::kVolumeKey);
    HKEY key;
    RegCreateKeyEx(HKEY_CURRENT_USER, regkeys::kVolumeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    pl_register_driver(L"BKL1:", &bkl);
    // Needed before any load, because SetVolume fails without a device.
    s.SetVolumeOut(&vol);
    WriteConfig(0);
    // No exepath, so the entry is kept without any program file on the disk.
    testtree::WriteText(std::wstring(kFolder) + L"\\launcher.dat", "[0]\ntitle=dmb\n");
  }
  void TearDown() override {
    pl_unregister_driver(L"BKL1:");
    pl_fault_clear();
  }
  // The argument becomes ConfigMute; 1 turns the volume lock on.
  void WriteConfig(int mute) {
    testtree::WriteText(std::wstring(kFolder) + L"\\config.ini",
                        "[path]\nnandflash=\\ResidentFlash\\Img\n[run]\ntambor=\\ResidentFlash\\Tambor.exe\n"
                        "wendix=\\ResidentFlash\\Zorkel\\Zorkel.exe\nvemo=\\SDMMC\\Qel\\Bin\\Vemo.exe\n[setting]"
                        "\ncompany=3\nForeLauncher=1\n"
                        "ConfigMute=" +
                            std::to_string(mute) + "\npath=\\ResidentFlash\\state.dat\n");
  }
  DWORD RegValue(const wchar_t* name) {
    HKEY key;
    // The marker comes back when the key or value is missing, which tells "never written" from a
    // stored 0.
    DWORD v = 0xDEADBEEF, size = sizeof(v), type = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, regkeys::kVolumeKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegQueryValueEx(key, name, nullptr, &type, (LPBYTE)&v, &size);
      RegCloseKey(key);
    }
    return v;
  }
  void SetRegValue(const wchar_t* name, DWORD v) {
    HKEY key;
    // A failed assertion returns from this helper only; the calling test goes on, marked as
    // failed.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, regkeys::kVolumeKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, (const BYTE*)&v, sizeof(v));
    RegCloseKey(key);
  }
  int Load() { return s.Load(nullptr, nullptr); }

  FakeVolume vol;
  FakeBacklight bkl;
  CLauncherSettings s;
};

TEST_F(SettingsTest, FirstStartCreatesTheStateFileWithDefaults) {
  EXPECT_EQ(Load(), 4);
  // Mute 0, volume 8, backlight 4, each level with its low byte first.
  EXPECT_EQ(Bytes(testtree::ReadText(kState)), "00 08 00 00 00 04 00 00 00");
  // One write: with the mute flag at 0, loading does not add the silencing second one.
  ASSERT_EQ(vol.values.size(), 1u);
  EXPECT_EQ(vol.values[0], 0xC8C8C8C8u);
  EXPECT_EQ(RegValue(regkeys::kVolume), 0xC8C8C8C8u);
  EXPECT_EQ(bkl.lastSet, 10u);  // (4 + 1) x 2
  EXPECT_STREQ(s.GetImagePath().c_str(), L"\\ResidentFlash\\Img");
  EXPECT_STREQ(s.GetCallProgramPath().c_str(), L"\\ResidentFlash\\Tambor.exe");
  EXPECT_STREQ(s.GetFlashNaviPath().c_str(), L"\\ResidentFlash\\Zorkel\\Zorkel.exe");
  EXPECT_STREQ(s.GetSdNaviPath().c_str(), L"\\SDMMC\\Qel\\Bin\\Vemo.exe");
  EXPECT_STREQ(s.GetStatePath().c_str(), kState);
  EXPECT_EQ(s.GetCompany(), 3);
  EXPECT_EQ(s.GetForeLauncher(), 1);
  EXPECT_EQ(s.GetVolumeLock(), 0);
}

TEST_F(SettingsTest, SaveWritesBackupVolumeAndBacklightOverTheStart) {
  // The four extra bytes show that saving overwrites the record without cutting the file; they
  // return below as 74 61 69 6C.
  testtree::WriteText(kState, StateBytes(0, 6, 2) + "tail");
  EXPECT_EQ(Load(), 2);
  // Level 2 is sent as (2 + 1) x 2.
  EXPECT_EQ(bkl.lastSet, 6u);
  s.SetBackupVolume(5);
  bkl.readByte = 8;  // level 3
  EXPECT_TRUE(s.SaveState());
  EXPECT_EQ(Bytes(testtree::ReadText(kState)), "00 05 00 00 00 03 00 00 00 74 61 69 6C");
}

TEST_F(SettingsTest, MuteFlagStartsSilentAndIsClearedBySave) {
  // Saving takes the volume from this value, not from the level in use, so the 7 survives the
  // muted start.
  SetRegValue(regkeys::kBakVol, 7);
  testtree::WriteText(kState, StateBytes(1, 7, 4));
  Load();
  // The saved level goes out first and then 0, so both writes are recorded.
  ASSERT_EQ(vol.values.size(), 2u);
  EXPECT_EQ(vol.values[0], kVolumeSteps[7]);
  EXPECT_EQ(vol.values[1], 0u);
  EXPECT_EQ(s.GetVolume(), 0);
  EXPECT_EQ(s.GetBackupVolume(), 7);
  s.SaveState();
  // The backlight 4 comes from the fake's default byte 10, read during the save.
  EXPECT_EQ(Bytes(testtree::ReadText(kState)), "00 07 00 00 00 04 00 00 00");
}

TEST_F(SettingsTest, LevelZeroBacklightLoadsAsOne) {
  testtree::WriteText(kState, StateBytes(0, 8, 0));
  // The result is raised to 1 because 0 would mean that loading failed.
  EXPECT_EQ(Load(), 1);
}

TEST_F(SettingsTest, ShortStateFileGivesDefaults) {
  // The length is given because the text starts with a zero byte. Two bytes are short of a record,
  // so the 2 is not taken as part of a volume.
  testtree::WriteText(kState, std::string("\x00\x02", 2));
  EXPECT_EQ(Load(), 4);
  EXPECT_EQ(vol.values.at(0), kVolumeSteps[8]);
}

TEST_F(SettingsTest, LoadFailsWithoutEitherFile) {
  DeleteFile((std::wstring(kFolder) + L"\\launcher.dat").c_str());
  EXPECT_EQ(Load(), 0);
  // config.ini is read before launcher.dat, whose absence stops the load only afterwards.
  EXPECT_STREQ(s.GetImagePath().c_str(), L"\\ResidentFlash\\Img");  // config.ini values stay
  DeleteFile((std::wstring(kFolder) + L"\\config.ini").c_str());
  EXPECT_EQ(Load(), 0);
}

TEST_F(SettingsTest, EntriesSkipNamedButMissingPrograms) {
  testtree::WriteText(L"\\ResidentFlash\\A.exe", "x");
  testtree::WriteText(L"\\ResidentFlash\\C.exe", "x");
  // Longer than the 64-character field, to show the cut to 63 characters and a terminator.
  std::string title(100, 't');
  testtree::WriteText(std::wstring(kFolder) + L"\\launcher.dat",
                      "[0]\ntitle=" + title +
                          "\nexepath=\\ResidentFlash\\A.exe\nx=10\nenable=1\n"
                          "[1]\ntitle=gone\nexepath=\\ResidentFlash\\B.exe\n"
                          "[2]\ntitle=third\nexepath=\\ResidentFlash\\C.exe\nmessage=1234\naction=message\n"
                          "[3]\ntitle=short\nexepath=\\a.ex\n");
  Load();
  // Only [1] is dropped, so [2] and [3] move up to indexes 1 and 2.
  ASSERT_EQ(s.GetEntryCount(), 3);
  const LauncherEntry* e = s.GetEntries();
  EXPECT_EQ(std::wstring(e[0].title), std::wstring(63, L't'));
  EXPECT_EQ(e[0].x, 10);
  EXPECT_EQ(e[0].enable, 1);
  EXPECT_STREQ(e[1].title, L"third");
  EXPECT_EQ(e[1].message, 1234);
  EXPECT_STREQ(e[1].action, L"message");
  EXPECT_STREQ(e[2].title, L"short");  // five characters or fewer: never tested
}

TEST_F(SettingsTest, MissingSectionGivesAnEmptyEntry) {
  testtree::WriteText(std::wstring(kFolder) + L"\\launcher.dat", "[0]\ntitle=a\n[5]\ntitle=b\n");
  Load();
  // Two sections make two entries, read as [0] and [1]. The title in [5] appears nowhere, and the
  // absent [1] gives an empty one.
  ASSERT_EQ(s.GetEntryCount(), 2);
  EXPECT_STREQ(s.GetEntries()[1].title, L"");
}

TEST_F(SettingsTest, VolumeLevelsMapToTheMasterVolume) {
  for (int level = 0; level <= 10; level++) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(s.SetVolume(level));
    // Multiplying by 0x01010101 repeats the byte 25 x level in all four places: level 3 gives 75,
    // or 0x4B4B4B4B. Level 10 stands apart, since the rule would give 0xFA.
    DWORD expected = level == 10 ? 0xFFFFFFFFu : 0x01010101u * (DWORD)(25 * level);
    EXPECT_EQ(vol.values.back(), expected);
    EXPECT_EQ(RegValue(regkeys::kVolume), expected);
    EXPECT_EQ(s.GetVolume(), level);
  }
  // What the rule would give for level 10. It is not in the table, so it reads as 0 and not as the
  // nearest level.
  SetRegValue(regkeys::kVolume, 0xFAFAFAFA);
  EXPECT_EQ(s.GetVolume(), 0);
}

TEST_F(SettingsTest, LevelsOutsideTheTableChangeNothing) {
  // Leaves one recorded write and level 4 in the registry, against which the refused calls are
  // compared.
  s.SetVolume(4);
  for (int level : {11, -1, -100000}) {
    SCOPED_TRACE(level);
    EXPECT_FALSE(s.SetVolume(level));
    EXPECT_EQ(vol.values.size(), 1u);
    EXPECT_EQ(s.GetVolume(), 4);
  }
}

TEST_F(SettingsTest, StateFileLevelOutOfRangeIsClamped) {
  testtree::WriteText(kState, StateBytes(0, -3, 4));
  Load();
  EXPECT_EQ(vol.values.at(0), kVolumeSteps[0]);
  // Cleared so that index 0 below is the second load's write.
  vol.values.clear();
  testtree::WriteText(kState, StateBytes(0, 12, 4));
  Load();
  EXPECT_EQ(vol.values.at(0), kVolumeSteps[10]);
}

TEST_F(SettingsTest, VolumeLockSilencesEveryWrite) {
  WriteConfig(1);
  // The lock takes effect only once config.ini has been read.
  Load();
  // Success is reported although 0 was sent: the lock changes the value, not the result.
  EXPECT_TRUE(s.SetVolume(7));
  EXPECT_EQ(vol.values.back(), 0u);
  EXPECT_EQ(RegValue(regkeys::kVolume), 0u);
  EXPECT_EQ(s.GetVolume(), 0);
}

TEST_F(SettingsTest, DeviceErrorLeavesTheRegistryAlone) {
  s.SetVolume(3);
  vol.fail = true;
  EXPECT_FALSE(s.SetVolume(9));
  // Still level 3, because the registry is written only after the device has accepted the value.
  EXPECT_EQ(RegValue(regkeys::kVolume), kVolumeSteps[3]);
}

TEST_F(SettingsTest, MissingVolumeKeyStillSetsTheDevice) {
  RegDeleteKey(HKEY_CURRENT_USER, regkeys::kVolumeKey);
  EXPECT_EQ(s.GetVolume(), 0);
  EXPECT_TRUE(s.SetVolume(6));
  EXPECT_EQ(vol.values.back(), kVolumeSteps[6]);
  s.SetBackupVolume(3);
  // With no key to read, the level comes from the member that SetBackupVolume filled.
  EXPECT_EQ(s.GetBackupVolume(), 3);
}

TEST_F(SettingsTest, BackupVolumeMirrorsBakVol) {
  EXPECT_EQ(s.GetBackupVolume(), 8);  // no value yet: the construction value
  // Stored as given; the range is applied by ClampVolumeLevel when the number is to serve as a
  // level.
  s.SetBackupVolume(12);              // not range-checked
  EXPECT_EQ(RegValue(regkeys::kBakVol), 12u);
  SetRegValue(regkeys::kBakVol, 2);
  EXPECT_EQ(s.GetBackupVolume(), 2);
  EXPECT_EQ(CLauncherSettings::ClampVolumeLevel(12), 10);
  EXPECT_EQ(CLauncherSettings::ClampVolumeLevel(-1), 0);
}

TEST_F(SettingsTest, BacklightMapping) {
  s.SetBacklight(3);
  EXPECT_EQ(bkl.lastSet, 8u);
  bkl.readByte = 8;
  EXPECT_EQ(s.GetBacklight(), 3);
  // Both halve to 0, and 0 - 1 masked to a byte is 255.
  for (BYTE dark : {0, 1}) {
    bkl.readByte = dark;
    EXPECT_EQ(s.GetBacklight(), 255);
  }
}

TEST_F(SettingsTest, FailedBacklightReadKeepsTheLastGoodLevel) {
  testtree::WriteText(kState, StateBytes(0, 8, 6));
  Load();
  bkl.readByte = 8;
  // This good read replaces the loaded level 6, so 3 is what the failing reads below must return.
  EXPECT_EQ(s.GetBacklight(), 3);
  bkl.failRead = true;
  EXPECT_EQ(s.GetBacklight(), 3);
  EXPECT_TRUE(s.SaveState());
  // The volume is 8 from the object's own default, as the registry holds no backup value here.
  EXPECT_EQ(Bytes(testtree::ReadText(kState)), "00 08 00 00 00 03 00 00 00");
}

TEST_F(SettingsTest, DarkScreenIsNeverSaved) {
  testtree::WriteText(kState, StateBytes(0, 8, 6));
  Load();
  bkl.readByte = 0;  // dark
  // The dark read does not replace the 6 kept from loading, and that is what gets saved.
  EXPECT_TRUE(s.SaveState());
  EXPECT_EQ(Bytes(testtree::ReadText(kState)), "00 08 00 00 00 06 00 00 00");
  pl_unregister_driver(L"BKL1:");  // no device at all
  // The device cannot be opened, so the kept level is returned.
  EXPECT_EQ(s.GetBacklight(), 6);
}

TEST_F(SettingsTest, SaveFailsWithoutStateFile) {
  Load();
  // Loading had created the file, so it has to be removed again to reach the failing case.
  DeleteFile(kState);
  EXPECT_FALSE(s.SaveState());
  EXPECT_FALSE(testtree::Exists(kState));
}

TEST_F(SettingsTest, FileExistsFindsFilesAndFolders) {
  testtree::WriteText(L"\\SDMMC\\NAM_COMPLETE", "");
  EXPECT_TRUE(CLauncherSettings::FileExists(L"\\SDMMC\\NAM_COMPLETE"));
  // Names match without regard to case.
  EXPECT_TRUE(CLauncherSettings::FileExists(L"\\sdmmc\\nam_complete"));
  EXPECT_TRUE(CLauncherSettings::FileExists(L"SDMMC\\NAM_COMPLETE"));  // as the start-up asks
  EXPECT_TRUE(CLauncherSettings::FileExists(L"\\SDMMC"));
  EXPECT_FALSE(CLauncherSettings::FileExists(L"\\SDMMC\\Halbeck.exe"));
}

TEST_F(SettingsTest, WindowLookupsFindTheProgramsByName) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"Plovan_ipc";
  RegisterClass(&wc);
  // A second class with the same window procedure, so that class and title can be varied
  // independently.
  wc.lpszClassName = L"OTHER";
  RegisterClass(&wc);
  EXPECT_EQ(CLauncherSettings::FindCallProgramWindow(), nullptr);
  auto make = [](const wchar_t* cls, const wchar_t* title) {
    return CreateWindowEx(0, cls, title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  };
  HWND foreignNavi = make(L"OTHER", L"Zorkel");
  EXPECT_EQ(CLauncherSettings::FindFlashNaviWindow(), nullptr);  // the class must match too
  HWND navi = make(L"Plovan_ipc", L"Zorkel");
  HWND call = make(L"OTHER", L"Tambor");
  HWND vemo = make(L"OTHER", L"Vemo");
  HWND player = make(L"OTHER", L"KESTRINE");
  EXPECT_EQ(CLauncherSettings::FindFlashNaviWindow(), navi);
  EXPECT_EQ(CLauncherSettings::FindCallProgramWindow(), call);
  EXPECT_EQ(CLauncherSettings::FindSdNaviWindow(), vemo);
  EXPECT_EQ(CLauncherSettings::FindPlayerWindow(), player);
  DestroyWindow(call);
  // The lookup searches anew at each call, so a closed window is not returned from an earlier
  // result.
  EXPECT_EQ(CLauncherSettings::FindCallProgramWindow(), nullptr);
  for (HWND h : {foreignNavi, navi, vemo, player}) DestroyWindow(h);
}

TEST_F(SettingsTest, SingletonLivesUntilDestroyed) {
  CLauncherSettings* a = CLauncherSettings::GetInstance();
  EXPECT_EQ(a, CLauncherSettings::GetInstance());
  CLauncherSettings::DestroyInstance();
  CLauncherSettings* b = CLauncherSettings::GetInstance();
  // Not compared with the first pointer, since the new object may get the same address. The null
  // entry list shows that it is unloaded.
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(b->GetEntries(), nullptr);
  CLauncherSettings::DestroyInstance();
}

// A level of the state file out of its range takes its default (the volume
// its nearest level) with one log line naming the file; a dark level from a
// damaged file no longer starts the terminal dark.
TEST_F(SettingsTest, StateLevelsOutOfRangeTakeTheirDefaultsWithALogLine) {
  const struct {
    uint8_t mute;
    int32_t volume, backlight;
    int loaded;           // what Load returns
    DWORD backlightSent;  // to "BKL1:"
    int volumeLevel;
    const char* logged;  // "" for none
  } cases[] = {
      {0, 8, (int32_t)0xFFFFFFFF, 4, 10, 8, "backlight level -1 out of 0-126, the default 4 is used"},
      {0, 8, 127, 4, 10, 8, "backlight level 127 out of 0-126"},
      {0, 8, 0x7FFFFFFF, 4, 10, 8, "backlight level 2147483647 out of 0-126"},
      {0, 8, 126, 126, 254, 8, ""},
      {0, 12, 4, 4, 10, 10, "volume level 12 out of 0-10, 10 is used"},
      {0, -3, 4, 4, 10, 0, "volume level -3 out of 0-10, 0 is used"},
      {7, 6, 5, 5, 12, 6, "mute flag 7 out of 0-1, taken as 0"},
  };
  // The cases share one settings object. That works because each writes a complete record, so
  // values left from the previous case are not used as defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backlight);
    testtree::WriteText(kState, StateBytes(c.mute, c.volume, c.backlight));
    std::string stateFile = "state.dat: ";
    // The log keeps the lines of earlier cases, so only the growth in their number is checked.
    size_t before = LogLinesWith(stateFile).size();
    vol.values.clear();
    EXPECT_EQ(Load(), c.loaded);
    EXPECT_EQ(bkl.lastSet, c.backlightSent);
    // Also shows that mute flag 7 is not treated as 1, which would have caused a second write.
    ASSERT_EQ(vol.values.size(), 1u);
    EXPECT_EQ(vol.values[0], kVolumeSteps[c.volumeLevel]);
    std::vector<std::string> lines = LogLinesWith(stateFile);
    ASSERT_EQ(lines.size(), before + (c.logged[0] ? 1 : 0));
    if (c.logged[0]) {
      EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    }
  }
  // The volume keys work again: the screen reads as lit.
  bkl.readByte = (BYTE)bkl.lastSet;
  // The last case sent 12 for level 5, and the fake now returns that byte, which reads as 5 again.
  EXPECT_NE(s.GetBacklight(), BACKLIGHT_DARK);
}

// Damaged settings files keep what the Launcher does with them (no buttons,
// or no start) and say once in the log which file and what was wrong.
TEST_F(SettingsTest, DamagedSettingsFilesAreNamedInTheLog) {
  const std::wstring config = std::wstring(kFolder) + L"\\config.ini";
  const std::wstring dat = std::wstring(kFolder) + L"\\launcher.dat";
  const struct {
    const char* name;
    std::function<void()> damage;
    int loaded;
    int entries;
    const char* logged;
  } cases[] = {
      {"config.ini garbage", [&] { testtree::WriteText(config, std::string("\x01\xfe\x00zz\n\x7f", 7)); }, 4, 1,
       "config.ini lacks [path] nandflash, [run] tambor, [run] wendix, [setting] path"},
      {"config.ini missing", [&] { DeleteFile(config.c_str()); }, 0, 0, "config.ini cannot be read"},
      {"launcher.dat garbage", [&] { testtree::WriteText(dat, std::string("\x01\x02 garbage\n", 11)); }, 4, 0,
       "launcher.dat holds no entries"},
      {"launcher.dat missing", [&] { DeleteFile(dat.c_str()); }, 0, 0, "launcher.dat cannot be read"},
      {"launcher.dat programs gone", [&] { testtree::WriteText(dat, "[0]\ntitle=a\nexepath=\\Nowhere\\A.exe\n"); }, 4,
       0, "launcher.dat: none of its 1 entries names a program that exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand so that each case damages a fresh, healthy installation and not the remains
    // of the one before.
    SetUp();
    c.damage();
    size_t before = LogLinesWith("Launcher: ").size();
    // A new object, because entries from an earlier successful load would remain after a failed
    // one and spoil the expected count of 0.
    CLauncherSettings fresh;
    fresh.SetVolumeOut(&vol);
    // With a garbage config.ini the load still gives 4: the state path is empty, so the defaults
    // are used without touching a file.
    EXPECT_EQ(fresh.Load(nullptr, nullptr), c.loaded);
    EXPECT_EQ(fresh.GetEntryCount(), c.entries);
    std::vector<std::string> lines = LogLinesWith("Launcher: ");
    // Exactly one new line, so a second message about the same damage would fail the test.
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    TearDown();
  }
}

}  // namespace
