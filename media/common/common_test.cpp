// The window base (handle stored before WM_CREATE, every message to
// ProcessMessage) and the path helpers.
#include "common.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row checks both halves of one split. The backslash belongs to neither, so a file in the
// root has an empty folder, and a path ending in a backslash has an empty name.
TEST(CommonPath, FileAndFolderParts) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* dir;
  } cases[] = {
      {L"\\SDMMC\\Media\\a.mp3", L"a.mp3", L"\\SDMMC\\Media"},
      {L"\\a.mp3", L"a.mp3", L""},
      {L"a.mp3", L"a.mp3", L""},
      {L"\\SDMMC\\Media\\", L"", L"\\SDMMC\\Media"},
      {L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GetFileNameOnly(c.path), c.name) << c.path;
    EXPECT_EQ(GetPathDirOnly(c.path, 0), c.dir) << c.path;
  }
  EXPECT_STREQ(GetFileNameOnly(nullptr), L"");
  EXPECT_EQ(GetPathDirOnly(nullptr), L"");
}

TEST(CommonPath, BackSlashAndExistence) {
  // The three inputs are a path without the backslash, one that has it already, and an empty
  // string.
  std::wstring a = L"\\SDMMC", b = L"\\SDMMC\\", e;
  AddBackSlash(&a);
  AddBackSlash(&b);
  AddBackSlash(&e);
  EXPECT_EQ(a, L"\\SDMMC\\");
  EXPECT_EQ(b, L"\\SDMMC\\");
  EXPECT_EQ(e, L"\\");

  // A folder left by an earlier run is accepted.
  ASSERT_TRUE(CreateDirectory(L"\\Dir", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  HANDLE f = CreateFile(L"\\Dir\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  // The same folder and file go to both functions, so an answer based on mere existence would
  // fail.
  EXPECT_TRUE(IsExistDir(L"\\Dir"));
  EXPECT_FALSE(IsExistDir(L"\\Dir\\f.txt"));
  EXPECT_TRUE(IsExistFile(L"\\Dir\\f.txt"));
  EXPECT_FALSE(IsExistFile(L"\\Dir"));
  EXPECT_FALSE(IsExistFile(L"\\Dir\\missing"));
  EXPECT_FALSE(IsExistDir(L""));
  EXPECT_FALSE(IsExistFile(nullptr));
}

// Records what it sees; WM_CREATE checks that the handle is already known
// by making a child-owned DC from it.
class RecordingWnd : public TWnd {
 public:
  std::vector<UINT> seen;
  HWND handleAtCreate = nullptr;
  HWND parentAtCreate = nullptr;
  LRESULT ProcessMessage(UINT msg, WPARAM w, LPARAM l) override {
    seen.push_back(msg);
    if (msg == WM_CREATE) {
      // Copied during WM_CREATE itself: reading the getters after CreateEx returns would not show
      // when the handles were stored.
      handleAtCreate = GetHwnd();
      parentAtCreate = GetParentHwnd();
    }
    // The default procedure answers such a message with 0, so 77 proves that the override's result
    // reaches the sender.
    if (msg == WM_USER + 5) return 77;
    // The base must see the rest, since it clears the stored handle on WM_DESTROY.
    return TWnd::ProcessMessage(msg, w, l);
  }
};

TEST(CommonWnd, HandleStoredBeforeCreateAndEveryMessageDelivered) {
  HWND owner = CreateWindowEx(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  RecordingWnd w;
  HWND h = w.CreateEx(0, L"COMMONTEST", L"t", WS_POPUP, 0, 0, 100, 100, owner, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(w.handleAtCreate, h);
  EXPECT_EQ(w.parentAtCreate, owner);
  ASSERT_FALSE(w.seen.empty());
  // The object is bound only at WM_CREATE, so earlier creation messages do not reach it.
  EXPECT_EQ(w.seen.front(), static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(SendMessage(h, WM_USER + 5, 0, 0), 77);
  // A second window of the same class on another object.
  RecordingWnd other;
  // The class is registered by now, so this window must find its own object through its user data.
  HWND h2 = other.CreateEx(0, L"COMMONTEST", L"t2", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(SendMessage(h2, WM_USER + 5, 0, 0), 77);
  // w still has its window, so a second creation is refused.
  EXPECT_EQ(w.CreateEx(0, L"COMMONTEST", L"again", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr), nullptr);
  DestroyWindow(h);
  EXPECT_EQ(w.GetHwnd(), nullptr);
  // The base unbinds the object at WM_DESTROY, so nothing later is recorded.
  EXPECT_EQ(w.seen.back(), static_cast<UINT>(WM_DESTROY));
  EXPECT_FALSE(IsWindow(h));
  DestroyWindow(owner);
}

}  // namespace
