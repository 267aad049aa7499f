// The registry: values of every type, keys, enumeration, the text file and
// programs sharing it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "pl_platform.h"
#include "windows.h"

namespace {

// Drives the registry calls and checks both what they return and what registry.txt holds
// afterwards. The fixture removes the registry directory before each test, and tests that loop
// over cases call SetUp again for the same clean start. Helpers turn failed reads into marker
// values that show up in a comparison. Some tests fork so that a child process acts as another
// program; others write, cut or delete the file between calls and rely on the next call noticing
// the change on disk.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string cmd = "rm -rf '" + pl_root_dir() + "/registry'";
    // rm -rf also succeeds when the directory is absent, so the first test passes here too.
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Gives an empty string when the file cannot be opened, so a text search then fails with a plain
  // mismatch.
  static std::string file_text() {
    std::ifstream f(pl_root_dir() + "/registry/registry.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

HKEY create(HKEY root, const wchar_t* path) {
  HKEY k = nullptr;
  DWORD disp = 0;
  // A failure is recorded but does not stop the test, and the result is then whatever the call
  // left in k. The caller closes the key.
  EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_SUCCESS);
  return k;
}

std::wstring query_sz(HKEY k, const wchar_t* name) {
  wchar_t buf[256];
  DWORD size = sizeof buf, type = 0;
  LONG rc = RegQueryValueEx(k, name, nullptr, &type, (LPBYTE)buf, &size);
  // Errors and wrong types come back in angle brackets, so a comparison with the expected text
  // fails and shows the cause. A value over 256 characters would end here as well.
  if (rc != ERROR_SUCCESS) return L"<" + std::to_wstring(rc) + L">";
  return type == REG_SZ ? buf : L"<type>";
}

DWORD query_dword(HKEY k, const wchar_t* name) {
  // The marker stays when the query writes nothing. The return code is ignored, so callers
  // recognise a failed read by 0xDEAD.
  DWORD v = 0xDEAD, size = sizeof v;
  RegQueryValueEx(k, name, nullptr, nullptr, (LPBYTE)&v, &size);
  return v;
}

}  // namespace

TEST_F(Registry, ValuesOfEveryTypeRoundTripThroughTheTextFile) {
  HKEY k = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex");
  const wchar_t path[] = L"\\ResidentFlash\\Programs \"quoted\"";
  const wchar_t korean[] = L"모리스_으뜸b";
  // The literal adds its own terminator after the last \0, which gives the double null that ends a
  // REG_MULTI_SZ list.
  const wchar_t multi[] = L"one\0two\0셋\0";
  const BYTE blob[] = {0, 1, 2, 0xff, '\n'};
  DWORD dw = 0xFAFAFAFA;
  const BYTE odd[] = {'A', 0, 0};  // REG_SZ data that is not whole characters
  ASSERT_EQ(RegSetValueEx(k, L"ProgramPath", 0, REG_SZ, (const BYTE*)path, sizeof path), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, L"Font", 0, REG_SZ, (const BYTE*)korean, sizeof korean), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, L"List", 0, REG_MULTI_SZ, (const BYTE*)multi, sizeof multi), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, L"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, L"Volume", 0, REG_DWORD, (const BYTE*)&dw, 4), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, L"Odd", 0, REG_SZ, odd, sizeof odd), ERROR_SUCCESS);
  // A null name sets the key's default value, read back below as L"". The 16 bytes are three
  // letters and a terminator at 4 bytes each.
  ASSERT_EQ(RegSetValueEx(k, nullptr, 0, REG_SZ, (const BYTE*)L"def", 16), ERROR_SUCCESS);
  RegCloseKey(k);

  std::string text = file_text();
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvex]\n"), std::string::npos) << text;
  // Without the C++ escaping the line reads "ProgramPath"=sz:"\\ResidentFlash\\Programs
  // \"quoted\"": the file doubles backslashes and escapes quotes.
  EXPECT_NE(text.find("\"ProgramPath\"=sz:\"\\\\ResidentFlash\\\\Programs \\\"quoted\\\"\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"Volume\"=dword:fafafafa\n"), std::string::npos);
  EXPECT_NE(text.find("\"Font\"=sz:\"모리스_으뜸b\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"List\"=multi_sz:\"one\",\"two\",\"셋\"\n"), std::string::npos);

  // Another program reads the file afresh.
  pid_t pid = fork();
  // Expectations failing in the child would not reach the parent's results, so the child gathers
  // everything in ok and reports it by exit status.
  if (pid == 0) {
    HKEY c;
    // The leading backslash and the changed case must still find the key created as
    // SOFTWARE\Korvex.
    bool ok = RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"\\software\\KORVEX", 0, KEY_READ, &c) == ERROR_SUCCESS;
    // Each step depends on ok, so nothing is queried through c if the open failed.
    ok = ok && query_sz(c, L"programpath") == path && query_sz(c, L"Font") == korean &&
         query_dword(c, L"VOLUME") == dw && query_sz(c, L"") == L"def";
    BYTE buf[64];
    DWORD size = sizeof buf, type;
    ok = ok && RegQueryValueEx(c, L"List", nullptr, &type, buf, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ &&
         size == sizeof multi && memcmp(buf, multi, size) == 0;
    // The query before wrote the value's length into size, so it must hold the buffer's capacity
    // again.
    size = sizeof buf;
    ok = ok && RegQueryValueEx(c, L"Blob", nullptr, &type, buf, &size) == ERROR_SUCCESS && type == REG_BINARY &&
         size == sizeof blob && memcmp(buf, blob, size) == 0;
    size = sizeof buf;
    // Three bytes must come back as three, not rounded up to a whole 4-byte character.
    ok = ok && RegQueryValueEx(c, L"Odd", nullptr, &type, buf, &size) == ERROR_SUCCESS && type == REG_SZ &&
         size == sizeof odd && memcmp(buf, odd, size) == 0;
    // _exit skips the test framework's shutdown, which belongs to the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WIFEXITED also catches a child that was killed by a signal and so has no exit status.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Registry, QuerySizesAndErrors) {
  HKEY k = create(HKEY_CURRENT_USER, L"ControlPanel\\Volume");
  DWORD v = 5;
  RegSetValueEx(k, L"Volume", 0, REG_DWORD, (const BYTE*)&v, 4);
  // Six letters and the terminator make 7 characters, 28 bytes where wchar_t has 4.
  RegSetValueEx(k, L"Name", 0, REG_SZ, (const BYTE*)L"abcdef", 7 * sizeof(wchar_t));
  DWORD size = 0, type = 0;
  // With no data buffer the query succeeds and only reports the size needed.
  EXPECT_EQ(RegQueryValueEx(k, L"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7 * sizeof(wchar_t));
  wchar_t small[3];
  // Room for 3 characters where 7 are needed: the call fails but still reports the full size, so a
  // caller can allocate and try again.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(k, L"Name", nullptr, &type, (LPBYTE)small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7 * sizeof(wchar_t));
  EXPECT_EQ(RegQueryValueEx(k, L"Name", nullptr, &type, (LPBYTE)small, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(k, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A DWORD value must be 4 bytes long, so 2 is refused.
  EXPECT_EQ(RegSetValueEx(k, L"Bad", 0, REG_DWORD, (const BYTE*)&v, 2), ERROR_INVALID_PARAMETER);
  // Null data is refused when the length is not zero.
  EXPECT_EQ(RegSetValueEx(k, L"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  HKEY none;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"ControlPanel\\Nothing", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  // none was never initialised, so this shows that a failed open writes null to the handle.
  EXPECT_EQ(none, nullptr);
  // The same path exists under HKEY_CURRENT_USER, which shows that the roots do not share keys.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"ControlPanel\\Volume", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx((HKEY)(uintptr_t)0x1234, L"x", 0, KEY_READ, &none), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(nullptr, L"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // The first close made the handle invalid, so closing twice is an error.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  // Root keys are predefined rather than opened, and closing one is accepted.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, KeysEnumerateAndDeleteWithTheirSubkeys) {
  HKEY k = create(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem");
  RegCloseKey(create(k, L"Init"));
  // Creates config on the way to deep, so one call makes two levels.
  RegCloseKey(create(k, L"config\\deep"));
  HKEY init = create(k, L"INIT");  // exists already, any case
  DWORD disp = 0;
  HKEY again;
  RegCreateKeyEx(k, L"Init", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disp);
  // Asking to create a key that exists opens it and says so through disp.
  EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);
  DWORD one = 1, two = 2;
  RegSetValueEx(init, L"SkipInit", 0, REG_DWORD, (const BYTE*)&one, 4);
  RegSetValueEx(init, L"Another", 0, REG_DWORD, (const BYTE*)&two, 4);

  wchar_t name[64];
  DWORD len = 64;
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Init was made first, and 'I' (0x49) also sorts before 'c' (0x63) by character code; config in
  // first place fits an order by name that ignores case.
  EXPECT_STREQ(name, L"config");
  // The length returned leaves out the terminator.
  EXPECT_EQ(len, 6u);
  len = 64;
  EXPECT_EQ(RegEnumKeyEx(k, 1, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The name keeps the case it was first created with, although INIT was used to open it later.
  EXPECT_STREQ(name, L"Init");
  len = 64;
  EXPECT_EQ(RegEnumKeyEx(k, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Two characters cannot hold "config", so the call fails instead of cutting the name.
  len = 2;
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  DWORD type, data, dataLen = 4;
  len = 64;
  EXPECT_EQ(RegEnumValue(init, 1, name, &len, nullptr, &type, (LPBYTE)&data, &dataLen), ERROR_SUCCESS);
  EXPECT_STREQ(name, L"Another");  // values keep the order they were made in
  EXPECT_EQ(data, 2u);
  len = 64;
  EXPECT_EQ(RegEnumValue(init, 2, name, &len, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Value names match in any case; the second delete shows that the first one took effect.
  EXPECT_EQ(RegDeleteValue(init, L"skipinit"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(init, L"skipinit"), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem"), ERROR_SUCCESS);
  // init is still open on a key deleted with its parent. Queries through it report the deletion,
  // which differs from a value that was not found.
  EXPECT_EQ(RegQueryValueEx(init, L"Another", nullptr, nullptr, nullptr, &dataLen), ERROR_KEY_DELETED);
  HKEY gone;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem\\config\\deep", 0, 0, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem"), ERROR_FILE_NOT_FOUND);
  // An empty path would name the root itself, so it is refused.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, L""), ERROR_INVALID_PARAMETER);
  RegCloseKey(init);
  RegCloseKey(k);
}

// Several processes add different values to one key at the same time. A program that saved only
// its own view would wipe out the values of the others.
TEST_F(Registry, ProgramsWritingAtOnceLoseNothing) {
  const int kPrograms = 4, kValues = 40;
  pid_t pids[kPrograms];
  for (int p = 0; p < kPrograms; p++) {
    pids[p] = fork();
    if (pids[p] == 0) {
      HKEY k = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared");
      for (int i = 0; i < kValues; i++) {
        wchar_t name[32];
        wsprintf(name, L"p%d_v%d", p, i);
        // i stays below 40, so no two programs write the same number: program 2 stores 2007 for
        // its value 7.
        DWORD v = (DWORD)(p * 1000 + i);
        if (RegSetValueEx(k, name, 0, REG_DWORD, (const BYTE*)&v, 4) != ERROR_SUCCESS) _exit(1);
      }
      _exit(0);
    }
  }
  // The parent reads only after all children have ended, so the count below covers finished
  // writes.
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  int count = 0;
  for (int p = 0; p < kPrograms; p++)
    for (int i = 0; i < kValues; i++) {
      wchar_t name[32];
      wsprintf(name, L"p%d_v%d", p, i);
      // Adds 1 for a match. A missing value reads as 0xDEAD (57005), far above the largest value
      // written, 3039, so it cannot count by accident.
      count += query_dword(k, name) == (DWORD)(p * 1000 + i);
    }
  EXPECT_EQ(count, kPrograms * kValues);
  RegCloseKey(k);
  // No temporary file is left behind.
  std::string cmd = "ls '" + pl_root_dir() + "/registry' | grep -c tmp";
  // The pipeline's status is that of grep, which is not zero when no name contains tmp.
  EXPECT_NE(system(cmd.c_str()), 0);
}

TEST_F(Registry, DamagedFileLinesAreSkipped) {
  std::string dir = pl_root_dir() + "/registry";
  // SetUp removed the directory, and writing the file below does not create it.
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::ofstream(dir + "/registry.txt")
      << "garbage line\n[HKEY_NOWHERE\\x]\n\"a\"=dword:1\n[HKEY_LOCAL_MACHINE\\Good]\n\"bad\"=dword:zz\n"
         "\"half\"=sz:\"unterminated\n\"ok\"=dword:00000007\n\"b\"=hex(99):0\n[\n]\n";
  HKEY k;
  // The key is found although a junk line and a section under an unknown root come before it.
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Good", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(query_dword(k, L"ok"), 7u);
  // The value with bad digits is absent, not stored as 0, so the marker from query_dword comes
  // back.
  EXPECT_EQ(query_dword(k, L"bad"), 0xDEADu);
  RegCloseKey(k);
}

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The lines of the program's log that hold text.
std::vector<std::string> log_lines_with(const std::string& text) {
  std::vector<std::string> out;
  std::error_code ec;
  // With ec a missing log directory gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(pl_run_dir() + "/log", ec)) {
    std::istringstream in(read_file(e.path().string()));
    std::string line;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

void put_korvex(const wchar_t* programPath) {
  HKEY k = create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex");
  std::wstring mw = L"\\ResidentFlash\\Programs\\MiddleWare.dll";
  // The size counts bytes and includes the terminator, as REG_SZ data does here.
  RegSetValueEx(k, L"Middleware", 0, REG_SZ, (const BYTE*)mw.c_str(), (DWORD)((mw.size() + 1) * sizeof(wchar_t)));
  RegSetValueEx(k, L"ProgramPath", 0, REG_SZ, (const BYTE*)programPath,
                (DWORD)((wcslen(programPath) + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

std::wstring program_path() {
  HKEY k;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, KEY_READ, &k) != ERROR_SUCCESS) return L"<no key>";
  // Joins both values so that one comparison checks that neither was lost. A value that fails to
  // read shows as a marker in its half.
  std::wstring v = query_sz(k, L"ProgramPath") + L"|" + query_sz(k, L"Middleware");
  RegCloseKey(k);
  return v;
}

// A registry damaged three ways is set aside untouched, read from its last
// good copy, and one log line names the file and the line; the next write
// keeps every value, not only what a program held in memory.
TEST_F(Registry, DamagedFileIsSetAsideAndTheLastGoodCopyRead) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& whole)> damage;
    const char* line;  // in the log line
  } cases[] = {
      {"empty", [](const std::string&) { return std::string(); }, "line 1 (empty)"},
      {"cut", [](const std::string& w) { return w.substr(0, w.find("ProgramPath") + 20); }, "line 5"},
      {"random",
       [](const std::string&) {
         // The fixed seed gives the same 3000 bytes on every run, so a failure can be repeated.
         std::mt19937 gen(42);
         std::string r(3000, '\0');
         for (auto& c : r) c = (char)(gen() & 0xFF);
         return r;
       },
       "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string dir = pl_root_dir() + "/registry";
    put_korvex(L"\\ResidentFlash\\Programs");
    std::string whole = file_text();
    std::string damaged = c.damage(whole);
    std::ofstream(dir + "/registry.txt", std::ios::binary | std::ios::trunc) << damaged;
    // SetUp does not clear the log, so the test counts the matching lines now and later expects
    // exactly one more.
    size_t logged = log_lines_with(dir + "/registry.txt damaged").size();

    // This read sets off the recovery, so it has to come before the checks of the files and the
    // log.
    EXPECT_EQ(program_path(), L"\\ResidentFlash\\Programs|\\ResidentFlash\\Programs\\MiddleWare.dll");
    EXPECT_EQ(read_file(dir + "/registry.txt.damaged"), damaged) << "the damaged file is kept as it was";
    EXPECT_EQ(file_text(), whole) << "the registry is back in place";
    std::vector<std::string> lines = log_lines_with(dir + "/registry.txt damaged");
    // Stops the test if the count is wrong, which also makes sure that lines.back() exists.
    ASSERT_EQ(lines.size(), logged + 1);
    EXPECT_NE(lines.back().find(c.line), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("registry.good"), std::string::npos) << lines.back();

    // Writes under another root, so ProgramPath can survive in the file only if the save carries
    // over the recovered values.
    HKEY k = create(HKEY_CURRENT_USER, L"ControlPanel\\Volume");
    DWORD v = 3;
    EXPECT_EQ(RegSetValueEx(k, L"BakVol", 0, REG_DWORD, (const BYTE*)&v, sizeof v), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_NE(file_text().find("ProgramPath"), std::string::npos);
    EXPECT_NE(file_text().find("BakVol"), std::string::npos);
  }
}

// A registry edited by hand is read as it stands, never reverted to its
// last good copy: every line that reads is kept (the others are skipped with
// a log line naming them), a missing last line end is no cut, and the file
// as edited is kept aside when a program's save drops its unreadable lines.
TEST_F(Registry, AHandEditedRegistryIsNeverReverted) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& saved)> edit;
    const char* skipped;  // a line the log names as skipped, nullptr: none
  } cases[] = {
      {"written by hand, no last line end",
       [](const std::string&) {
         // A complete file typed from nothing, with no line end after its last value.
         return std::string(
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvex]\n\"Middleware\"=sz:\"\\\\ResidentFlash\\\\Programs\\\\"
             "MiddleWare.dll\"\n\"ProgramPath\"=sz:\"\\\\Edited\"");
       },
       nullptr},
      {"a save edited, its last line end lost",
       [](const std::string& w) {
         std::string e = w;
         // The search text is two backslashes and five letters, hence 7 characters to replace.
         e.replace(e.find("\\\\Saved"), 7, "\\\\Edited");
         while (e.back() == '\n') e.pop_back();
         return e;
       },
       nullptr},
      {"a save edited with a line that does not read",
       [](const std::string& w) {
         std::string e = w;
         e.replace(e.find("\\\\Saved"), 7, "\\\\Edited");
         // Goes in before ProgramPath, so the value after the broken line must still be read.
         e.insert(e.find("\"ProgramPath\""), "\"Broken\"=dword:xyz\n");
         return e;
       },
       "\"Broken\"=dword:xyz"},
      {"a save with an edited line after its end",
       [](const std::string& w) {
         std::string e = w;
         e.replace(e.find("\\\\Saved"), 7, "\\\\Other");
         // The save itself now says Other and the added section says Edited, so the expected
         // result shows that the later line wins.
         return e + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvex]\n\"ProgramPath\"=sz:\"\\\\Edited\"\n";
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string dir = pl_root_dir() + "/registry";
    put_korvex(L"\\Saved");
    std::string edited = c.edit(file_text());
    std::ofstream(dir + "/registry.txt", std::ios::binary | std::ios::trunc) << edited;
    size_t skippedBefore = log_lines_with("does not read, skipped").size();

    EXPECT_EQ(program_path(), L"\\Edited|\\ResidentFlash\\Programs\\MiddleWare.dll");
    // Reading alone must not rewrite the file, even when a line was skipped.
    EXPECT_EQ(file_text(), edited) << "the edit stays as written";
    // No copy is set aside yet; that waits for the save below.
    EXPECT_NE(access((dir + "/registry.txt.damaged").c_str(), F_OK), 0);
    std::vector<std::string> skipped = log_lines_with("does not read, skipped");
    if (c.skipped) {
      ASSERT_EQ(skipped.size(), skippedBefore + 1);
      EXPECT_NE(skipped.back().find(c.skipped), std::string::npos) << skipped.back();
      EXPECT_NE(skipped.back().find("registry.txt:"), std::string::npos) << skipped.back();
    } else {
      EXPECT_EQ(skipped.size(), skippedBefore);
    }

    // A program's save keeps every value read, and the file as edited.
    HKEY k = create(HKEY_CURRENT_USER, L"ControlPanel\\Volume");
    DWORD v = 3;
    EXPECT_EQ(RegSetValueEx(k, L"BakVol", 0, REG_DWORD, (const BYTE*)&v, sizeof v), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(program_path(), L"\\Edited|\\ResidentFlash\\Programs\\MiddleWare.dll");
    EXPECT_NE(file_text().find("BakVol"), std::string::npos);
    // Only a save that drops a line leaves a copy of the edited file; where every line was read
    // there is nothing to keep.
    if (c.skipped)
      EXPECT_EQ(read_file(dir + "/registry.txt.damaged"), edited);
    else
      EXPECT_NE(access((dir + "/registry.txt.damaged").c_str(), F_OK), 0);
  }
}

// A missing registry comes back from the last good copy, else from the
// device image's defaults, with a log line; a fresh device stays quiet.
TEST_F(Registry, MissingFileComesBackFromTheGoodCopyElseTheDefaults) {
  std::string dir = pl_root_dir() + "/registry";
  size_t logged = log_lines_with(dir + "/registry.txt missing").size();
  EXPECT_EQ(program_path(), L"<no key>");
  // With no copy to restore from, the missing file is normal and adds no log line.
  EXPECT_EQ(log_lines_with(dir + "/registry.txt missing").size(), logged);

  put_korvex(L"\\Installed");
  // Keeps Installed as the defaults. The write after it changes the good copy but not the
  // defaults, so the value read back tells which of the two was used.
  ASSERT_TRUE(pl_registry_keep_defaults());
  put_korvex(L"\\Changed");
  ASSERT_EQ(unlink((dir + "/registry.txt").c_str()), 0);
  EXPECT_EQ(program_path(), L"\\Changed|\\ResidentFlash\\Programs\\MiddleWare.dll");
  std::vector<std::string> lines = log_lines_with(dir + "/registry.txt missing");
  ASSERT_EQ(lines.size(), logged + 1);
  EXPECT_NE(lines.back().find("registry.good"), std::string::npos) << lines.back();

  // The read above put registry.txt back, so there is a file to delete again; with registry.good
  // gone too, only the defaults remain.
  ASSERT_EQ(unlink((dir + "/registry.txt").c_str()), 0);
  ASSERT_EQ(unlink((dir + "/registry.good").c_str()), 0);
  EXPECT_EQ(program_path(), L"\\Installed|\\ResidentFlash\\Programs\\MiddleWare.dll");
  lines = log_lines_with(dir + "/registry.txt missing");
  ASSERT_EQ(lines.size(), logged + 2);
  EXPECT_NE(lines.back().find("registry.defaults"), std::string::npos) << lines.back();
}

// Temporary files of programs that ended while writing go with the next
// write; a living program's stays.
TEST_F(Registry, StaleTemporaryFilesOfEndedProgramsGo) {
  put_korvex(L"\\P");
  std::string dir = pl_root_dir() + "/registry";
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still occupies its process id; after this the id
  // belongs to no process.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  std::string stale = dir + "/registry.txt." + std::to_string(child) + ".tmp";
  // The parent process is alive and is not the writer, so its file tests that a living program's
  // work is left alone.
  std::string living = dir + "/registry.txt." + std::to_string(getppid()) + ".tmp";
  std::ofstream(stale) << "half";
  std::ofstream(living) << "half";
  // The cleanup happens as part of a write, so this call has to come before the two checks.
  put_korvex(L"\\Q");
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(access(living.c_str(), F_OK), 0);
  unlink(living.c_str());
}

}  // namespace
