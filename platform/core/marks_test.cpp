// Marks on files that carry CE attributes: written with them, found by
// listings, and set once on a tree written before marks or copied without
// its file flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "pl_fs.h"
#include "pl_platform.h"
#include "windows.h"

namespace {

// Each test in a device root of its own, made under the test's root.
class Marks : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    if (m_base.empty()) m_base = pl_root_dir();
    m_root = m_base + "/marks" + std::to_string(++n);
    std::string cmd = "rm -rf '" + m_root + "' && mkdir -p '" + m_root + "/fs/SDMMC'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    pl_set_root_dir(m_root);
    pl_dircache_clear();
  }
  void TearDown() override { pl_set_root_dir(m_base); }

  std::string Host(const std::string& rel) { return m_root + "/fs" + rel; }

  // The host entry's file flags; false where they cannot be read.
  static bool Flags(const std::string& host, int* flags) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, flags) == 0;
    if (fd >= 0) close(fd);
    return got;
  }
  // Whether the host file carries the mark; false where flags cannot be read.
  static bool Marked(const std::string& host) {
    int flags = 0;
    return Flags(host, &flags) && (flags & FS_NODUMP_FL);
  }
  // Whether the host file carries any CE extended attribute.
  static bool CarriesCe(const std::string& host) {
    char list[1024];
    ssize_t n = listxattr(host.c_str(), list, sizeof list);
    for (ssize_t off = 0; off < n; off += (ssize_t)strlen(list + off) + 1)
      if (strncmp(list + off, "user.ce.", 8) == 0) return true;
    return false;
  }
  // Whether the root's file system keeps file flags at all.
  bool FlagsKept() {
    int flags = 0;
    return Flags(Host(""), &flags);
  }
  // name -> attributes, as a find of \SDMMC\* reports them.
  static std::map<std::wstring, DWORD> Found() {
    std::map<std::wstring, DWORD> out;
    WIN32_FIND_DATA d;
    HANDLE h = FindFirstFile(L"\\SDMMC\\*", &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out[d.cFileName] = d.dwFileAttributes;
    while (FindNextFile(h, &d));
    FindClose(h);
    return out;
  }
  static void Touch(const std::string& host) { close(open(host.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

  static std::string m_base;
  std::string m_root;
};
std::string Marks::m_base;

TEST_F(Marks, AttributesWrittenMarkTheirFileAndListingsFindThem) {
  // The root is known to be marked before anything is written, as for a
  // program that has run on it a while.
  EXPECT_EQ(pl_marks_trusted(), FlagsKept());
  HANDLE h = CreateFile(L"\\SDMMC\\plain.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  h = CreateFile(L"\\SDMMC\\hidden.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(CreateDirectory(L"\\SDMMC\\System", nullptr));
  ASSERT_TRUE(SetFileAttributes(L"\\SDMMC\\System", FILE_ATTRIBUTE_SYSTEM));
  // A stored creation time marks its file too.
  h = CreateFile(L"\\SDMMC\\dated.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME old = {0x12345678, 0x01C00000};
  ASSERT_TRUE(SetFileTime(h, &old, nullptr, nullptr));
  CloseHandle(h);

  if (FlagsKept()) {
    // A plain file is marked only if it got a stored creation time (made
    // more than the slack after its birth, as on a busy machine).
    EXPECT_EQ(Marked(Host("/SDMMC/plain.txt")), CarriesCe(Host("/SDMMC/plain.txt")));
    EXPECT_TRUE(Marked(Host("/SDMMC/hidden.txt")));
    EXPECT_TRUE(Marked(Host("/SDMMC/System")));
    EXPECT_TRUE(Marked(Host("/SDMMC/dated.txt")));
  }
  pl_dircache_clear();
  std::map<std::wstring, DWORD> want = {{L"dated.txt", FILE_ATTRIBUTE_NORMAL},
                                        {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
                                        {L"plain.txt", FILE_ATTRIBUTE_NORMAL},
                                        {L"System", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY}};
  EXPECT_EQ(Found(), want);
  WIN32_FIND_DATA d;
  HANDLE f = FindFirstFile(L"\\SDMMC\\dated.txt", &d);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  FindClose(f);
  EXPECT_EQ(d.ftCreationTime.dwLowDateTime, old.dwLowDateTime);
  EXPECT_EQ(d.ftCreationTime.dwHighDateTime, old.dwHighDateTime);
}

// A tree whose attributes were written without marks: by an older platform
// (no record at the root), or copied by host tools that keep extended
// attributes but not file flags (the record names the folder copied from).
TEST_F(Marks, UnmarkedTreeIsMarkedOnFirstUse) {
  for (const char* record : {"", "1:2"}) {
    SCOPED_TRACE(std::string("root record \"") + record + "\"");
    SetUp();
    Touch(Host("/SDMMC/old.txt"));
    Touch(Host("/SDMMC/plain.txt"));
    ASSERT_EQ(mkdir(Host("/SDMMC/Deep").c_str(), 0755), 0);
    Touch(Host("/SDMMC/Deep/inner.txt"));
    ASSERT_EQ(setxattr(Host("/SDMMC/old.txt").c_str(), "user.ce.attrs", "2", 1, 0), 0);  // hidden
    ASSERT_EQ(setxattr(Host("/SDMMC/Deep").c_str(), "user.ce.attrs", "4", 1, 0), 0);     // system
    ASSERT_EQ(setxattr(Host("/SDMMC/Deep/inner.txt").c_str(), "user.ce.attrs", "1", 1, 0), 0);
    if (*record) {
      ASSERT_EQ(setxattr(Host("").c_str(), "user.ce.marks", record, strlen(record), 0), 0);
    }
    pl_set_root_dir(m_root);  // as a program starting on this root

    std::map<std::wstring, DWORD> want = {{L"Deep", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY},
                                          {L"old.txt", FILE_ATTRIBUTE_HIDDEN},
                                          {L"plain.txt", FILE_ATTRIBUTE_NORMAL}};
    EXPECT_EQ(Found(), want);
    EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\Deep\\inner.txt"), (DWORD)FILE_ATTRIBUTE_READONLY);
    if (FlagsKept()) {
      EXPECT_TRUE(Marked(Host("/SDMMC/old.txt")));
      EXPECT_TRUE(Marked(Host("/SDMMC/Deep/inner.txt")));
      EXPECT_FALSE(Marked(Host("/SDMMC/plain.txt")));  // written by the host: no stored time
      char text[64] = {};
      ASSERT_GT(getxattr(Host("").c_str(), "user.ce.marks", text, sizeof text - 1), 0);
      EXPECT_STRNE(text, record);
    }
    TearDown();
  }
}

// An entry on another file system than the tree's (a folder mounted into
// it) was not marked by the walk: it is asked, whatever its flags say.
TEST_F(Marks, EntriesOfAnotherFileSystemAreAsked) {
  if (!FlagsKept()) GTEST_SKIP() << "the root's file system keeps no file flags";
  Touch(Host("/SDMMC/here.txt"));
  struct statx sx;
  ASSERT_EQ(statx(AT_FDCWD, Host("/SDMMC/here.txt").c_str(), 0, STATX_BASIC_STATS, &sx), 0);
  EXPECT_TRUE(pl_known_unmarked(sx));
  sx.stx_dev_minor ^= 1;  // the same entry, as if on another device
  EXPECT_FALSE(pl_known_unmarked(sx));
}

}  // namespace
