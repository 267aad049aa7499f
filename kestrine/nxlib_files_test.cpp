// The settings file and the channel file through the platform's files.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include <string>

#include "nxlib.h"
#include "nxlib_ini.h"
#include "nxlib_testing.h"

namespace {

std::wstring ReadAll(LPCWSTR path) {
  HANDLE f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return L"<missing>";
  char buf[4096];
  DWORD read = 0;
  ReadFile(f, buf, sizeof(buf), &read, nullptr);
  CloseHandle(f);
  return std::wstring(buf, buf + read);
}

void WriteAll(LPCWSTR path, const std::string& text) {
  HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr);
  CloseHandle(f);
}

// One channel, "MY MBC" (0x2222) in the third ensemble of the region.
EnsembleRecord& PutOneChannel() {
  EnsembleRecord& e = g_nxdb.ensembles[2];
  strcpy(e.label, "MBC");
  e.serviceCount = 1;
  strcpy(e.services[0].label, "MY MBC");
  e.services[0].sid = 0x2222;
  nxlib_BuildChannelList();
  return e;
}

class PlayerFiles : public ::testing::Test {
 protected:
  void SetUp() override { UseFreshPlayerFolder(); }
};

TEST_F(PlayerFiles, NamesFollowTheExecutable) {
  EXPECT_STREQ(nxlib_SettingsFileName(), L"\\ResidentFlash\\Programs\\Kestrine.ini");
  EXPECT_STREQ(nxlib_ChannelFileName(), L"\\ResidentFlash\\Programs\\Kestrine_channel00.ini");
  EXPECT_STREQ(nxlib_CaptureFileName(), L"\\ResidentFlash\\Programs\\Kestrine.ts");
  nxlib_SetRegion(7);
  EXPECT_STREQ(nxlib_ChannelFileName(), L"\\ResidentFlash\\Programs\\Kestrine_channel07.ini");
  nxlib_SetModulePath(L"\\Dir.v2\\Player");
  nxlib_InitFileNames();
  EXPECT_STREQ(nxlib_SettingsFileName(), L"\\Dir.v2\\Player.ini");
  nxlib_SetModulePath(nullptr);
}

TEST_F(PlayerFiles, FreshStartWritesTheThreeDefaults) {
  nxlib_LoadConfig();
  EXPECT_EQ(ReadAll(nxlib_SettingsFileName()), L"[main]\nrf_region=0\nlast_volume=500\nuse_capture=0\n");
  EXPECT_EQ(g_nxdb.settings.tpegProvider, 1);
  EXPECT_EQ(g_nxdb.settings.tpegTimeout, 360000);
}

TEST_F(PlayerFiles, BadValuesAreRewrittenZeroKeepsTheDefault) {
  WriteAll(nxlib_SettingsFileName(),
           "[main]\nrf_region=9\nlast_volume=-1\ntpeg_provider=0\nlast_channel_sid=4660\nuse_capture=2\n"
           "tpeg_timeout=5\n");
  nxlib_LoadConfig();
  EXPECT_EQ(g_nxdb.settings.region, 0);
  EXPECT_EQ(g_nxdb.settings.volume, 500);
  EXPECT_EQ(g_nxdb.settings.tpegProvider, 1);
  EXPECT_EQ(g_nxdb.settings.lastSid, 4660);
  EXPECT_EQ(g_nxdb.settings.useCapture, 2);
  EXPECT_EQ(g_nxdb.settings.tpegTimeout, 5);
  EXPECT_EQ(ReadAll(nxlib_SettingsFileName()),
            L"[main]\nrf_region=0\nlast_volume=500\ntpeg_provider=0\nlast_channel_sid=4660\nuse_capture=2\n"
            L"tpeg_timeout=5\n");
  int32_t v = 0;
  EXPECT_EQ(IniReadInt(L"no_such_key", &v), -1);
  EXPECT_EQ(IniWriteInt(L"last_channel_sid", 77), 1);
  EXPECT_EQ(IniReadInt(L"last_channel_sid", &v), 0);
  EXPECT_EQ(v, 77);
}

TEST_F(PlayerFiles, ChannelFileSavedAndLoaded) {
  nxlib_SetRegion(1);
  EXPECT_EQ(nxlib_LoadChannelFile(), 0);  // missing: the region's frequencies stay
  EXPECT_EQ(g_nxdb.ensembles[0].frequency, 181280);
  PutOneChannel();
  EXPECT_EQ(nxlib_SaveChannelFile(), 144 + 48 + 64);
  nxlib_SetRegion(1);
  EXPECT_EQ(nxlib_LoadChannelFile(), 144 + 48 + 64);
  ASSERT_EQ(nxlib_GetChannelCount(), 1);
  EXPECT_STREQ(nxlib_GetChannelAt(0)->label, "MY MBC");
  EXPECT_EQ(g_nxdb.ensembles[0].frequency, 184736);
}

TEST_F(PlayerFiles, RefusedChannelFileLeavesTheTableEmpty) {
  nxlib_SetRegion(2);
  WriteAll(nxlib_ChannelFileName(), std::string(200, 'x'));
  EXPECT_EQ(nxlib_LoadChannelFile(), 0);
  EXPECT_EQ(g_nxdb.ensembles[0].frequency, 0);
  EXPECT_EQ(nxlib_GetChannelCount(), 0);
}

// A rewrite cut at each of its steps (the injected failure stands for the
// power cut): the file holds its old text or its new one, never less, and the
// library reads it whole afterwards.
TEST_F(PlayerFiles, RewriteCutAtAnyStepLeavesTheOldOrTheNewFile) {
  struct Case {
    const char* op;         // the file call that fails
    const wchar_t* onPath;  // in calls whose path holds this
    bool newKept;           // the new text is what is read afterwards
  } cases[] = {
      {"CreateFile", L".new", false},     {"WriteFile", L".new", false}, {"FlushFileBuffers", L".new", false},
      {"DeleteFile", L"Kestrine", false}, {"MoveFile", L".new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    UseFreshPlayerFolder();
    // The settings file.
    ASSERT_EQ(IniWriteInt(L"last_channel_sid", 4660), 1);
    pl_fault_set(c.op, 1, ERROR_WRITE_FAULT, false, c.onPath);
    EXPECT_EQ(IniWriteInt(L"last_channel_sid", 77), 0);
    pl_fault_clear();
    int32_t v = 0;
    EXPECT_EQ(IniReadInt(L"last_channel_sid", &v), 0);
    EXPECT_EQ(v, c.newKept ? 77 : 4660);
    EXPECT_EQ(ReadAll(nxlib_SettingsFileName()),
              c.newKept ? L"[main]\nlast_channel_sid=77\n" : L"[main]\nlast_channel_sid=4660\n");

    // The channel file: one channel saved, then a second one cut.
    nxlib_SetRegion(1);
    EnsembleRecord& e = PutOneChannel();
    ASSERT_EQ(nxlib_SaveChannelFile(), 144 + 48 + 64);
    e.serviceCount = 2;
    strcpy(e.services[1].label, "KBS 1");
    e.services[1].sid = 0x3333;
    nxlib_BuildChannelList();
    pl_fault_set(c.op, 1, ERROR_WRITE_FAULT, false, c.onPath);
    EXPECT_EQ(nxlib_SaveChannelFile(), 0);
    pl_fault_clear();
    nxlib_SetRegion(1);
    EXPECT_EQ(nxlib_LoadChannelFile(), 144 + 48 + (c.newKept ? 128 : 64));
    ASSERT_EQ(nxlib_GetChannelCount(), c.newKept ? 2 : 1);
    EXPECT_STREQ(nxlib_GetChannelAt(0)->label, "MY MBC");

    // The next rewrite goes through, leaving no copy beside the file.
    ASSERT_EQ(IniWriteInt(L"last_channel_sid", 5), 1);
    EXPECT_EQ(GetFileAttributes((std::wstring(nxlib_SettingsFileName()) + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
