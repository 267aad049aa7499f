// Files: path mapping, dispositions, share modes, find, attributes, times,
// fault injection and stream devices.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pl_platform.h"
#include "windows.h"

namespace {

// Checks the platform's file and device calls against real files on the host. Each test starts
// from a root that SetUp has emptied and given ResidentFlash/Programs, SDMMC and Temp, then acts
// through the calls and compares results, error codes and, in many tests, the host folder itself.
// Other programs are played by shell commands and forked children, whose changes the process must
// notice although it remembers spellings and listings. Injected faults outlive a single call, so
// they are cleared before and after each test. Error codes are read right after the call they
// belong to, before another can replace them.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    pl_fault_clear();
    // This deletes everything below the root, so the tests need a root of their own, and its path
    // may hold no single quote. The three folders must exist beforehand because creating a file
    // doesn't create its folder (see the NoDir case in CreationDispositions). When the command
    // fails, the fatal check keeps the test body from running.
    std::string cmd = "rm -rf '" + pl_fs_dir() + "' && mkdir -p '" + pl_fs_dir() + "/ResidentFlash/Programs' '" +
                      pl_fs_dir() + "/SDMMC' '" + pl_fs_dir() + "/Temp'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void TearDown() override { pl_fault_clear(); }

  // The fatal checks leave only this helper, not the test that called it: a failed write is
  // reported and the test then goes on with whatever file is there. The handle shares nothing, so
  // the path must not be open elsewhere.
  static void write_file(const wchar_t* path, const std::string& data) {
    HANDLE h = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), (DWORD)data.size(), &n, nullptr));
    CloseHandle(h);
  }
  // A failed open comes back as text such as "<error 2>", so a comparison shows the code instead
  // of an empty string. One read of at most 4096 bytes is made, so tests with larger files read
  // through a host stream. The open shares reading but not writing, so it works beside a handle
  // that only reads and shares reading.
  static std::string read_file(const wchar_t* path) {
    HANDLE h = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    char buf[4096];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
  }
};

// Each wide character becomes one char, which keeps ASCII names as they are.
std::string narrow(const wchar_t* s) { return std::string(s, s + wcslen(s)); }

// Cuts the root off the host path, so expected values don't depend on where the root lies: root +
// "/Temp/a.txt" gives "/Temp/a.txt", and the root itself gives an empty string.
std::string mapped(const wchar_t* ce) {
  std::string host;
  return pl_map_path(ce, &host) ? host.substr(pl_fs_dir().size()) : "<error " + std::to_string(GetLastError()) + ">";
}

}  // namespace

// A component that exists takes the spelling stored on disk, whatever case was asked; one that
// doesn't exist keeps the spelling given, as New/Deeper.txt shows. Empty and "." components drop
// out, and a path without a leading separator starts at the root. Mapping needs no existing target
// and creates none.
TEST_F(Files, PathsResolveEveryComponentIgnoringCase) {
  write_file(L"\\ResidentFlash\\Programs\\Config.INI", "x");
  struct {
    const wchar_t* ce;
    const char* host;
  } cases[] = {
      {L"\\ResidentFlash\\Programs\\Config.INI", "/ResidentFlash/Programs/Config.INI"},
      {L"\\residentflash\\PROGRAMS\\config.ini", "/ResidentFlash/Programs/Config.INI"},
      {L"\\Residentflash\\Programs\\New\\Deeper.txt", "/ResidentFlash/Programs/New/Deeper.txt"},
      {L"ResidentFlash\\Programs", "/ResidentFlash/Programs"},  // root-relative
      {L"/sdmmc/x.txt", "/SDMMC/x.txt"},
      {L"\\Temp\\.\\\\a.txt", "/Temp/a.txt"},
      {L"\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mapped(c.ce), c.host) << c.host;
  // The way back turns a host path below the root into a device path with backslashes. A host path
  // outside the root has no device path and gives an empty string.
  EXPECT_EQ(pl_ce_path(pl_fs_dir() + "/ResidentFlash/Programs"), L"\\ResidentFlash\\Programs");
  EXPECT_EQ(pl_ce_path("/etc/passwd"), L"");
}

// Three ways of refusing a path, each with its own code: leaving the root, a character no name may
// hold, and an empty path. ".." is refused wherever it stands, even in \Temp\..\Temp\a.txt, which
// would end inside the root, so the rule looks at the component and not at where the path ends.
TEST_F(Files, EscapesAndBadNamesAreRefused) {
  // The links cover three situations: a target outside that exists, a target outside that doesn't,
  // and a target inside the root. The second matters because a check that only resolves existing
  // targets could take the link for a free name.
  ASSERT_EQ(symlink("/etc", (pl_fs_dir() + "/Temp/out").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/place", (pl_fs_dir() + "/Temp/dangling").c_str()), 0);
  ASSERT_EQ(symlink((pl_fs_dir() + "/SDMMC").c_str(), (pl_fs_dir() + "/Temp/in").c_str()), 0);
  write_file(L"\\Temp\\src.txt", "src");
  struct {
    const wchar_t* ce;
    DWORD error;
  } cases[] = {
      {L"\\..\\x", ERROR_ACCESS_DENIED},
      {L"..", ERROR_ACCESS_DENIED},
      {L"\\Temp\\a\\..\\..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {L"\\Temp\\..\\Temp\\a.txt", ERROR_ACCESS_DENIED},
      {L"\\Temp\\out\\passwd", ERROR_ACCESS_DENIED},
      {L"\\temp\\OUT", ERROR_ACCESS_DENIED},
      {L"\\Temp\\dangling", ERROR_ACCESS_DENIED},
      {L"\\Temp\\a<b", ERROR_INVALID_NAME},
      {L"\\Temp\\a*b", ERROR_INVALID_NAME},
      {L"\\Temp\\c:d", ERROR_INVALID_NAME},
      {L"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    std::string host;
    // Set to 0 so that a code left by the case before can't pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(pl_map_path(c.ce, &host)) << host;
    EXPECT_EQ(GetLastError(), c.error) << host;
    // CREATE_ALWAYS asks for the most: a path wrongly let through would have its file made or
    // emptied.
    EXPECT_EQ(CreateFile(c.ce, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    // Copies take their one-walk way first: it must refuse the same.
    if (c.error == ERROR_PATH_NOT_FOUND) continue;
    SetLastError(0);
    // The source is a good file, so the error can come only from the target path.
    EXPECT_FALSE(CopyFile(L"\\Temp\\src.txt", c.ce, FALSE)) << host;
    EXPECT_EQ(GetLastError(), c.error) << host;
  }
  std::wstring longPath = L"\\Temp\\" + std::wstring(300, L'a');
  // Six characters of folder and 300 letters make 306, more than the 260 of MAX_PATH.
  EXPECT_FALSE(pl_map_path(longPath.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(pl_map_path(nullptr, nullptr));
  // A link that stays inside the root is followed.
  write_file(L"\\Temp\\in\\ok.txt", "inside");
  // Written by way of the link and read by the folder's own path: the two agree only when the
  // write went through the link into SDMMC.
  EXPECT_EQ(read_file(L"\\SDMMC\\ok.txt"), "inside");
  // Nothing was created outside.
  struct stat st;
  EXPECT_NE(stat("/nonexistent/place", &st), 0);
}

// Every spelling of a path a copy may be given: with or without the leading
// separator, either separator, separators in a row, "." components, letters
// beyond ASCII.
TEST_F(Files, CopiesTakeEverySpellingOfAPath) {
  write_file(L"\\SDMMC\\src.txt", "src");
  ASSERT_TRUE(CreateDirectory(L"\\SDMMC\\지도", nullptr));
  struct {
    const wchar_t* from;
    const wchar_t* to;
    const char* host;  // where the copy lands, below fs/
  } cases[] = {
      {L"SDMMC\\src.txt", L"Temp\\a.txt", "/Temp/a.txt"},
      {L"/SDMMC/src.txt", L"/Temp/b.txt", "/Temp/b.txt"},
      {L"\\\\SDMMC\\\\src.txt", L"\\Temp\\\\c.txt\\", "/Temp/c.txt"},
      {L"\\.\\SDMMC\\.\\src.txt", L"\\Temp\\.\\d.txt\\.", "/Temp/d.txt"},
      {L"\\SDMMC\\src.txt", L"\\SDMMC\\지도\\길.txt", "/SDMMC/지도/길.txt"},
      {L"\\SDMMC\\지도\\길.txt", L"\\sdmmc\\지도\\.길.txt", "/SDMMC/지도/.길.txt"},
  };
  std::string fs = pl_fs_dir();
  // The order counts: the fifth case makes the file that the sixth copies. Copying with TRUE fails
  // on an existing target, so each case also shows that its target was still free, with no earlier
  // spelling landing on the same file.
  for (const auto& c : cases) {
    EXPECT_TRUE(CopyFile(c.from, c.to, TRUE)) << c.host << " " << GetLastError();
    // Read with a host stream at a fixed host path, so that the check of where the copy landed
    // doesn't lean on the path mapping under test.
    std::ifstream in(fs + c.host);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "src") << c.host;
  }
}

// Lookups try the exact spelling first and remember spellings found by a
// scan; neither shortcut may skip the checks on what a name leads to.
TEST_F(Files, FastLookupsKeepTheRootAndCaseRules) {
  std::string fs = pl_fs_dir();
  write_file(L"\\SDMMC\\report.TXT", "old");
  ASSERT_EQ(mkdir((fs + "/SDMMC/Deep").c_str(), 0777), 0);
  // A link inside the root that holds a link out, and a relative link out.
  ASSERT_EQ(symlink("../../../..", (fs + "/SDMMC/Deep/up").c_str()), 0);
  // This link leads back to the root, which is allowed, while pw leaves it. A path such as
  // \Temp\top\Temp\pw passes a permitted link first and a forbidden one after, so one good link
  // must not end the checking.
  ASSERT_EQ(symlink(fs.c_str(), (fs + "/Temp/top").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", (fs + "/Temp/pw").c_str()), 0);
  for (const wchar_t* ce : {L"\\SDMMC\\Deep\\up", L"\\SDMMC\\Deep\\up\\etc\\passwd", L"\\Temp\\top\\Temp\\pw",
                            L"\\temp\\TOP\\temp\\PW", L"\\Temp\\pw"}) {
    SetLastError(0);
    EXPECT_FALSE(pl_map_path(ce, nullptr)) << narrow(ce);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << narrow(ce);
  }
  EXPECT_FALSE(CopyFile(L"\\Temp\\pw", L"\\Temp\\copy.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // A link is refused as a target too; following it would write the copy into the file it leads
  // to.
  EXPECT_FALSE(CopyFile(L"\\SDMMC\\report.txt", L"\\Temp\\pw", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);

  // A differently cased name finds the entry; a copy or a new file never
  // makes a second entry beside it.
  write_file(L"\\Temp\\src.txt", "new");
  // The exact spelling REPORT.txt isn't on disk, so a lookup that stopped there would call the
  // target free and make a second entry. With TRUE the copy must fail instead, because the scan
  // finds report.TXT.
  EXPECT_FALSE(CopyFile(L"\\Temp\\src.txt", L"\\sdmmc\\REPORT.txt", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(CreateFile(L"\\SDMMC\\Report.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFile(L"\\Temp\\src.txt", L"\\sdmmc\\REPORT.txt", FALSE));
  EXPECT_EQ(read_file(L"\\SDMMC\\report.TXT"), "new");
  std::set<std::string> names;
  WIN32_FIND_DATA d;
  HANDLE h = FindFirstFile(L"\\SDMMC\\*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do names.insert(narrow(d.cFileName));
  while (FindNextFile(h, &d));
  FindClose(h);
  // Two entries remain after all the attempts, and the file still has the spelling of its first
  // writer although it was overwritten as REPORT.txt.
  EXPECT_EQ(names, (std::set<std::string>{"Deep", "report.TXT"}));

  // A remembered spelling that went stale: renamed to another case, then
  // replaced by a link out under the remembered name.
  EXPECT_EQ(mapped(L"\\sdmmc\\deep"), "/SDMMC/Deep");
  // A host rename goes past the platform's calls, so nothing tells the lookup that the spelling
  // "Deep" it just used is gone. It has to check a remembered spelling before answering with it.
  ASSERT_EQ(rename((fs + "/SDMMC/Deep").c_str(), (fs + "/SDMMC/DEEP").c_str()), 0);
  EXPECT_EQ(mapped(L"\\sdmmc\\deep"), "/SDMMC/DEEP");
  // The real folder is moved aside so that a link can take the name DEEP, the spelling the last
  // lookup returned. A match of the name alone is therefore not enough; what the name now leads to
  // must be examined again.
  ASSERT_EQ(rename((fs + "/SDMMC/DEEP").c_str(), (fs + "/SDMMC/other").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (fs + "/SDMMC/DEEP").c_str()), 0);
  EXPECT_FALSE(pl_map_path(L"\\sdmmc\\deep\\passwd", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

// Lookups answer from kept folder listings; what other processes do in a
// listed folder (a new name in another case, a rename, a deletion, the
// folder replaced or made a link) must be seen at once.
TEST_F(Files, KeptListingsSeeOtherProcesses) {
  std::string fs = pl_fs_dir();
  std::string dir = fs + "/SDMMC/Cache";
  // The shell is another process, so its changes reach the folder without passing through this
  // process's calls. A failed command is a fatal failure inside the lambda only.
  auto sh = [](const std::string& cmd) { ASSERT_EQ(system(cmd.c_str()), 0) << cmd; };
  // Reads the host folder directly, so the expected sets don't come from the listings under test.
  // Names starting with a dot are left out, which drops "." and "..". The path is captured by
  // reference, so a later assignment to dir moves this helper to the new folder.
  auto host_names = [&dir] {
    std::set<std::string> r;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') r.insert(e->d_name);
      closedir(d);
    }
    return r;
  };
  // CREATE_NEW serves as the probe for a taken name: it fails when some spelling of the name is
  // there. A success leaves an empty file under exactly the spelling given and returns
  // ERROR_SUCCESS; the handle is closed so that later steps can move or delete the file.
  auto create_new = [](const wchar_t* ce) {
    HANDLE h = CreateFile(ce, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return (DWORD)ERROR_SUCCESS;
  };
  ASSERT_TRUE(CreateDirectory(L"\\SDMMC\\Cache", nullptr));
  write_file(L"\\SDMMC\\Cache\\a.txt", "a");
  // Misses in both spellings of the folder: its listing is kept from here on.
  EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\Cache\\b.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(L"\\sdmmc\\CACHE\\b.txt"), INVALID_FILE_ATTRIBUTES);

  // Another process adds "B.txt": no "b.txt" may appear beside it.
  sh("echo other > '" + dir + "/B.txt'");
  EXPECT_NE(GetFileAttributes(L"\\sdmmc\\cache\\b.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\b.txt"), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_FALSE(CreateDirectory(L"\\SDMMC\\cache\\b.txt", nullptr));
  // With FALSE the copy may overwrite. The target b.txt must be found as the B.txt of the other
  // process, so the data goes into that entry and the folder still holds two names.
  EXPECT_TRUE(CopyFile(L"\\SDMMC\\Cache\\a.txt", L"\\sdmmc\\CACHE\\b.txt", FALSE));
  EXPECT_EQ(host_names(), (std::set<std::string>{"B.txt", "a.txt"}));
  EXPECT_EQ(read_file(L"\\SDMMC\\Cache\\B.txt"), "a");

  // Renamed by another process: the old name is free, the new one taken.
  sh("mv '" + dir + "/B.txt' '" + dir + "/C.TXT'");
  SetLastError(0);
  EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\Cache\\b.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // The new name C.TXT is known only from the other process's rename, and it must be found through
  // c.txt.
  EXPECT_EQ(create_new(L"\\sdmmc\\cache\\c.txt"), (DWORD)ERROR_FILE_EXISTS);

  // Deleted by another process: a new file takes the name as given.
  sh("rm '" + dir + "/C.TXT'");
  // With C.TXT deleted the name is free, so the new file gets the case given now. A spelling
  // remembered from the deleted entry would bring C.TXT back or report the name as taken.
  EXPECT_EQ(create_new(L"\\SDMMC\\CACHE\\c.txt"), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(host_names(), (std::set<std::string>{"a.txt", "c.txt"}));

  // This process's own rename and deletion.
  EXPECT_TRUE(MoveFile(L"\\SDMMC\\Cache\\c.txt", L"\\SDMMC\\Cache\\D.txt"));
  // The process's own move must reach its listing in both directions: D.txt is taken in any case,
  // and on the next line C.txt is free again because c.txt was moved away.
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\d.TXT"), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\C.txt"), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(DeleteFile(L"\\sdmmc\\cache\\d.txt"));
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\D.TXT"), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(host_names(), (std::set<std::string>{"C.txt", "D.TXT", "a.txt"}));

  // The folder moved away and another made in its place, in another case.
  sh("mv '" + dir + "' '" + fs + "/SDMMC/Old' && mkdir '" + fs + "/SDMMC/CACHE' && touch '" + fs +
     "/SDMMC/CACHE/E.txt'");
  // host_names now reads the new folder. The device paths below go on saying Cache, which must
  // lead to CACHE.
  dir = fs + "/SDMMC/CACHE";
  // a.txt went away with the old folder. A listing remembered for the path alone, without checking
  // which folder it belongs to, would still show it.
  EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\Cache\\a.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\e.txt"), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(create_new(L"\\SDMMC\\Cache\\a.txt"), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(host_names(), (std::set<std::string>{"E.txt", "a.txt"}));
  // Copies, new folders and listings there, given in the old spelling.
  EXPECT_TRUE(CopyFile(L"\\SDMMC\\Cache\\a.txt", L"\\SDMMC\\Cache\\e.txt", FALSE));
  // The folder is reached through its old spelling, and the new entry must join the same CACHE: a
  // Cache made beside it would not show up in host_names.
  EXPECT_TRUE(CreateDirectory(L"\\SDMMC\\Cache\\Sub", nullptr));
  EXPECT_FALSE(CreateDirectory(L"\\sdmmc\\cache\\SUB", nullptr));
  EXPECT_EQ(host_names(), (std::set<std::string>{"E.txt", "Sub", "a.txt"}));
  WIN32_FIND_DATA found;
  HANDLE listing = FindFirstFile(L"\\sdmmc\\cache\\e.*", &found);
  ASSERT_NE(listing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(narrow(found.cFileName), "E.txt");
  FindClose(listing);
  ASSERT_TRUE(RemoveDirectory(L"\\SDMMC\\Cache\\Sub"));

  // The folder replaced by a link out of the root.
  sh("mv '" + dir + "' '" + fs + "/SDMMC/Old2' && ln -s /etc '" + dir + "'");
  SetLastError(0);
  // The host's /etc/passwd exists behind the link, so an answer of "not found" would hide the
  // reason. The lookup must say that access is denied.
  EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\Cache\\passwd"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_EQ(create_new(L"\\SDMMC\\cache\\new.txt"), (DWORD)ERROR_ACCESS_DENIED);
  // The source is the file in the folder moved aside, which is still reachable, so the refusal can
  // come only from the target's folder.
  EXPECT_FALSE(CopyFile(L"\\SDMMC\\Old2\\a.txt", L"\\SDMMC\\Cache\\new.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectory(L"\\SDMMC\\Cache\\Sub", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // Opening a find must apply the same rule as single lookups; a listing kept from before the link
  // must not answer here.
  EXPECT_EQ(FindFirstFile(L"\\SDMMC\\Cache\\*", &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

// Copies into folders whose listings are kept, after another program moved a
// folder above them away and made the same path anew with a file in another
// case: the new folder is the one asked, so no second spelling appears.
TEST_F(Files, KeptListingsSeeAFolderAboveReplaced) {
  std::string fs = pl_fs_dir();
  auto sh = [&fs](const std::string& cmd) { ASSERT_EQ(system(("cd '" + fs + "' && " + cmd).c_str()), 0) << cmd; };
  auto host_names = [&fs](const std::string& dir) {
    std::set<std::string> r;
    if (DIR* d = opendir((fs + "/" + dir).c_str())) {
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') r.insert(e->d_name);
      closedir(d);
    }
    return r;
  };
  write_file(L"\\SDMMC\\src.txt", "new");
  ASSERT_TRUE(CreateDirectory(L"\\Top", nullptr));
  ASSERT_TRUE(CreateDirectory(L"\\Top\\Low", nullptr));
  // These two copies make the process work in \Top\Low before it is replaced, so it has something
  // remembered about that path.
  ASSERT_TRUE(CopyFile(L"\\SDMMC\\src.txt", L"\\Top\\Low\\a.txt", FALSE));
  ASSERT_TRUE(CopyFile(L"\\SDMMC\\src.txt", L"\\Top\\Low\\b.txt", FALSE));

  // Only Top is renamed, so the old Low is untouched and shows no sign of a change. To notice that
  // the path now means another folder, the folders above must be checked as well.
  sh("mv Top Moved && mkdir -p Top/Low && echo old > Top/Low/C.TXT");
  // Copying with TRUE fails only if c.txt is found as C.TXT in the new Low. A listing of the old
  // Low holds just a.txt and b.txt and would call the name free.
  EXPECT_FALSE(CopyFile(L"\\SDMMC\\src.txt", L"\\Top\\Low\\c.txt", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFile(L"\\SDMMC\\src.txt", L"\\Top\\Low\\c.txt", FALSE));
  EXPECT_EQ(host_names("Top/Low"), (std::set<std::string>{"C.TXT"}));
  EXPECT_EQ(read_file(L"\\Top\\Low\\C.TXT"), "new");
  // The old folder has gained nothing, so no copy followed a remembered folder to its new place.
  EXPECT_EQ(host_names("Moved/Low"), (std::set<std::string>{"a.txt", "b.txt"}));
}

// A child of fork() lists for itself: what it creates in a listed folder is
// seen by the parent, and the parent's listing still follows changes.
TEST_F(Files, KeptListingsAcrossFork) {
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\Forked", nullptr));
  // This miss makes the parent look into the folder before the fork, so the child starts with a
  // copy of what the parent remembers.
  EXPECT_EQ(GetFileAttributes(L"\\temp\\forked\\x.txt"), INVALID_FILE_ATTRIBUTES);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child gathers its findings in ok and reports them by exit status, since a failed
    // expectation inside it would be lost to the parent. _exit ends it without running the exit
    // handlers and buffered output inherited from the parent.
    bool ok = GetFileAttributes(L"\\temp\\forked\\x.txt") == INVALID_FILE_ATTRIBUTES;
    HANDLE h = CreateFile(L"\\Temp\\Forked\\X.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ok = ok && h != INVALID_HANDLE_VALUE && CloseHandle(h);
    ok = ok && GetFileAttributes(L"\\temp\\forked\\x.txt") != INVALID_FILE_ATTRIBUTES;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(GetFileAttributes(L"\\TEMP\\FORKED\\x.txt"), INVALID_FILE_ATTRIBUTES);
  // Before the fork the parent had found no x.txt here. CREATE_NEW must now fail because of the
  // child's X.TXT; a stale listing would make a second entry.
  EXPECT_EQ(CreateFile(L"\\Temp\\Forked\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
}

// Copies move the data inside the kernel: sizes around its steps, an empty
// file, and the source's write time and attributes kept.
TEST_F(Files, CopyKeepsEveryByte) {
  // Nothing to copy, a single byte, one byte past 64 KiB (65537), and 3 MiB (3145728 bytes), which
  // needs several steps if the kernel moves less at a time.
  for (size_t size : {(size_t)0, (size_t)1, (size_t)65537, (size_t)3 << 20}) {
    std::string data(size, '\0');
    // i * 131 alone repeats every 256 bytes; i / 7 breaks that. Byte 0 is 0 and byte 256 is 36, so
    // a block repeated, skipped or put in another's place changes the comparison.
    for (size_t i = 0; i < size; i++) data[i] = (char)(i * 131 + i / 7);
    write_file(L"\\Temp\\big.bin", data);
    ASSERT_TRUE(SetFileAttributes(L"\\Temp\\big.bin", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(CopyFile(L"\\Temp\\big.bin", L"\\SDMMC\\big.bin", FALSE)) << GetLastError();
    std::ifstream in(pl_fs_dir() + "/SDMMC/big.bin", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared as a truth value so that a failure prints the size and not megabytes of data.
    EXPECT_TRUE(got == data) << size;
    WIN32_FILE_ATTRIBUTE_DATA a, b;
    ASSERT_TRUE(GetFileAttributesEx(L"\\Temp\\big.bin", GetFileExInfoStandard, &a));
    ASSERT_TRUE(GetFileAttributesEx(L"\\SDMMC\\big.bin", GetFileExInfoStandard, &b));
    EXPECT_EQ(b.dwFileAttributes, (DWORD)FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0);
    // Both files are made plain again so that the next size starts without the hidden attribute.
    ASSERT_TRUE(SetFileAttributes(L"\\Temp\\big.bin", FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(SetFileAttributes(L"\\SDMMC\\big.bin", FILE_ATTRIBUTE_NORMAL));
  }
}

// A copy keeps the source's attributes, whatever the target was before;
// a copy of a plain file reads back as plain, with its creation time now.
TEST_F(Files, CopyKeepsAttributesOrDefaults) {
  const DWORD kPlain = FILE_ATTRIBUTE_NORMAL;
  struct {
    DWORD source;
    DWORD targetBefore;  // 0: no target yet
  } cases[] = {
      {kPlain, 0},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0},
      {FILE_ATTRIBUTE_ARCHIVE, kPlain},
      {kPlain, FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& c : cases) {
    write_file(L"\\Temp\\src.dat", "data");
    ASSERT_TRUE(SetFileAttributes(L"\\Temp\\src.dat", c.source));
    // With 0 the target is truly missing, because the end of each round deletes both files.
    // Otherwise it gets attributes that differ from the source's, so that keeping the target's old
    // ones would be noticed.
    if (c.targetBefore) {
      write_file(L"\\SDMMC\\dst.dat", "old");
      ASSERT_TRUE(SetFileAttributes(L"\\SDMMC\\dst.dat", c.targetBefore));
    }
    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    // The target is asked as DST.dat while an existing one is dst.dat, so the overwriting rounds
    // also go through the lookup that ignores case.
    ASSERT_TRUE(CopyFile(L"\\Temp\\src.dat", L"\\SDMMC\\DST.dat", FALSE)) << GetLastError();
    WIN32_FILE_ATTRIBUTE_DATA d;
    ASSERT_TRUE(GetFileAttributesEx(L"\\SDMMC\\dst.dat", GetFileExInfoStandard, &d));
    EXPECT_EQ(d.dwFileAttributes, c.source) << c.source << " over " << c.targetBefore;
    EXPECT_EQ(read_file(L"\\SDMMC\\dst.dat"), "data");
    if (!c.targetBefore) {
      // Created now, to within the file system's resolution.
      int64_t made = (int64_t)(((uint64_t)d.ftCreationTime.dwHighDateTime << 32) | d.ftCreationTime.dwLowDateTime);
      int64_t now = (int64_t)(((uint64_t)before.dwHighDateTime << 32) | before.dwLowDateTime);
      // FILETIME counts 100 ns units, so 10,000,000 of them are one second. The distance is taken
      // without its sign because a coarser file time can lie slightly before the clock reading
      // made ahead of the copy.
      EXPECT_LT(std::llabs(made - now), 10000000LL) << c.source;
    }
    for (const wchar_t* f : {L"\\Temp\\src.dat", L"\\SDMMC\\dst.dat"}) {
      // Attributes are cleared before deleting, since a read-only file refuses DeleteFile and the
      // fifth case makes both files read-only.
      ASSERT_TRUE(SetFileAttributes(f, kPlain));
      ASSERT_TRUE(DeleteFile(f));
    }
  }
}

TEST_F(Files, CreationDispositions) {
  const wchar_t* f = L"\\Temp\\d.bin";
  // Folds outcome and error code into one number. A failure gives the negative code, so a missing
  // file is -2; a success gives the code it left, so 183 means opened and already there, and 0
  // means opened with nothing to report. The code is fetched before CloseHandle, which might
  // change it.
  auto open = [&](DWORD disp, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    HANDLE h = CreateFile(f, access, 0, nullptr, disp, 0, nullptr);
    DWORD err = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h == INVALID_HANDLE_VALUE ? -(int)err : (int)err;  // negative: failed with that error
  };
  EXPECT_EQ(open(OPEN_EXISTING), -ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(open(TRUNCATE_EXISTING), -ERROR_FILE_NOT_FOUND);
  // The two failed opens before left ERROR_FILE_NOT_FOUND behind and nothing here resets it, so
  // the 0 shows that a successful CreateFile sets the code itself.
  EXPECT_EQ(open(CREATE_NEW), 0);
  EXPECT_EQ(open(CREATE_NEW), -ERROR_FILE_EXISTS);
  write_file(f, "12345");
  // OPEN_ALWAYS and CREATE_ALWAYS both report ERROR_ALREADY_EXISTS on success when the file was
  // there. They differ in the data: the first keeps "12345", the second leaves the file empty.
  EXPECT_EQ(open(OPEN_ALWAYS), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read_file(f), "12345");
  // Truncating changes the file, so asking for it with read access alone is an invalid
  // combination.
  EXPECT_EQ(open(TRUNCATE_EXISTING, GENERIC_READ), -ERROR_INVALID_PARAMETER);
  EXPECT_EQ(open(CREATE_ALWAYS), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(read_file(f), "");
  write_file(f, "abc");
  EXPECT_EQ(open(TRUNCATE_EXISTING), 0);
  EXPECT_EQ(read_file(f), "");
  EXPECT_EQ(open(99), -ERROR_INVALID_PARAMETER);
  // A missing folder on the way gives ERROR_PATH_NOT_FOUND, as opposed to ERROR_FILE_NOT_FOUND
  // when only the last name is missing. Even CREATE_ALWAYS makes no folders.
  EXPECT_EQ(CreateFile(L"\\Temp\\NoDir\\x", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  // A folder exists but can't be opened as a file, and the answer is a refusal, not a missing
  // file.
  EXPECT_EQ(CreateFile(L"\\Temp", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST_F(Files, ReadWriteSeekAndTruncate) {
  HANDLE h = CreateFile(L"\\Temp\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // Five back from the end of 11 bytes is position 6, the "w" of "world".
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: TRUE, 0 bytes
  EXPECT_EQ(n, 0u);
  // The pointer stands at 11, so 100 back would be -89. The refusal returns
  // INVALID_SET_FILE_POINTER, and the error code tells it from a real position of the same value.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // SetEndOfFile cuts at the current pointer, which the line above put at 5, so "hello" remains.
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts at 7 so that the 0 checked below shows the high half was really written.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 5u);
  EXPECT_EQ(high, 0u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_FALSE(ReadFile(h, nullptr, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  CloseHandle(h);
  h = CreateFile(L"\\Temp\\io.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // The handle was opened for reading only. Both the write and the cutting of the file need write
  // access, which the handle's own rights decide and not the file's attributes.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);
  // h still holds the closed handle's value, which must be refused as invalid.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(read_file(L"\\temp\\IO.BIN"), "hello");
}

TEST_F(Files, ShareModesBetweenHandles) {
  write_file(L"\\Temp\\s.txt", "x");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  struct {
    // Access and share mode of the first open, then of the second. Each side's access must be
    // allowed by the other's share mode. A reader that shares reading stops a writer, however much
    // the writer shares; and a reader that doesn't share writing fails against a writer already
    // there, even if that one shares reading. An open with no access conflicts with nobody, even
    // with a share mode of 0.
    DWORD a1, s1, a2, s2;
    bool ok;
  } cases[] = {
      {R, SR, R, SR, true},  {R, 0, R, SR, false},      {R, SR, W, SR | SW, false}, {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR, false}, {W, SR, R, SR | SW, true}, {0, 0, R, SR, true},        {R | W, SR | SW, R, SR, false},
  };
  for (const auto& c : cases) {
    HANDLE h1 = CreateFile(L"\\Temp\\s.txt", c.a1, c.s1, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h1, INVALID_HANDLE_VALUE);
    // The second open uses another case, so the share rules must go by the file and not by the
    // name given.
    HANDLE h2 = CreateFile(L"\\TEMP\\S.TXT", c.a2, c.s2, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h2 != INVALID_HANDLE_VALUE, c.ok) << c.a1 << " " << c.s1 << " " << c.a2 << " " << c.s2;
    if (h2 == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    else
      CloseHandle(h2);
    CloseHandle(h1);
  }
  // An open file cannot be deleted, moved or overwritten by CREATE_ALWAYS.
  HANDLE h = CreateFile(L"\\Temp\\s.txt", R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(DeleteFile(L"\\Temp\\s.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // Moving would take the name away under the open handle, so it is held back like deleting.
  EXPECT_FALSE(MoveFile(L"\\Temp\\s.txt", L"\\Temp\\t.txt"));
  EXPECT_EQ(CreateFile(L"\\Temp\\s.txt", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_file(L"\\Temp\\s.txt"), "x");  // not truncated by the refused open
  // A C stream respects what an open handle denies.
  FILE* reader = _wfopen(L"\\Temp\\s.txt", L"r");
  EXPECT_NE(reader, nullptr);
  if (reader) fclose(reader);
  // The handle shares reading only. The stream for reading above was allowed, while one for
  // writing must fail before it empties the file.
  EXPECT_EQ(_wfopen(L"\\Temp\\s.txt", L"w"), nullptr);
  EXPECT_EQ(read_file(L"\\Temp\\s.txt"), "x");
  CloseHandle(h);
  EXPECT_TRUE(DeleteFile(L"\\Temp\\s.txt"));
}

TEST_F(Files, ShareModesHoldAcrossProgramsUntilTheHolderDies) {
  write_file(L"\\Temp\\shared.dat", "x");
  // The child uses ready to tell that its open is done. The parent never writes to go, so the
  // child's read from it blocks and keeps the file held until it is killed.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t pid = fork();
  if (pid == 0) {
    HANDLE h = CreateFile(L"\\Temp\\shared.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // K means the child holds the file and E that its open failed. The parent goes on only with K,
    // since otherwise the refusal below would have no holder behind it.
    char c = h == INVALID_HANDLE_VALUE ? 'E' : 'K';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(go[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'K');
  EXPECT_EQ(CreateFile(L"\\Temp\\shared.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // SIGKILL leaves the child no chance to close its handle, so the hold has to end with the
  // process itself. Waiting for the child makes sure it is gone before the file is opened again.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  HANDLE h = CreateFile(L"\\Temp\\shared.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST_F(Files, FindWithWildcards) {
  for (const wchar_t* f :
       {L"\\Temp\\a.txt", L"\\Temp\\B.TXT", L"\\Temp\\abc.bmp", L"\\Temp\\noext", L"\\Temp\\a.txt.bak"})
    write_file(f, "1");
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\Sub", nullptr));
  // Joins the names in the order found, with "/" after a folder, so one string checks matching,
  // order and kind. A failed start gives its error code as text, and the loop must end with
  // ERROR_NO_MORE_FILES, which tells the end of a listing from a failure.
  auto find = [](const wchar_t* pattern) {
    std::string names;
    WIN32_FIND_DATA d;
    HANDLE h = FindFirstFile(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
    do {
      names += (names.empty() ? "" : ",") + std::string(d.cFileName, d.cFileName + wcslen(d.cFileName));
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names += "/";
    } while (FindNextFile(h, &d));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
    FindClose(h);
    return names;
  };
  // The pattern must match the whole name, so a.txt.bak stays out, and case is ignored in both
  // matching and order: B.TXT comes after a.txt.
  EXPECT_EQ(find(L"\\Temp\\*.txt"), "a.txt,B.TXT");
  EXPECT_EQ(find(L"\\temp\\?.TXT"), "a.txt,B.TXT");
  // "*.*" means every entry, also noext and Sub, which have no dot.
  EXPECT_EQ(find(L"\\Temp\\*.*"), "a.txt,a.txt.bak,abc.bmp,B.TXT,noext,Sub/");
  EXPECT_EQ(find(L"\\Temp\\*"), "a.txt,a.txt.bak,abc.bmp,B.TXT,noext,Sub/");
  EXPECT_EQ(find(L"\\Temp\\a*"), "a.txt,a.txt.bak,abc.bmp");
  // Each "?" needs a character: a.txt has one letter before its dot, while abc.bmp has the three
  // that are asked.
  EXPECT_EQ(find(L"\\Temp\\a??.*"), "abc.bmp");
  EXPECT_EQ(find(L"\\Temp\\sub"), "Sub/");  // a folder is found by its name
  // Three failures to be told apart: 2 when the folder is there but nothing matches, 3 when the
  // folder is missing, and 5 when the path uses "..".
  EXPECT_EQ(find(L"\\Temp\\*.mp3"), "<error 2>");
  EXPECT_EQ(find(L"\\NoSuchDir\\*.*"), "<error 3>");
  EXPECT_EQ(find(L"\\Temp\\..\\*"), "<error 5>");
  WIN32_FIND_DATA d;
  EXPECT_EQ(FindFirstFile(nullptr, &d), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, &d));
}

TEST_F(Files, AttributesAndReadOnly) {
  write_file(L"\\Temp\\ro.txt", "keep");
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\ro.txt"), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(L"\\temp"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes(L"\\None\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(SetFileAttributes(L"\\Temp\\RO.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\ro.txt"), (DWORD)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(CreateFile(L"\\Temp\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFile(L"\\Temp\\ro.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // The target is the read-only source itself, so the copy must fail. The read two lines on shows
  // that neither this nor the refused "w" stream emptied the file.
  EXPECT_FALSE(CopyFile(L"\\Temp\\ro.txt", L"\\Temp\\ro.txt", FALSE));
  EXPECT_EQ(_wfopen(L"\\Temp\\ro.txt", L"w"), nullptr);
  EXPECT_EQ(read_file(L"\\Temp\\ro.txt"), "keep");
  // A copy keeps the attributes; clearing them makes the file writable again.
  ASSERT_TRUE(CopyFile(L"\\Temp\\ro.txt", L"\\Temp\\copy.txt", TRUE));
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\copy.txt"), (DWORD)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // The attributes given replace the old set, so NORMAL takes away both READONLY and HIDDEN and
  // the delete is allowed.
  ASSERT_TRUE(SetFileAttributes(L"\\Temp\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFile(L"\\Temp\\ro.txt"));
}

TEST_F(Files, TimesKeepCreationAndFollowWrites) {
  // The test moves the clock itself, so the time between the writes is exact and nothing has to
  // wait.
  pl_clock_set_manual(true);
  write_file(L"\\Temp\\t.txt", "1");
  WIN32_FILE_ATTRIBUTE_DATA a, b;
  ASSERT_TRUE(GetFileAttributesEx(L"\\Temp\\t.txt", GetFileExInfoStandard, &a));
  pl_clock_advance(5000);
  HANDLE h = CreateFile(L"\\Temp\\t.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD n;
  // Two bytes over the one byte written first make the size 2, and the write moves the last-write
  // time while the creation time stays.
  WriteFile(h, "22", 2, &n, nullptr);
  FILETIME c, w;
  // A time that isn't wanted may be passed as null, here the last access.
  ASSERT_TRUE(GetFileTime(h, &c, nullptr, &w));
  CloseHandle(h);
  ASSERT_TRUE(GetFileAttributesEx(L"\\Temp\\t.txt", GetFileExInfoStandard, &b));
  EXPECT_EQ(CompareFileTime(&a.ftCreationTime, &b.ftCreationTime), 0);
  EXPECT_EQ(CompareFileTime(&c, &b.ftCreationTime), 0);
  // A FILETIME has two 32-bit halves. They are joined before subtracting, because the difference
  // may carry from one half to the other.
  uint64_t w1 = ((uint64_t)a.ftLastWriteTime.dwHighDateTime << 32) | a.ftLastWriteTime.dwLowDateTime;
  uint64_t w2 = ((uint64_t)b.ftLastWriteTime.dwHighDateTime << 32) | b.ftLastWriteTime.dwLowDateTime;
  // 5000 ms of 10,000 units each give 50,000,000 units of 100 ns.
  EXPECT_EQ(w2 - w1, 5000u * 10000u);  // terminal time, to the 100 ns
  EXPECT_EQ(b.nFileSizeLow, 2u);
  // A copy keeps the last-write time and gets its own creation time.
  pl_clock_advance(1000);
  ASSERT_TRUE(CopyFile(L"\\Temp\\t.txt", L"\\Temp\\t2.txt", FALSE));
  WIN32_FILE_ATTRIBUTE_DATA cp;
  ASSERT_TRUE(GetFileAttributesEx(L"\\Temp\\t2.txt", GetFileExInfoStandard, &cp));
  EXPECT_EQ(CompareFileTime(&cp.ftLastWriteTime, &b.ftLastWriteTime), 0);
  // The result 1 means the first time is the later one: the copy was made 1000 ms after the last
  // write, itself later than the source's creation.
  EXPECT_EQ(CompareFileTime(&cp.ftCreationTime, &b.ftCreationTime), 1);
  pl_clock_set_manual(false);
}

TEST_F(Files, MoveCopyAndFolders) {
  write_file(L"\\Temp\\m.txt", "m");
  write_file(L"\\Temp\\other.txt", "o");
  // A move never replaces its target, and OTHER.txt is taken because other.txt is there. The code
  // is ERROR_ALREADY_EXISTS, while a refused copy gives ERROR_FILE_EXISTS.
  EXPECT_FALSE(MoveFile(L"\\Temp\\m.txt", L"\\Temp\\OTHER.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFile(L"\\Temp\\missing", L"\\Temp\\x"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(MoveFile(L"\\temp\\m.txt", L"\\SDMMC\\moved.txt"));
  EXPECT_EQ(read_file(L"\\SDMMC\\moved.txt"), "m");
  // Ignoring case, the target name finds the source itself. That must not count as a taken name,
  // and the find below shows that the stored spelling really changed.
  EXPECT_TRUE(MoveFile(L"\\SDMMC\\moved.txt", L"\\SDMMC\\MOVED.TXT"));  // a change of case only
  WIN32_FIND_DATA d;
  HANDLE h = FindFirstFile(L"\\SDMMC\\moved.txt", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, L"MOVED.TXT");
  FindClose(h);
  EXPECT_FALSE(CopyFile(L"\\Temp\\other.txt", L"\\SDMMC\\moved.txt", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFile(L"\\Temp\\other.txt", L"\\SDMMC\\moved.txt", FALSE));
  EXPECT_EQ(read_file(L"\\SDMMC\\MOVED.TXT"), "o");
  EXPECT_FALSE(CopyFile(L"\\Temp\\other.txt", L"\\Nowhere\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(CreateDirectory(L"\\SDMMC\\Zorkel", nullptr));
  EXPECT_FALSE(CreateDirectory(L"\\sdmmc\\ZORKEL", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // The folder above must exist: A is missing, so B isn't made, and neither is A.
  EXPECT_FALSE(CreateDirectory(L"\\SDMMC\\A\\B", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  write_file(L"\\SDMMC\\Zorkel\\map.dat", "map");
  EXPECT_FALSE(RemoveDirectory(L"\\SDMMC\\Zorkel"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  // A folder can't become its own descendant. The move on the next line shows that the same
  // folder, with its file inside, can go elsewhere.
  EXPECT_FALSE(MoveFile(L"\\SDMMC\\Zorkel", L"\\SDMMC\\Zorkel\\inner"));
  EXPECT_TRUE(MoveFile(L"\\SDMMC\\Zorkel", L"\\Temp\\Zorkel"));
  EXPECT_EQ(read_file(L"\\Temp\\zorkel\\MAP.dat"), "map");
  EXPECT_FALSE(RemoveDirectory(L"\\Temp\\Zorkel\\map.dat"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIRECTORY);
  EXPECT_TRUE(DeleteFile(L"\\Temp\\Zorkel\\map.dat"));
  EXPECT_TRUE(RemoveDirectory(L"\\Temp\\Zorkel"));
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\Zorkel"), INVALID_FILE_ATTRIBUTES);

  FILE* f = _wfopen(L"\\temp\\C.txt", L"wb");
  ASSERT_NE(f, nullptr);
  fputs("line\n", f);
  fclose(f);
  EXPECT_EQ(read_file(L"\\Temp\\c.TXT"), "line\n");
  // The C runtime's wide functions go through the same path rules, so ".." is refused here too.
  // The functions below return 0 for success, unlike the BOOL calls.
  EXPECT_EQ(_wfopen(L"\\Temp\\..\\..\\etc\\passwd", L"r"), nullptr);
  EXPECT_EQ(_wrename(L"\\Temp\\c.txt", L"\\Temp\\d.txt"), 0);
  EXPECT_EQ(_wremove(L"\\Temp\\d.txt"), 0);
  EXPECT_EQ(_wmkdir(L"\\Temp\\New"), 0);
  ULARGE_INTEGER freeBytes, total;
  EXPECT_TRUE(GetDiskFreeSpaceEx(L"\\SDMMC", &freeBytes, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
}

TEST_F(Files, FaultInjection) {
  write_file(L"\\Temp\\src.bin", "data");
  // Arms the third CopyFile from now on to fail, once. The count goes on past it, through failed
  // and successful calls alike, and so reaches 4.
  pl_fault_set("CopyFile", 3, ERROR_DISK_FULL);
  EXPECT_TRUE(CopyFile(L"\\Temp\\src.bin", L"\\SDMMC\\1.bin", FALSE));
  EXPECT_TRUE(CopyFile(L"\\Temp\\src.bin", L"\\SDMMC\\2.bin", FALSE));
  EXPECT_FALSE(CopyFile(L"\\Temp\\src.bin", L"\\SDMMC\\3.bin", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
  // The failed copy leaves no target behind, as if it had not started.
  EXPECT_EQ(GetFileAttributes(L"\\SDMMC\\3.bin"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CopyFile(L"\\Temp\\src.bin", L"\\SDMMC\\4.bin", FALSE));  // only the third
  EXPECT_EQ(pl_fault_calls("CopyFile"), 4);

  // Here the fault goes on from the first call, but only for paths under \sdmmc\, compared without
  // regard to case. Both moves out of SDMMC fail, and the one within Temp goes through.
  pl_fault_set("MoveFile", 1, ERROR_WRITE_FAULT, true, L"\\sdmmc\\");
  EXPECT_FALSE(MoveFile(L"\\SDMMC\\1.bin", L"\\Temp\\1.bin"));
  EXPECT_FALSE(MoveFile(L"\\SDMMC\\2.bin", L"\\Temp\\2.bin"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_WRITE_FAULT);
  EXPECT_TRUE(MoveFile(L"\\Temp\\src.bin", L"\\Temp\\src2.bin"));  // other paths are spared

  pl_fault_set("WriteFile", 2, ERROR_DISK_FULL);
  HANDLE h = CreateFile(L"\\Temp\\w.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 9;
  EXPECT_TRUE(WriteFile(h, "a", 1, &n, nullptr));
  EXPECT_FALSE(WriteFile(h, "b", 1, &n, nullptr));
  // The first write left 1 in n; a failing write must set it to 0 so that the caller doesn't count
  // the bytes as written.
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
  pl_fault_clear();
  // Clearing drops the counts along with the faults, and the move that failed before now works.
  EXPECT_EQ(pl_fault_calls("CopyFile"), 0);
  EXPECT_TRUE(MoveFile(L"\\SDMMC\\1.bin", L"\\Temp\\1.bin"));
}

// A folder made unlistable, and a listing cut off after its first entry.
TEST_F(Files, FaultInjectionOnListings) {
  write_file(L"\\SDMMC\\a.bin", "a");
  write_file(L"\\SDMMC\\b.bin", "b");
  write_file(L"\\Temp\\c.bin", "c");
  WIN32_FIND_DATA d;
  pl_fault_set("FindFirstFile", 1, ERROR_ACCESS_DENIED, true, L"\\sdmmc\\");
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(FindFirstFile(L"\\SDMMC\\*.*", &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  }
  HANDLE h = FindFirstFile(L"\\Temp\\*.*", &d);  // other folders list
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  // Two refused calls and the one on \Temp: the count includes calls that the path filter spared.
  EXPECT_EQ(pl_fault_calls("FindFirstFile"), 3);
  pl_fault_clear();

  // Without the lasting flag, the fault hits one call only.
  pl_fault_set("FindNextFile", 1, ERROR_GEN_FAILURE, false, L"\\SDMMC\\");
  h = FindFirstFile(L"\\SDMMC\\*.*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, L"a.bin");
  EXPECT_FALSE(FindNextFile(h, &d));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_GEN_FAILURE);
  // The failed call must not use up an entry: b.bin is still the next one, so a program that tries
  // again misses nothing.
  EXPECT_TRUE(FindNextFile(h, &d));  // only the first call failed
  EXPECT_STREQ(d.cFileName, L"b.bin");
  FindClose(h);
}

namespace {

// A driver whose reads block until data arrives or the handle is closed.
struct FakeDriver : PlStreamDriver {
  // Guards the fields below. The one condition variable serves both sides: it wakes a blocked read
  // when data or a cancel comes, and it wakes the test when a read has entered the driver.
  std::mutex m;
  std::condition_variable cv;
  std::string pending;
  bool cancelled = false;
  int opens = 0, closes = 0, cancels = 0, inRead = 0;
  void* Open(DWORD, DWORD) override {
    std::lock_guard<std::mutex> g(m);
    opens++;
    // Without this, a cancel from an earlier handle would make the reads of a new one fail at
    // once.
    cancelled = false;
    return this;
  }
  void Close(void*) override {
    std::lock_guard<std::mutex> g(m);
    closes++;
  }
  // Waits until there is data or a cancel, and hands over what is there, up to the buffer's size,
  // without waiting for the buffer to fill.
  BOOL Read(void*, LPVOID buf, DWORD size, LPDWORD read) override {
    std::unique_lock<std::mutex> g(m);
    inRead++;
    // inRead is raised and announced before the wait, so the test can know that the read is
    // inside. The wait then lets go of the mutex, which Write and Cancel need to get in and wake
    // it.
    cv.notify_all();
    cv.wait(g, [&] { return !pending.empty() || cancelled; });
    inRead--;
    // The cancel is looked at first, so a cancelled read fails even if data is pending.
    if (cancelled) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    // With "ping" pending and a buffer of 8, 4 bytes are returned. Of data longer than the buffer,
    // the rest stays pending for the next read.
    DWORD n = (DWORD)std::min<size_t>(size, pending.size());
    memcpy(buf, pending.data(), n);
    pending.erase(0, n);
    *read = n;
    return TRUE;
  }
  BOOL Write(void*, LPCVOID buf, DWORD size, LPDWORD written) override {
    std::lock_guard<std::mutex> g(m);
    // What is written becomes what the next read returns, so one handle can check both directions.
    pending.append((const char*)buf, size);
    *written = size;
    cv.notify_all();
    return TRUE;
  }
  BOOL IoControl(void*, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) override {
    // The output must have room for the 4-byte answer. Other codes, and a smaller buffer, go to
    // the base class, whose answer the test checks with 0x9999.
    if (code != 0x1234 || outSize < 4)
      return PlStreamDriver::IoControl(nullptr, code, nullptr, 0, out, outSize, returned);
    *(DWORD*)out = 77;
    *returned = 4;
    return TRUE;
  }
  void Cancel(void*) override {
    std::lock_guard<std::mutex> g(m);
    cancels++;
    cancelled = true;
    cv.notify_all();
  }
};

// Keeps the driver made by the factory within the test's reach. The platform deletes a factory's
// driver after its registration and handles are gone, as the device tests show, so the pointer is
// read before DeregisterDevice.
FakeDriver* g_made = nullptr;
PlStreamDriver* make_fake(const wchar_t*, DWORD, DWORD) { return g_made = new FakeDriver; }

}  // namespace

TEST_F(Files, StreamDevices) {
  FakeDriver drv;
  // The driver lives on this function's stack and is registered by its address, so it is
  // unregistered before the function returns.
  pl_register_driver(L"FAK1:", &drv);
  EXPECT_EQ(CreateFile(L"ZZZ9:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  HANDLE h = CreateFile(L"fak1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0, out = 0;
  ASSERT_TRUE(WriteFile(h, "ping", 4, &n, nullptr));
  char buf[8];
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ping");
  EXPECT_TRUE(DeviceIoControl(h, 0x1234, nullptr, 0, &out, 4, &n, nullptr));
  EXPECT_EQ(out, 77u);
  EXPECT_FALSE(DeviceIoControl(h, 0x9999, nullptr, 0, &out, 4, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Closing from another thread ends a blocked read.
  std::atomic<BOOL> readResult{TRUE};
  // The result starts as TRUE, so only a read that really came back with FALSE satisfies the check
  // after the join.
  std::thread reader([&] {
    DWORD got;
    char b[4];
    readResult = ReadFile(h, b, sizeof b, &got, nullptr);
  });
  {
    std::unique_lock<std::mutex> g(drv.m);  // until the read is inside the driver
    // Closing before the read has entered would fail the read at the handle, without a cancel, and
    // the count below would not be 1. Waiting on the driver's own condition variable avoids
    // guessing with a sleep.
    drv.cv.wait(g, [&] { return drv.inRead > 0; });
  }
  EXPECT_TRUE(CloseHandle(h));
  reader.join();
  EXPECT_FALSE(readResult.load());
  // One close of the handle makes exactly one cancel, which frees the read, and one Close of the
  // driver.
  EXPECT_EQ(drv.cancels, 1);
  EXPECT_EQ(drv.closes, 1);
  pl_unregister_driver(L"FAK1:");
  EXPECT_EQ(CreateFile(L"FAK1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

  // RegisterDevice through a driver factory named by its library path.
  pl_register_driver_dll(L"\\Windows\\fake_drv.dll", make_fake);
  // The library path is matched without regard to case, and the prefix and index together make the
  // device name FAK2:.
  HANDLE reg = RegisterDevice(L"FAK", 2, L"\\windows\\FAKE_DRV.DLL", 0);
  ASSERT_NE(reg, nullptr);
  h = CreateFile(L"FAK2:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(g_made->closes, 1);
  EXPECT_TRUE(DeregisterDevice(reg));
  EXPECT_EQ(CreateFile(L"FAK2:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  // Registration needs a factory known under the library's name; without one it returns null and
  // no device appears.
  EXPECT_EQ(RegisterDevice(L"FAK", 3, L"nothing.dll", 0), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST_F(Files, TextModeStreamsTranslateLineEnds) {
  // A '\r' as the last byte of the stream's first buffer, and a lone '\r'.
  std::string big(BUFSIZ - 1 - 14, 'x');
  // "<SAMI>" and "line" with their line ends take 8 and 6 bytes, 14 in all. With big they fill
  // BUFSIZ - 1 bytes, so the next '\r' is the last byte of the first buffer and its '\n' starts
  // the second. Translation must still see them as one line end.
  write_file(L"\\Temp\\sami.smi", "<SAMI>\r\nline\r\n" + big + "\r\nlone\rcr\r\n");
  FILE* f = _wfopen(L"\\Temp\\SAMI.smi", L"r");
  ASSERT_NE(f, nullptr);
  char buf[BUFSIZ + 16];
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "<SAMI>\n");
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "line\n");
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_EQ(std::string(buf), big + "\n");
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  // Only '\r' followed by '\n' is a line end; a '\r' on its own is data and stays.
  EXPECT_STREQ(buf, "lone\rcr\n");
  EXPECT_EQ(fgets(buf, sizeof buf, f), nullptr);
  fclose(f);
  f = _wfopen(L"\\Temp\\sami.smi", L"rb");  // binary: bytes as they are
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "<SAMI>\r\n");
  fclose(f);
  f = _wfopen(L"\\Temp\\out.txt", L"wt");
  fputs("a\nb\n", f);
  fclose(f);
  EXPECT_EQ(read_file(L"\\Temp\\out.txt"), "a\r\nb\r\n");
  // The encoding part of the mode is accepted but doesn't change the bytes: the appended line is
  // still single-byte text, with its '\n' written as "\r\n".
  f = _wfopen(L"\\Temp\\out.txt", L"a, ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  fputs("c\n", f);
  fclose(f);
  EXPECT_EQ(read_file(L"\\Temp\\out.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(_wfopen(L"\\Temp\\out.txt", L"q"), nullptr);
}

TEST_F(Files, StorageManagerDismountsAreRecorded) {
  std::string log = pl_run_dir() + "/dismounted";
  // The log is kept in a file that may hold lines from an earlier run, while the checks below read
  // its first two.
  unlink(log.c_str());
  EXPECT_EQ(OpenStore(L"DSK0:"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  HANDLE store = OpenStore(L"DSK2:");
  ASSERT_NE(store, INVALID_HANDLE_VALUE);
  STOREINFO info = {};
  EXPECT_FALSE(GetStoreInfo(store, &info));  // the caller must set the size
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetStoreInfo(store, &info));
  EXPECT_STREQ(info.szDeviceName, L"DSK2:");
  EXPECT_EQ(OpenPartition(store, L"Part09"), INVALID_HANDLE_VALUE);
  HANDLE part = OpenPartition(store, L"Part00");
  ASSERT_NE(part, INVALID_HANDLE_VALUE);
  // The two kinds of handle are told apart. This refused dismount must leave no line in the log.
  EXPECT_FALSE(DismountPartition(store));  // a store is not a partition
  EXPECT_TRUE(DismountPartition(part));
  CloseHandle(part);
  EXPECT_TRUE(DismountStore(store));
  CloseHandle(store);
  std::ifstream f(log);
  std::string a, b;
  std::getline(f, a);
  std::getline(f, b);
  // One line for each dismount that succeeded, in order: the partition with its store's name
  // before it, then the store alone.
  EXPECT_EQ(a, "DSK2: Part00");
  EXPECT_EQ(b, "DSK2:");
}

TEST_F(Files, NullAndBogusArgumentsFailCleanly) {
  // Static because the cases below are plain function pointers, made from lambdas that can capture
  // nothing but may use statics. The handle is an arbitrary number that no call here returned.
  static HANDLE bogus = (HANDLE)(uintptr_t)0x4242;
  static DWORD n = 0;
  static WIN32_FIND_DATA fd;
  struct Case {
    bool (*call)();  // true when the call failed
    DWORD error;
  } cases[] = {
      {[] { return CreateFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE; },
       ERROR_INVALID_PARAMETER},
      {[] { return !ReadFile(bogus, &n, 1, &n, nullptr); }, ERROR_INVALID_HANDLE},
      {[] { return !WriteFile(nullptr, "x", 1, &n, nullptr); }, ERROR_INVALID_HANDLE},
      {[] { return SetFilePointer(bogus, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER; }, ERROR_INVALID_HANDLE},
      {[] { return GetFileSize(bogus, nullptr) == INVALID_FILE_SIZE; }, ERROR_INVALID_HANDLE},
      {[] { return !DeleteFile(nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return !MoveFile(nullptr, L"\\Temp\\x"); }, ERROR_INVALID_PARAMETER},
      {[] { return !CopyFile(L"\\Temp\\none", nullptr, FALSE); }, ERROR_FILE_NOT_FOUND},
      {[] { return !CopyFile(L"\\Temp\\..\\x", L"\\Temp\\y", FALSE); }, ERROR_ACCESS_DENIED},
      {[] { return !CreateDirectory(nullptr, nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return !RemoveDirectory(nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return GetFileAttributes(nullptr) == INVALID_FILE_ATTRIBUTES; }, ERROR_INVALID_PARAMETER},
      {[] { return !SetFileAttributes(nullptr, 0); }, ERROR_INVALID_PARAMETER},
      {[] { return !GetFileAttributesEx(L"\\Temp", GetFileExInfoStandard, nullptr); }, ERROR_INVALID_PARAMETER},
      {[] { return FindFirstFile(L"\\Temp\\*", nullptr) == INVALID_HANDLE_VALUE; }, ERROR_INVALID_PARAMETER},
      {[] { return !FindNextFile(bogus, &fd); }, ERROR_INVALID_HANDLE},
      {[] { return !FindClose(bogus); }, ERROR_INVALID_HANDLE},
      {[] { return !DeviceIoControl(bogus, 1, nullptr, 0, nullptr, 0, &n, nullptr); }, ERROR_INVALID_HANDLE},
      {[] { return !GetFileTime(bogus, nullptr, nullptr, nullptr); }, ERROR_INVALID_HANDLE},
      {[] { return RegisterDevice(nullptr, 1, L"x.dll", 0) == nullptr; }, ERROR_INVALID_PARAMETER},
      {[] { return !DeregisterDevice(bogus); }, ERROR_INVALID_HANDLE},
  };
  // Each row names the first thing found wrong. The copy with a missing source and a null target
  // expects ERROR_FILE_NOT_FOUND, so the source is judged before the target.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    SetLastError(0);
    EXPECT_TRUE(cases[i].call()) << "case " << i;
    EXPECT_EQ(GetLastError(), cases[i].error) << "case " << i;
  }
  EXPECT_EQ(_wfopen(nullptr, L"r"), nullptr);
  EXPECT_EQ(_wfopen(L"\\Temp\\x", nullptr), nullptr);
}

// A folder walk sees which entries are links, whatever they lead to.
TEST_F(Files, FindMarksLinks) {
  std::string fs = pl_fs_dir();
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\Walk", nullptr));
  write_file(L"\\Temp\\Walk\\plain.txt", "x");
  ASSERT_EQ(mkdir((fs + "/Temp/Walk/sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink((fs + "/SDMMC").c_str(), (fs + "/Temp/Walk/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((fs + "/Temp/Walk/plain.txt").c_str(), (fs + "/Temp/Walk/filelink").c_str()), 0);
  std::map<std::wstring, DWORD> seen;
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(L"\\Temp\\Walk\\*.*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do seen[fd.cFileName] = fd.dwFileAttributes;
  while (FindNextFile(h, &fd));
  FindClose(h);
  EXPECT_EQ(seen[L"plain.txt"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(seen[L"sub"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // A link to a folder carries both marks: a walk that goes into each folder can see the link mark
  // and stay out, and so not loop or visit a folder twice.
  EXPECT_EQ(seen[L"dirlink"], (DWORD)(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_NE(seen[L"filelink"] & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_EQ(seen[L"filelink"] & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // What a link leads to, changed outside the folder, shows in the next find.
  write_file(L"\\SDMMC\\far.txt", "1");
  ASSERT_EQ(symlink((fs + "/SDMMC/far.txt").c_str(), (fs + "/Temp/Walk/farlink").c_str()), 0);
  // Returns 0xFFFFFFFF when the name isn't listed, so a missing entry can't be taken for an empty
  // file.
  auto size_of = [](const wchar_t* name) {
    WIN32_FIND_DATA d;
    DWORD size = 0xFFFFFFFF;
    HANDLE h = FindFirstFile(L"\\Temp\\Walk\\*", &d);
    if (h == INVALID_HANDLE_VALUE) return size;
    do
      if (wcscmp(d.cFileName, name) == 0) size = d.nFileSizeLow;
    while (FindNextFile(h, &d));
    FindClose(h);
    return size;
  };
  // The size is that of the file the link leads to, not the length of the link's own text.
  EXPECT_EQ(size_of(L"farlink"), 1u);
  write_file(L"\\SDMMC\\far.txt", "123");
  // Walk itself saw no change between the two finds; only the file in SDMMC grew. A listing
  // answered from memory must therefore look at link targets afresh.
  EXPECT_EQ(size_of(L"farlink"), 3u);
}

// A folder listed by a find is answered from memory by the next finds; a
// change by another program (attributes, data, new and deleted files) shows
// in the next find, and a copy made after the listing keeps attributes that
// another program set since.
TEST_F(Files, KeptFindsSeeOtherPrograms) {
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\Kept", nullptr));
  write_file(L"\\Temp\\Kept\\a.txt", "a");
  write_file(L"\\Temp\\Kept\\b.txt", "b");
  // Keyed by name, so a test can pick one entry. An entry that isn't listed comes back as a zeroed
  // record, and a find that can't start gives an empty map.
  auto find = [] {
    std::map<std::wstring, WIN32_FIND_DATA> seen;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(L"\\temp\\kept\\*", &fd);
    if (h == INVALID_HANDLE_VALUE) return seen;
    do seen[fd.cFileName] = fd;
    while (FindNextFile(h, &fd));
    FindClose(h);
    return seen;
  };
  // Runs change in another process (a child of fork() keeps no listing of
  // its parent's).
  auto other = [](bool (*change)()) {
    // A forked process makes the change through the same platform calls but with its own memory,
    // so this process gets no word of it. The exit status tells whether the change worked, since
    // expectations against old data would prove nothing.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(change() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  ASSERT_EQ(find().size(), 2u);
  ASSERT_EQ(find().size(), 2u);  // now from memory

  other([] { return SetFileAttributes(L"\\Temp\\Kept\\a.txt", FILE_ATTRIBUTE_HIDDEN) != 0; });
  EXPECT_EQ(find()[L"a.txt"].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributes(L"\\Temp\\Kept\\a.txt", FILE_ATTRIBUTE_NORMAL));  // this process's own
  EXPECT_EQ(find()[L"a.txt"].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);

  FILETIME written = find()[L"b.txt"].ftLastWriteTime;
  other([] {
    HANDLE h = CreateFile(L"\\Temp\\Kept\\b.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD n = 0;
    // Moving to the end must give 1, the length of "b"; the four bytes of "more" then make the
    // size 5.
    bool ok = h != INVALID_HANDLE_VALUE && SetFilePointer(h, 0, nullptr, FILE_END) == 1 &&
              WriteFile(h, "more", 4, &n, nullptr) && n == 4;
    FILETIME later = {0, 0x02000000};  // far from any time the write itself sets
    // The time is set after the write, which would otherwise replace it with its own.
    ok = ok && SetFileTime(h, nullptr, nullptr, &later);
    return CloseHandle(h) && ok;
  });
  WIN32_FIND_DATA b = find()[L"b.txt"];
  EXPECT_EQ(b.nFileSizeLow, 5u);
  EXPECT_EQ(b.ftLastWriteTime.dwHighDateTime, 0x02000000u);
  EXPECT_NE(b.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);

  other([] {
    HANDLE h = CreateFile(L"\\Temp\\Kept\\C.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    return h != INVALID_HANDLE_VALUE && CloseHandle(h);
  });
  other([] { return DeleteFile(L"\\Temp\\Kept\\a.txt") != 0; });
  auto now = find();
  // C.txt came and a.txt went, so the count is 2 as before. The count alone can't show the change;
  // the names are checked too.
  EXPECT_EQ(now.size(), 2u);
  EXPECT_EQ(now.count(L"C.txt"), 1u);
  EXPECT_EQ(now.count(L"a.txt"), 0u);

  // Copies of files the last find saw without attributes.
  other([] { return SetFileAttributes(L"\\Temp\\Kept\\c.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) != 0; });
  // No find runs between the attribute change and this copy, so the last listing still says plain.
  // The copy must ask the file itself.
  ASSERT_TRUE(CopyFile(L"\\Temp\\Kept\\C.txt", L"\\Temp\\c_copy.txt", FALSE));
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\c_copy.txt"), (DWORD)(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(CopyFile(L"\\Temp\\Kept\\b.txt", L"\\Temp\\b_copy.txt", FALSE));
  EXPECT_EQ(GetFileAttributes(L"\\Temp\\b_copy.txt"), (DWORD)FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(L"\\Temp\\b_copy.txt"), "bmore");

  // A file that has a second name elsewhere when it is found, changed
  // through that name. (A second name made by a host tool after the find
  // is not seen: the platform makes none.)
  std::string fs = pl_fs_dir();
  ASSERT_TRUE(CopyFile(L"\\Temp\\Kept\\b.txt", L"\\Temp\\Kept\\d.txt", FALSE));
  // A hard link: both names share one file, so a change through alias.txt changes d.txt without
  // touching the Kept folder.
  ASSERT_EQ(link((fs + "/Temp/Kept/d.txt").c_str(), (fs + "/SDMMC/alias.txt").c_str()), 0);
  EXPECT_EQ(find()[L"d.txt"].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_NORMAL);
  // Changed through the name in SDMMC, so watching Kept for changes to its entries would not show
  // it.
  other([] { return SetFileAttributes(L"\\SDMMC\\alias.txt", FILE_ATTRIBUTE_READONLY) != 0; });
  EXPECT_EQ(find()[L"d.txt"].dwFileAttributes, (DWORD)FILE_ATTRIBUTE_READONLY);
}

// A kept listing whose entries change only in their details is patched in
// place: every change shows, in name order, whether a few entries changed,
// more than are patched, or details and names at once. The folder is large
// enough to be read in parallel parts.
TEST_F(Files, KeptFindsPatchedAfterChanges) {
  ASSERT_TRUE(CreateDirectory(L"\\Temp\\Many", nullptr));
  const int kCount = 1100;
  auto name = [](int i) {
    wchar_t n[32];
    // Four digits with leading zeros make the order of names the order of numbers: f0099 comes
    // before f0100.
    swprintf(n, 32, L"\\Temp\\Many\\f%04d.txt", i);
    return std::wstring(n);
  };
  for (int i = 0; i < kCount; i++) write_file(name(i).c_str(), "x");
  // Keeps the entries in the order the find gave them, because a patched listing must stay sorted
  // and not only complete.
  auto find = [] {
    std::vector<std::pair<std::wstring, DWORD>> seen;  // name, size
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(L"\\Temp\\Many\\*", &fd);
    if (h == INVALID_HANDLE_VALUE) return seen;
    do seen.emplace_back(fd.cFileName, fd.nFileSizeLow);
    while (FindNextFile(h, &fd));
    FindClose(h);
    return seen;
  };
  // Writes size bytes to each of names in another process, then renames.
  auto other = [](std::vector<std::wstring> names, size_t size, const wchar_t* renameFrom, const wchar_t* renameTo) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      std::string data(size, 'y');
      for (const auto& n : names) {
        // CREATE_ALWAYS rewrites the file under its existing name, so size and times change while
        // the folder's set of names stays the same.
        HANDLE h = CreateFile(n.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD done = 0;
        ok =
            ok && h != INVALID_HANDLE_VALUE && WriteFile(h, data.data(), (DWORD)size, &done, nullptr) && CloseHandle(h);
      }
      // The rename comes after the writes, so one child can change details and names before the
      // parent looks again.
      if (renameFrom) ok = ok && MoveFile(renameFrom, renameTo);
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  ASSERT_EQ(find().size(), (size_t)kCount);
  std::vector<int> most;  // more than a patch takes
  for (int i = 0; i < 80; i++) most.push_back(i);
  // One round of changes: the files rewritten, their new size, and a rename or null for none. The
  // five rounds are three files, none, eighty files, one file along with a rename, and one file
  // after that.
  struct Step {
    std::vector<int> changed;
    size_t size;
    const wchar_t* renameFrom;
    const wchar_t* renameTo;
  } steps[] = {
      {{3, 50, 99}, 2, nullptr, nullptr}, {{}, 0, nullptr, nullptr},
      {most, 3, nullptr, nullptr},        {{7}, 4, L"\\Temp\\Many\\f0010.txt", L"\\Temp\\Many\\g0010.txt"},
      {{8}, 5, nullptr, nullptr},
  };
  // The expected listing, kept beside the real one. A map sorts by name, so reading it through
  // gives the order the find must return.
  std::map<std::wstring, DWORD> want;
  for (int i = 0; i < kCount; i++) want[name(i).substr(11)] = 1;
  // The rounds build on each other, so a patch that loses an earlier change is caught later. f0003
  // goes from 1 to 2 in the first round and to 3 in the third, while f0099, outside the eighty,
  // stays at 2.
  for (const auto& s : steps) {
    std::vector<std::wstring> names;
    for (int i : s.changed) {
      names.push_back(name(i));
      want[name(i).substr(11)] = (DWORD)s.size;
    }
    // The round without changes starts no child, so its find must repeat the listing as it was.
    if (!names.empty() || s.renameFrom) other(names, s.size, s.renameFrom, s.renameTo);
    if (s.renameFrom) {
      // The renamed file keeps its size, so g0010.txt takes the 3 of f0010.txt before the old name
      // is erased. It then sorts behind the f names, which moves an entry within the listing.
      want[std::wstring(s.renameTo).substr(11)] = want[std::wstring(s.renameFrom).substr(11)];
      want.erase(std::wstring(s.renameFrom).substr(11));
    }
    auto seen = find();
    std::vector<std::pair<std::wstring, DWORD>> expected(want.begin(), want.end());
    // Comparing the sequences catches a wrong size, a missing or doubled entry and a wrong order
    // alike.
    EXPECT_EQ(seen, expected);
  }
}
