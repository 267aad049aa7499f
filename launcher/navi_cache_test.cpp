#include "navi_cache.h"

#include <gtest/gtest.h>
#include <pl_platform.h>

#include <filesystem>
#include <fstream>

#include "file_tree.h"
#include "navi_debug.h"
#include "tree_testing.h"

namespace {

using testtree::Exists;
using testtree::ReadText;
using testtree::WriteText;

std::wstring Flash(const std::wstring& rel) { return L"\\ResidentFlash\\Zorkel\\" + rel; }
std::wstring Mem(const std::wstring& rel) { return L"\\Wendix\\Zorkel\\" + rel; }
std::wstring Card(const std::wstring& rel) { return L"\\SDMMC\\Wendix\\Zorkel\\" + rel; }

struct Counters {
  int checked, succ, fail, fresh;
  bool operator==(const Counters&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Counters& c) {
  return o << "checked " << c.checked << " succ " << c.succ << " fail " << c.fail << " new " << c.fresh;
}

class NaviCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pl_fault_clear();
    testtree::WipeFileSystem();
    FreeFileInfos(GetNaviFileList());
  }
  void TearDown() override {
    pl_fault_clear();
    FreeFileInfos(GetNaviFileList());
  }
  // A flash tree as the navigation program leaves it, cached at boot.
  void BootWith(std::initializer_list<std::pair<const wchar_t*, const char*>> files) {
    for (const auto& f : files) WriteText(Flash(f.first), f.second);
    CacheNaviDataToMemoryDisk();
  }
  Counters Backup() {
    CFileInfoList& l = GetNaviFileList();
    DoBackup(l);
    return {l.m_nCheckCount, l.m_nSuccCount, l.m_nFailCount, l.m_nNewCount};
  }
};

TEST_F(NaviCacheTest, BootCopiesFlashToMemoryDiskAndRecordsEveryFile) {
  BootWith({{L"Map\\a.dat", "a"}, {L"User\\b.dat", "bb"}, {L".svn\\c.dat", "c"}});
  auto mem = testtree::Snapshot(L"\\Wendix\\Zorkel");
  EXPECT_EQ(mem, (std::map<std::wstring, std::string>{{L"Map\\a.dat", "a"}, {L"User\\b.dat", "bb"}}));
  CFileInfoList& l = GetNaviFileList();
  ASSERT_EQ(l.GetCount(), 2u);
  const FileInfo* b = l.Find(L"Zorkel\\User\\b.dat");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 2u);
  EXPECT_EQ(b->found, 0);
}

TEST_F(NaviCacheTest, CardUpdateIsAppliedOnce) {
  WriteText(Flash(L"Map\\a.dat"), "old");
  WriteText(Flash(L"Map\\keep.dat"), "keep");
  WriteText(Card(L"Map\\a.dat"), "new");
  WriteText(Card(L"Map\\n.dat"), "n");
  CacheNaviDataToMemoryDisk();
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "new");
  EXPECT_EQ(ReadText(Flash(L"Map\\n.dat")), "n");
  EXPECT_EQ(ReadText(Flash(L"Map\\keep.dat")), "keep");
  EXPECT_EQ(ReadText(Mem(L"Map\\a.dat")), "new");
  EXPECT_FALSE(Exists(L"\\SDMMC\\Wendix"));
  EXPECT_TRUE(Exists(L"\\SDMMC"));

  WriteText(Flash(L"Map\\a.dat"), "newer");  // the navigation's own change, backed up since
  FreeFileInfos(GetNaviFileList());
  CacheNaviDataToMemoryDisk();
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "newer");
}

// A partial update (flash full) stays on the card and is finished at the
// next boot instead of being lost.
TEST_F(NaviCacheTest, PartialCardUpdateStaysOnTheCard) {
  WriteText(Flash(L"Map\\a.dat"), "old");
  WriteText(Card(L"Map\\a.dat"), "new");
  WriteText(Card(L"Map\\n.dat"), "n");
  pl_fault_set("CopyFile", 1, ERROR_DISK_FULL, false, L"n.dat");
  CacheNaviDataToMemoryDisk();
  pl_fault_clear();
  EXPECT_EQ(ReadText(Card(L"Map\\n.dat")), "n");
  EXPECT_EQ(ReadText(Card(L"Map\\a.dat")), "new");

  FreeFileInfos(GetNaviFileList());
  CacheNaviDataToMemoryDisk();
  EXPECT_EQ(ReadText(Flash(L"Map\\n.dat")), "n");
  EXPECT_FALSE(Exists(L"\\SDMMC\\Wendix"));
}

TEST_F(NaviCacheTest, CopyTreeReportsAFailedFile) {
  WriteText(L"\\Temp\\src\\a.dat", "a");
  WriteText(L"\\Temp\\src\\sub\\b.dat", "b");
  pl_fault_set("CopyFile", 1, ERROR_DISK_FULL, false, L"b.dat");
  EXPECT_FALSE(CopyTree(L"\\Temp\\src", L"\\Temp\\dst"));
  pl_fault_clear();
  EXPECT_TRUE(CopyTree(L"\\Temp\\src", L"\\Temp\\dst"));
  EXPECT_FALSE(CopyTree(L"\\Temp\\nosuch", L"\\Temp\\dst2"));
}

// Leftovers of interrupted safe copies, as boot settles them.
struct LeftoverCase {
  const char* name;
  std::vector<std::pair<const wchar_t*, const char*>> before;
  std::map<std::wstring, std::string> after;
};

class BootLeftovers : public NaviCacheTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(BootLeftovers, AreSettled) {
  for (const auto& f : GetParam().before) WriteText(std::wstring(L"\\ResidentFlash\\") + f.first, f.second);
  CacheNaviDataToMemoryDisk();
  EXPECT_EQ(testtree::Snapshot(L"\\ResidentFlash"), GetParam().after);
}

const LeftoverCase kLeftovers[] = {
    {"OldIsTheOnlyCopy", {{L"Zorkel\\Map\\a.dat.old", "good"}}, {{L"Zorkel\\Map\\a.dat", "good"}}},
    {"OldBesideTarget", {{L"Zorkel\\a.dat", "new"}, {L"Zorkel\\a.dat.old", "old"}}, {{L"Zorkel\\a.dat", "new"}}},
    {"CutOffMidCopy", {{L"Zorkel\\a.dat", "good"}, {L"Zorkel\\a.dat.new", "par"}}, {{L"Zorkel\\a.dat", "good"}}},
    {"CutOffBetweenMoves", {{L"Zorkel\\a.dat.old", "old"}, {L"Zorkel\\a.dat.new", "new"}}, {{L"Zorkel\\a.dat", "old"}}},
    {"NewWithoutTargetIsKept", {{L"Zorkel\\d.dat.new", "d"}}, {{L"Zorkel\\d.dat.new", "d"}}},
    {"SuffixInsideNameIsData",
     {{L"Zorkel\\map.old.dat", "m"}, {L"Zorkel\\x.new.idx", "x"}},
     {{L"Zorkel\\map.old.dat", "m"}, {L"Zorkel\\x.new.idx", "x"}}},
    {"UpperCaseSuffix", {{L"Zorkel\\E.DAT", "e"}, {L"Zorkel\\E.DAT.OLD", "o"}}, {{L"Zorkel\\E.DAT", "e"}}},
    {"SecondFolder", {{L"Zorkel2\\f.dat.old", "f"}}, {{L"Zorkel2\\f.dat", "f"}}},
    // The ".old" pass restores "x.new", which the ".new" pass then settles.
    {"RestoredNameSettledBySecondSuffix", {{L"Zorkel\\x", "x"}, {L"Zorkel\\x.new.old", "n"}}, {{L"Zorkel\\x", "x"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BootLeftovers, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NaviCacheTest, BackupCopiesChangedAndNewDeletesVanished) {
  BootWith({{L"Map\\u.dat", "u"}, {L"Map\\c.dat", "c"}, {L"User\\v.dat", "v"}, {L"User\\pos.dat", "p"}});
  WriteText(Mem(L"Map\\c.dat"), "changed");
  testtree::TouchTime(Mem(L"Map\\c.dat"), 60);  // may land in the copy's millisecond: move its time on
  WriteText(Mem(L"Route\\new.dat"), "fresh");
  DeleteFile(Mem(L"User\\v.dat").c_str());
  WriteText(Mem(L"User\\pos.dat"), "moved on");
  testtree::TouchTime(Mem(L"User\\pos.dat"), 60);  // may land in the copy's millisecond: move its time on

  EXPECT_EQ(Backup(), (Counters{2, 2, 0, 1}));
  EXPECT_EQ(ReadText(Flash(L"Map\\c.dat")), "changed");
  EXPECT_EQ(ReadText(Flash(L"Map\\u.dat")), "u");
  EXPECT_EQ(ReadText(Flash(L"Route\\new.dat")), "fresh");
  EXPECT_FALSE(Exists(Flash(L"User\\v.dat")));
  EXPECT_EQ(ReadText(Flash(L"User\\pos.dat")), "p");  // filtered: never copied back

  // A second run: the new file has no record and is copied again; nothing
  // else changed.
  EXPECT_EQ(Backup(), (Counters{2, 1, 0, 1}));
  EXPECT_EQ(ReadText(Flash(L"Route\\new.dat")), "fresh");
}

TEST_F(NaviCacheTest, TimeAloneMakesAChange) {
  BootWith({{L"Map\\t.dat", "same"}});
  testtree::TouchTime(Mem(L"Map\\t.dat"), 60);
  WriteText(Flash(L"Map\\t.dat"), "stale");
  EXPECT_EQ(Backup(), (Counters{1, 1, 0, 0}));
  EXPECT_EQ(ReadText(Flash(L"Map\\t.dat")), "same");
  EXPECT_EQ(Backup(), (Counters{1, 0, 0, 0}));
}

TEST_F(NaviCacheTest, FilteredFilesStayOnBothSides) {
  BootWith({{L"User\\pos.dat", "p"}, {L"User\\RcvOpi.dat", "r"}, {L"Map\\SDI\\SdiFullX.dat", "s"}});
  DeleteFile(Mem(L"User\\pos.dat").c_str());
  WriteText(Mem(L"User\\RcvOpi.dat"), "rr");
  EXPECT_EQ(Backup(), (Counters{0, 0, 0, 0}));
  EXPECT_EQ(ReadText(Flash(L"User\\pos.dat")), "p");
  EXPECT_EQ(ReadText(Flash(L"User\\RcvOpi.dat")), "r");
  EXPECT_EQ(ReadText(Mem(L"User\\RcvOpi.dat")), "rr");
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\SdiFullX.dat")), "s");
}

TEST_F(NaviCacheTest, MapUpdateMovesToFlash) {
  BootWith({{L"Map\\SDI\\TSdiPart.dat", "old part"}, {L"Map\\SDI\\SdiFull.dat", "old full"}});
  WriteText(Mem(L"Map\\SDI\\SdiFull.dat"), "full");
  WriteText(Mem(L"Map\\SDI\\TSdiPart.dat"), "part");
  WriteText(Mem(L"Map\\SDI\\TSdiPartIdx.dat"), "idx");
  EXPECT_EQ(Backup(), (Counters{0, 0, 0, 0}));
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\SdiFull.dat")), "full");
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\TSdiPart.dat")), "part");
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\TSdiPartIdx.dat")), "idx");
  EXPECT_FALSE(Exists(Mem(L"Map\\SDI\\SdiFull.dat")));
  EXPECT_FALSE(Exists(Mem(L"Map\\SDI\\TSdiPart.dat")));
}

TEST_F(NaviCacheTest, WithoutFullMapTheUpdateFilesGo) {
  BootWith({{L"Map\\SDI\\TSdiPart.dat", "p"}, {L"Map\\SDI\\TSdiPartIdx.dat", "i"}, {L"Map\\m.dat", "m"}});
  Backup();
  EXPECT_FALSE(Exists(Flash(L"Map\\SDI\\TSdiPart.dat")));
  EXPECT_FALSE(Exists(Flash(L"Map\\SDI\\TSdiPartIdx.dat")));
  EXPECT_FALSE(Exists(Mem(L"Map\\SDI\\TSdiPart.dat")));
  EXPECT_EQ(ReadText(Flash(L"Map\\m.dat")), "m");
}

TEST_F(NaviCacheTest, MapUpdateStaysOnMemoryDiskUntilCopied) {
  BootWith({{L"Map\\SDI\\SdiFull.dat", "old"}});
  WriteText(Mem(L"Map\\SDI\\SdiFull.dat"), "new");
  testtree::TouchTime(Mem(L"Map\\SDI\\SdiFull.dat"), 60);  // may land in the copy's millisecond: move its time on
  pl_fault_set("CopyFile", 1, ERROR_DISK_FULL, true, L"SdiFull");
  Backup();
  pl_fault_clear();
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\SdiFull.dat")), "old");
  EXPECT_EQ(ReadText(Mem(L"Map\\SDI\\SdiFull.dat")), "new");
  Backup();
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\SdiFull.dat")), "new");
}

TEST_F(NaviCacheTest, LockFilesAreDeletedOnBothSides) {
  BootWith({{L"User\\IsLock.tmp", "l"}, {L"User\\u.dat", "u"}});
  Backup();
  EXPECT_FALSE(Exists(Flash(L"User\\IsLock.tmp")));
  EXPECT_FALSE(Exists(Mem(L"User\\IsLock.tmp")));
  EXPECT_TRUE(Exists(Flash(L"User\\Capture")));  // the flash folders are made sure of
}

// ---- the data-loss cases ------------------------------------------------------

TEST_F(NaviCacheTest, MissingMemoryDiskDeletesNothingOnFlash) {
  BootWith({{L"Map\\a.dat", "a"}, {L"User\\b.dat", "b"}});
  std::filesystem::remove_all(testtree::HostPath(L"\\Wendix"));
  auto before = testtree::Snapshot(L"\\ResidentFlash\\Zorkel");
  EXPECT_EQ(Backup(), (Counters{0, 0, 0, 0}));
  EXPECT_EQ(testtree::Snapshot(L"\\ResidentFlash\\Zorkel"), before);
}

// A subtree of the memory disk that cannot be listed at backup time says
// nothing about its files: they stay on flash (and on the memory disk).
TEST_F(NaviCacheTest, UnlistableSubtreeDeletesNothingOnFlash) {
  BootWith({{L"Map\\a.dat", "a"}, {L"Map\\SDI\\b.dat", "b"}, {L"User\\u.dat", "u"}});
  DeleteFile(Mem(L"User\\u.dat").c_str());
  {
    testtree::ScopedUnlistable lock(Mem(L"Map"));
    EXPECT_EQ(Backup(), (Counters{0, 0, 0, 0}));
  }
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "a");
  EXPECT_EQ(ReadText(Flash(L"Map\\SDI\\b.dat")), "b");
  EXPECT_EQ(ReadText(Mem(L"Map\\a.dat")), "a");
  EXPECT_FALSE(Exists(Flash(L"User\\u.dat")));  // its folder was listed: truly gone
}

TEST_F(NaviCacheTest, VanishedFolderStillDeletesItsFiles) {
  BootWith({{L"Route\\r.dat", "r"}, {L"Map\\a.dat", "a"}});
  std::filesystem::remove_all(testtree::HostPath(Mem(L"Route")));
  Backup();
  EXPECT_FALSE(Exists(Flash(L"Route\\r.dat")));
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "a");
}

TEST_F(NaviCacheTest, FolderInOtherLetterCaseIsNotTakenForVanished) {
  BootWith({{L"Map\\a.dat", "a"}});
  std::filesystem::rename(testtree::HostPath(Mem(L"Map")), std::filesystem::path(testtree::HostPath(Mem(L""))) / "MAP");
  WriteText(Mem(L"MAP\\a.dat"), "a2");
  testtree::TouchTime(Mem(L"MAP\\a.dat"), 60);  // may land in the copy's millisecond: move its time on
  Backup();
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "a2");
  EXPECT_EQ(ReadText(Mem(L"Map\\a.dat")), "a2");
}

TEST_F(NaviCacheTest, FailedCopyIsTriedAgain) {
  BootWith({{L"Map\\c.dat", "old"}});
  WriteText(Mem(L"Map\\c.dat"), "new");
  testtree::TouchTime(Mem(L"Map\\c.dat"), 60);  // may land in the copy's millisecond: move its time on
  pl_fault_set("CopyFile", 1, ERROR_DISK_FULL, true);
  EXPECT_EQ(Backup(), (Counters{1, 0, 1, 0}));
  pl_fault_clear();
  EXPECT_EQ(ReadText(Flash(L"Map\\c.dat")), "old");
  EXPECT_EQ(Backup(), (Counters{1, 1, 0, 0}));
  EXPECT_EQ(ReadText(Flash(L"Map\\c.dat")), "new");
}

TEST_F(NaviCacheTest, FilesOutsideTheDataTreeAreSkipped) {
  BootWith({{L"Map\\a.dat", "a"}});
  WriteText(L"\\Wendix\\loose.dat", "l");
  WriteText(L"\\Wendix\\Other\\Zorkel\\a.dat", "foreign");
  EXPECT_EQ(Backup(), (Counters{1, 0, 0, 0}));
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "a");
  EXPECT_FALSE(Exists(L"\\ResidentFlash\\loose.dat"));
  CFileInfoList local;
  EXPECT_TRUE(GatherFileInfo(local, L"\\Wendix"));
  EXPECT_EQ(local.GetCount(), 2u);  // loose.dat has no relative path
}

// A memory-disk path near the length limit whose flash path is beyond it:
// the copy fails and is counted, nothing else is touched.
TEST_F(NaviCacheTest, PathTooLongForFlashIsAFailedCopy) {
  std::wstring deep = L"Map\\" + std::wstring(230, L'n');
  ASSERT_EQ(Mem(deep + L"\\x.dat").size(), 255u);
  BootWith({{L"Map\\a.dat", "a"}});
  WriteText(Mem(deep + L"\\x.dat"), "x");
  EXPECT_EQ(Backup(), (Counters{1, 0, 1, 0}));
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "a");
  EXPECT_EQ(ReadText(Mem(deep + L"\\x.dat")), "x");
}

std::string WideToUtf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string r(n > 0 ? (size_t)n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s, -1, &r[0], n, nullptr, nullptr);
  if (!r.empty()) r.pop_back();  // the terminator
  return r;
}

// Everything the program wrote to its debug output so far.
std::string DebugLog() {
  std::string all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(pl_run_dir() + "/log", ec)) {
    std::ifstream in(e.path());
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

TEST_F(NaviCacheTest, BackupRunReportsItsCounters) {
  BootWith({{L"Map\\a.dat", "a"}, {L"Map\\b.dat", "b"}});
  WriteText(Mem(L"Map\\a.dat"), "aa");
  testtree::TouchTime(Mem(L"Map\\a.dat"), 60);  // may land in the copy's millisecond: move its time on
  OnBackupNaviData();
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat")), "aa");
  EXPECT_EQ(GetNaviFileList().GetCount(), 2u);
  std::string log = DebugLog();
  EXPECT_NE(log.find("\r\n\nGathered File count is [2] -> Checked [2] -> DoBackup Succ[1], Fail[0]\r\n"),
            std::string::npos);
  // Each file's lines: found, compared (1 size, 4 last write), then skipped or updated.
  for (const char* line : {"\r\nFind [Zorkel\\Map\\b.dat] - found\r\nCompare [Zorkel\\Map\\b.dat] - Flags[0]\r\n"
                           "[Zorkel\\Map\\b.dat] unchanged - skip",
                           "\r\nFind [Zorkel\\Map\\a.dat] - found\r\nCompare [Zorkel\\Map\\a.dat] - Flags[5]",
                           "\r\n[Zorkel\\Map\\a.dat] <<- Updated"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// A record's debug line is the one the printf format gives, whatever the
// widths of its numbers.
TEST_F(NaviCacheTest, RecordLinesReadAsTheirFormat) {
  struct Case {
    const wchar_t* path;
    DWORD size;
    SYSTEMTIME created, written;
  };
  const Case cases[] = {
      {L"Zorkel\\Map\\a.dat", 0, {2026, 1, 4, 2, 3, 4, 5, 6}, {1999, 12, 5, 31, 23, 59, 59, 999}},
      {L"Zorkel\\긴 이름\\b.dat",
       4294967295u,
       {12345, 65535, 0, 65535, 100, 999, 1000, 65535},
       {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    CFileInfoList list;
    NaviDebugBatch batch;  // written when it closes, as the walks write
    AddFileInfo(list, c.path, c.size, c.created, c.written);
  }
  std::string log = DebugLog();
  for (const auto& c : cases) {
    const SYSTEMTIME& a = c.created;
    const SYSTEMTIME& b = c.written;
    wchar_t want[512];
    swprintf(
        want, 512,
        L"\r\nAdd [%ls] Size[%u] Create[%04d-%02d-%02d %02d:%02d:%02d.%03d] Write[%04d-%02d-%02d %02d:%02d:%02d.%03d]",
        c.path, (unsigned)c.size, a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, a.wMilliseconds, b.wYear,
        b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, b.wMilliseconds);
    EXPECT_NE(log.find(WideToUtf8(want)), std::string::npos) << WideToUtf8(want);
  }
}

// A run cut off with the old file stepped aside and the new one not in
// place leaves only "<file>.old": the next boot gives it its name back.
TEST_F(NaviCacheTest, CutOffRunIsRepairedAtBoot) {
  BootWith({{L"Map\\a.dat", "old"}});
  WriteText(Mem(L"Map\\a.dat"), "new");
  testtree::TouchTime(Mem(L"Map\\a.dat"), 60);  // may land in the copy's millisecond: move its time on
  pl_fault_set("MoveFile", 2, ERROR_WRITE_FAULT, true);
  EXPECT_EQ(Backup(), (Counters{1, 0, 1, 0}));
  pl_fault_clear();
  EXPECT_FALSE(Exists(Flash(L"Map\\a.dat")));
  EXPECT_EQ(ReadText(Flash(L"Map\\a.dat.old")), "old");

  // Power cut: the memory disk is gone; the next boot repairs flash first.
  std::filesystem::remove_all(testtree::HostPath(L"\\Wendix"));
  FreeFileInfos(GetNaviFileList());
  CacheNaviDataToMemoryDisk();
  EXPECT_EQ(testtree::Snapshot(L"\\ResidentFlash\\Zorkel\\Map"),
            (std::map<std::wstring, std::string>{{L"a.dat", "old"}}));
  EXPECT_EQ(ReadText(Mem(L"Map\\a.dat")), "old");
}

}  // namespace
