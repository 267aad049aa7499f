// The data reset on a temporary tree: read-only files, nested folders, links
// that must not be followed, missing targets, and failures that must count.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pl_platform.h"
#include "pravik_reset.h"
#include "windows.h"

namespace {

void Write(const wchar_t* path, DWORD attrs = FILE_ATTRIBUTE_NORMAL) {
  HANDLE h = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n;
  WriteFile(h, "data", 4, &n, nullptr);
  CloseHandle(h);
  SetFileAttributes(path, attrs);
}

bool Exists(const wchar_t* path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

class ResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* d : {L"\\ResidentFlash", L"\\ResidentFlash\\Tambor", L"\\SDMMC"}) CreateDirectory(d, nullptr);
    int failures = 0;
    DeleteTree(L"\\ResidentFlash\\Zorkel", &failures);
  }
};

TEST_F(ResetTest, DeletesTheTreeAndTheCallFilesReadOnlyOnesToo) {
  for (const wchar_t* d :
       {L"\\ResidentFlash\\Zorkel", L"\\ResidentFlash\\Zorkel\\Map", L"\\ResidentFlash\\Zorkel\\Map\\SDI"})
    ASSERT_TRUE(CreateDirectory(d, nullptr));
  Write(L"\\ResidentFlash\\Zorkel\\Zorkel.exe");
  Write(L"\\ResidentFlash\\Zorkel\\Map\\SDI\\road.dat", FILE_ATTRIBUTE_READONLY);
  Write(L"\\ResidentFlash\\Tambor\\CallHst.dat", FILE_ATTRIBUTE_READONLY);
  Write(L"\\ResidentFlash\\Tambor\\SmsHst.dat");
  Write(L"\\ResidentFlash\\Tambor\\keep.dat");
  // VoiceResult.dat and disp_control.cfg are missing: no failure.
  EXPECT_EQ(RunDataReset(), 0);
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Zorkel"));
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Tambor\\CallHst.dat"));
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Tambor\\SmsHst.dat"));
  EXPECT_TRUE(Exists(L"\\ResidentFlash\\Tambor\\keep.dat"));
  // Nothing there: nothing fails.
  EXPECT_EQ(RunDataReset(), 0);
}

TEST_F(ResetTest, LinksAreNeverFollowed) {
  std::string fs = pl_fs_dir();
  ASSERT_TRUE(CreateDirectory(L"\\ResidentFlash\\Zorkel", nullptr));
  Write(L"\\ResidentFlash\\Zorkel\\a.dat");
  Write(L"\\SDMMC\\precious.dat");
  Write(L"\\SDMMC\\target.txt");
  // A link to another folder of the terminal, one to a file, one out of it.
  ASSERT_EQ(symlink((fs + "/SDMMC").c_str(), (fs + "/ResidentFlash/Zorkel/card").c_str()), 0);
  ASSERT_EQ(symlink((fs + "/SDMMC/target.txt").c_str(), (fs + "/ResidentFlash/Zorkel/t.lnk").c_str()), 0);
  std::string outside = fs + "/../outside-" + std::to_string(getpid());
  mkdir(outside.c_str(), 0755);
  ASSERT_EQ(symlink(outside.c_str(), (fs + "/ResidentFlash/Zorkel/out").c_str()), 0);
  std::string outsideFile = outside + "/host.txt";
  FILE* f = fopen(outsideFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  int failures = 0;
  DeleteTree(L"\\ResidentFlash\\Zorkel", &failures);
  // What the links lead to is untouched.
  EXPECT_TRUE(Exists(L"\\SDMMC\\precious.dat"));
  EXPECT_TRUE(Exists(L"\\SDMMC\\target.txt"));
  struct stat st;
  EXPECT_EQ(stat(outsideFile.c_str(), &st), 0);
  // The file link went with the tree; the folder links cannot be removed as
  // files, so the reset reports failure and keeps the folder.
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Zorkel\\a.dat"));
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Zorkel\\t.lnk"));
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(Exists(L"\\ResidentFlash\\Zorkel"));
  unlink((fs + "/ResidentFlash/Zorkel/card").c_str());
  unlink((fs + "/ResidentFlash/Zorkel/out").c_str());
  unlink(outsideFile.c_str());
  rmdir(outside.c_str());
}

TEST_F(ResetTest, FailuresInsideTheTreeCount) {
  ASSERT_TRUE(CreateDirectory(L"\\ResidentFlash\\Zorkel", nullptr));
  ASSERT_TRUE(CreateDirectory(L"\\ResidentFlash\\Zorkel\\Route", nullptr));
  Write(L"\\ResidentFlash\\Zorkel\\Route\\open.dat");
  Write(L"\\ResidentFlash\\Zorkel\\other.dat");
  // A file held open without delete sharing cannot be deleted.
  HANDLE held =
      CreateFile(L"\\ResidentFlash\\Zorkel\\Route\\open.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int failures = 0;
  DeleteTree(L"\\ResidentFlash\\Zorkel", &failures);
  EXPECT_EQ(failures, 3);                                       // the file, its folder, the tree's folder
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Zorkel\\other.dat"));  // the rest went
  CloseHandle(held);
  EXPECT_EQ(RunDataReset(), 0);
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\Zorkel"));
  // A call file that cannot be deleted counts too.
  Write(L"\\ResidentFlash\\Tambor\\VoiceResult.dat");
  held = CreateFile(L"\\ResidentFlash\\Tambor\\VoiceResult.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(RunDataReset(), 1);
  CloseHandle(held);
}

}  // namespace
