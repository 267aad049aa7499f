// The version page on synthetic program files: the list's lines and order,
// missing files, and headers that are short, foreign or point outside the
// bytes read.
#include "dorvane_version.h"

#include <cstring>

#include "dorvane_testing.h"

namespace dorvane_test {
namespace {

// The first bytes of a program image with the given image version.
std::vector<uint8_t> Image(unsigned major, unsigned minor, uint32_t peAt = 0x80) {
  std::vector<uint8_t> b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Written even when the offset points outside the buffer, which is how the out-of-reach headers
  // are made.
  std::memcpy(&b[60], &peAt, 4);
  // Widened to 64 bits because 0xFFFFFFF0 + 72 would wrap to 56 in 32 bits and let the writes
  // below run far outside the vector.
  if (uint64_t{peAt} + 72 <= b.size()) {
    std::memcpy(&b[peAt], "PE\0\0", 4);
    // Low byte first, these two make 0x10B, the PE32 magic the parser accepts.
    b[peAt + 24] = 0x0B;
    b[peAt + 25] = 0x01;
    b[peAt + 68] = static_cast<uint8_t>(major);
    b[peAt + 69] = static_cast<uint8_t>(major >> 8);
    b[peAt + 70] = static_cast<uint8_t>(minor);
    b[peAt + 71] = static_cast<uint8_t>(minor >> 8);
  }
  return b;
}

void Write(const wchar_t* path, const std::vector<uint8_t>& bytes) {
  HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(f);
}

// Kept in the order of the page's own table, since the first test numbers the files by position
// and expects the lines in that sequence.
const wchar_t* const kFiles[] = {L"Agent.exe",           L"Lintor.exe",        L"Gimblet.exe",
                                 L"Launcher.exe",        L"Trellin.exe",       L"Dorvane.exe",
                                 L"Kestrine.exe",        L"Files\\Pravik.exe", L"Files\\Quaddle.exe",
                                 L"Media\\Hembrook.exe", L"Media\\Salvine.exe"};

class VersionTest : public DorvaneTest {
 protected:
  void SetUp() override {
    DorvaneTest::SetUp();
    for (const wchar_t* d : {L"\\V", L"\\V\\Files", L"\\V\\Media"}) CreateDirectory(d, nullptr);
    SetProgramPath(L"\\V");
    // Files left by an earlier test would add lines to the list.
    for (const wchar_t* f : kFiles) DeleteFile((std::wstring(L"\\V\\") + f).c_str());
  }
  // Creating the page runs OnInitDialog, so each call reads the files anew. The control's text
  // must equal the member behind it.
  CString List() {
    CSWVersion page;
    EXPECT_TRUE(page.Create(IDD_SWVERSION));
    CString list = Text(page, IDC_VER_LIST);
    EXPECT_EQ(list, page.List());
    page.DestroyWindow();
    return list;
  }
};

TEST_F(VersionTest, ElevenProgramsInTableOrder) {
  unsigned minor = 0;
  // The minor version counts from 0 to 10, so a swapped row shows up, and the last line proves
  // that 10 is printed whole.
  for (const wchar_t* f : kFiles) Write((std::wstring(L"\\V\\") + f).c_str(), Image(1, minor++));
  EXPECT_EQ(List(),
            L"Agent : 1.0\r\nLintor : 1.1\r\nGimblet : 1.2\r\nLauncher : 1.3\r\nTrellin : 1.4\r\n"
            L"Dorvane : 1.5\r\nDMB : 1.6\r\nPravik Tool : 1.7\r\nQuaddle : 1.8\r\nAudio Player : 1.9\r\n"
            L"Video Player : 1.10\r\n");
}

TEST_F(VersionTest, OnlyThePresentProgramsAndBadHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> agent;  // empty: no Agent file
    const wchar_t* list;
  };
  std::vector<uint8_t> outside = Image(1, 0, 0xFFFFFFF0u);
  // Offset 441 leaves 71 bytes, one too few for the version fields; Image then writes no header
  // there at all.
  std::vector<uint8_t> justPast = Image(1, 0, 512 - 71);
  // Offset 440 leaves exactly the 72 bytes needed, and 65535 fills both bytes of the minor
  // version.
  std::vector<uint8_t> lastFit = Image(7, 65535, 512 - 72);
  std::vector<uint8_t> noPe = Image(1, 0);
  noPe[0x80] = 'X';
  const Case cases[] = {
      {"two", Image(1, 31), L"Agent : 1.31\r\nLauncher : 2.5\r\n"},
      {"missing", {}, L"Launcher : 2.5\r\n"},
      {"short", {'M', 'Z', 0, 0}, L"Agent : ?\r\nLauncher : 2.5\r\n"},
      {"empty file", {0}, L"Agent : ?\r\nLauncher : 2.5\r\n"},
      {"offset outside", outside, L"Agent : ?\r\nLauncher : 2.5\r\n"},
      {"header past the end", justPast, L"Agent : ?\r\nLauncher : 2.5\r\n"},
      {"header at the very end", lastFit, L"Agent : 7.65535\r\nLauncher : 2.5\r\n"},
      {"no PE signature", noPe, L"Agent : ?\r\nLauncher : 2.5\r\n"},
  };
  // Stays in place for all cases, to show that a missing or bad Agent file does not stop the later
  // rows.
  Write(L"\\V\\Launcher.exe", Image(2, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's file, so that the "missing" case really has none.
    DeleteFile(L"\\V\\Agent.exe");
    if (!c.agent.empty()) Write(L"\\V\\Agent.exe", c.agent);
    EXPECT_EQ(List(), c.list);
  }
  // Without the program folder the list stays empty.
  SetProgramPath(nullptr);
  // Launcher.exe still exists here; only the folder setting is gone.
  EXPECT_EQ(List(), L"");
}

}  // namespace
}  // namespace dorvane_test
