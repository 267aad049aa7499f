// The library's exports as a player links them: the listing, an opening
// that cannot make its window, the first opening with an unknown type, and
// the skin read from the root when the registry names no media roots.
#include <gtest/gtest.h>

#include "ambrel.h"
#include "ambrel_testing.h"

using namespace browsertest;

namespace {

void Clear(TList<wchar_t*>* list) {
  for (void* pos = list->GetHeadPosition(); pos;) delete[] list->GetNext(pos);
  list->RemoveAll();
}

TEST(AmbrelExports, GetFileListFindsTheFileInItsFoldersAudioFiles) {
  std::wstring d = L"\\SDMMC\\Media\\Album";
  MakeDir(d + L"\\Disc.mp3");  // a folder, not listed
  for (const wchar_t* f : {L"\\02.mp3", L"\\01.MP3", L"\\cover.jpg", L"\\03.wav"}) MakeFile(d + f);
  TList<wchar_t*> list;
  EXPECT_EQ(GetFileList(BROWSER_TYPE_AUDIO, (d + L"\\02.mp3").c_str(), &list), 1);
  EXPECT_EQ(Strings(list), (std::vector<std::wstring>{d + L"\\01.MP3", d + L"\\02.mp3", d + L"\\03.wav"}));
  EXPECT_EQ(GetFileList(BROWSER_TYPE_IMAGE, (d + L"\\none.jpg").c_str(), &list), -1);
  EXPECT_EQ(Strings(list), std::vector<std::wstring>{d + L"\\cover.jpg"});
  Clear(&list);
}

// First in this program: no earlier opening has chosen a file set.
TEST(AmbrelExports, UnknownFirstTypeListsEveryFileAndSkinComesFromTheRoot) {
  WriteSkin(L"");
  std::wstring d = L"\\SDMMC\\Mixed";
  MakeDir(d);
  for (const wchar_t* f : {L"\\b.txt", L"\\a.mp3"}) MakeFile(d + f);
  HWND host = MakeHost();
  TList<wchar_t*> list;
  ASSERT_EQ(OpenFileBrowser(host, 7, (d + L"\\b.txt").c_str(), &list), 1);
  HWND browser = FindWindow(L"AMBREL", L"AMBREL");
  ASSERT_NE(browser, nullptr);
  UpdateWindow(browser);
  HDC dc = GetDC(browser);
  COLORREF bk = GetPixel(dc, 5, 5);
  ReleaseDC(browser, dc);
  EXPECT_EQ(bk, RGB(kBk >> 16, (kBk >> 8) & 0xFF, kBk & 0xFF));
  // Open the selected file.
  SendMessage(browser, WM_COMMAND, 1002, 0);
  WPARAM index = 99;
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED, &index), WM_BROWSER_FILECHOSEN);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Strings(list), (std::vector<std::wstring>{d + L"\\a.mp3", d + L"\\b.txt"}));
  EXPECT_FALSE(IsWindow(browser));
  Clear(&list);
  DestroyWindow(host);
}

TEST(AmbrelExports, OpeningWithoutAWindowReturnsZero) {
  TList<wchar_t*> list;
  // An owner that is no window of this program: nothing can be made.
  EXPECT_EQ(OpenFileBrowser(reinterpret_cast<HWND>(0x7FFF0001), BROWSER_TYPE_AUDIO, nullptr, &list), 0);
  EXPECT_EQ(FindWindow(L"AMBREL", nullptr), nullptr);
}

}  // namespace
