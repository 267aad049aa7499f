// The browser hosted by the test as a player hosts it: the folder model on a
// temporary tree, the commands and taps, the posted answers, the skin
// widgets, the row drawing and pixel probes of the opened window.
#include <gtest/gtest.h>
#include <pl_platform.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "ambrel.h"
#include "ambrel_testing.h"
#include "browser_folder.h"
#include "browser_skin.h"
#include "file_browser_wnd.h"
#include "image_button.h"
#include "marquee.h"
#include "skin_bitmap.h"

using namespace browsertest;

namespace {

const std::wstring kSd = L"\\SDMMC\\Media";
const std::wstring kFlash = L"\\ResidentFlash\\Media";
// This is the folder of the Player.exe path that SetUp puts in the environment, so the skin
// written here is the one the window loads.
const std::wstring kSkinFolder = L"\\ResidentFlash\\Programs\\Media";

std::vector<std::wstring> Paths(const TEntryList& entries) {
  std::vector<std::wstring> out;
  for (void* pos = entries.GetHeadPosition(); pos;) out.push_back(entries.GetNext(pos)->pszPath);
  return out;
}

std::vector<int> Kinds(const TEntryList& entries) {
  std::vector<int> out;
  for (void* pos = entries.GetHeadPosition(); pos;) out.push_back(entries.GetNext(pos)->nKind);
  return out;
}

// A folder D with subfolders, audio files in mixed case, other files, a
// hidden file and a folder whose name ends in an audio extension.
void MakeMixedFolder(const std::wstring& d) {
  // MakeDir creates every missing folder along the path, so d itself exists before the files are
  // written into it.
  for (const wchar_t* sub : {L"\\Zeta", L"\\alpha", L"\\fold.mp3"}) MakeDir(d + sub);
  for (const wchar_t* f :
       {L"\\b.MP3", L"\\a.mp3", L"\\d.Ogg", L"\\c.txt", L"\\e.wma", L"\\pic.PNG", L"\\f.mpeg", L"\\h.mp3", L"\\noext"})
    MakeFile(d + f);
  // The name has an audio extension, so only the hidden attribute can keep it out of the audio
  // list.
  SetFileAttributes((d + L"\\h.mp3").c_str(), FILE_ATTRIBUTE_HIDDEN);
}

TEST(BrowserFolder, ScanListsFoldersOnceThenTheTypesFilesInPathOrder) {
  std::wstring d = L"\\SDMMC\\Scan";
  MakeMixedFolder(d);
  struct Case {
    int type;
    std::vector<std::wstring> files;
  } cases[] = {
      {BROWSER_TYPE_AUDIO, {L"a.mp3", L"b.MP3", L"d.Ogg", L"e.wma"}},
      {BROWSER_TYPE_VIDEO, {L"f.mpeg"}},
      {BROWSER_TYPE_IMAGE, {L"pic.PNG"}},
      {BROWSER_TYPE_ALL, {L"a.mp3", L"b.MP3", L"c.txt", L"d.Ogg", L"e.wma", L"f.mpeg", L"noext", L"pic.PNG"}},
  };
  for (const Case& c : cases) {
    // A fresh list for each type, since ScanFolder appends to what is there.
    TEntryList entries;
    ScanFolder(d, TBrowserFilter(BrowserExtensionSet(c.type)), &entries);
    // "alpha" before "Zeta" shows that case is ignored; by character code the capital Z would come
    // first. "fold.mp3" stays among the folders for every type.
    std::vector<std::wstring> want = {d + L"\\alpha", d + L"\\fold.mp3", d + L"\\Zeta"};
    for (const std::wstring& f : c.files) want.push_back(d + L"\\" + f);
    EXPECT_EQ(Paths(entries), want) << "type " << c.type;
    // Three folders come first and resize fills the rest with files, so audio expects three 0s and
    // then four 2s.
    std::vector<int> kinds(3, ENTRY_FOLDER);
    kinds.resize(want.size(), ENTRY_FILE);
    EXPECT_EQ(Kinds(entries), kinds) << "type " << c.type;
    FreeEntries(&entries);
  }
}

// A token with "!" is merely skipped, it does not exclude: "!mp3|ogg" rejects x.mp3 only because
// no other token lists it.
TEST(BrowserFolder, FilterTokens) {
  struct Case {
    const wchar_t* set;
    const wchar_t* name;
    bool listed;
  } cases[] = {
      {L"mp3|ogg", L"x.MP3", true},   {L"mp3|ogg", L"x.mp3.txt", false}, {L"mp3|ogg", L"mp3", false},
      {L"!mp3|ogg", L"x.mp3", false}, {L"!mp3|ogg", L"x.ogg", true},     {L"*", L"anything", true},
      {L"bmp|PNG", L"x.png", true},   {L"mpg", L"x.mpeg", false},        {L"", L"x.mp3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TBrowserFilter(c.set).ListsFile(c.name), c.listed) << c.set << " " << c.name;
  EXPECT_EQ(BrowserExtensionSet(4), nullptr);
  EXPECT_EQ(BrowserExtensionSet(-1), nullptr);
}

TEST(BrowserFolder, PathsTooLongForThePlatformAreSkipped) {
  // The folder path has 7 + 200 = 207 characters. With "\short.mp3" it comes to 217 and fits,
  // while the 74-character name below brings it to 282, past the limit of 260.
  std::wstring d = L"\\SDMMC\\" + std::wstring(200, L'd');
  MakeDir(d);
  MakeFile(d + L"\\short.mp3");
  // Written from the host side: the platform refuses such paths itself.
  std::string host;
  ASSERT_TRUE(pl_map_path(d.c_str(), &host));
  std::ofstream(host + "/" + std::string(70, 'n') + ".mp3") << "x";
  TEntryList entries;
  ScanFolder(d, TBrowserFilter(L"mp3"), &entries);
  EXPECT_EQ(Paths(entries), std::vector<std::wstring>{d + L"\\short.mp3"});
  FreeEntries(&entries);
  TList<wchar_t*> list;
  // Index 0 and a count of one show that the long path is left out of the players' list as well.
  EXPECT_EQ(CollectFileList(BROWSER_TYPE_AUDIO, (d + L"\\short.mp3").c_str(), &list), 0);
  EXPECT_EQ(list.GetCount(), 1);
  ClearPathList(&list);
}

TEST(BrowserFolder, FileListOfTheCurrentFilesFolder) {
  std::wstring d = L"\\SDMMC\\List";
  MakeMixedFolder(d);
  // An extension has to match in full, so mp3x must not pass as mp3.
  MakeFile(d + L"\\Sub.mp3x");
  TList<wchar_t*> list;
  // Strings left in the list by the caller are deleted by the next fill.
  list.AddTail(HeapCopy(L"left by the caller"));
  // Asked for as "B.mp3" but stored as "b.MP3": the lookup ignores case and finds it after a.mp3.
  EXPECT_EQ(CollectFileList(BROWSER_TYPE_AUDIO, (d + L"\\B.mp3").c_str(), &list), 1);
  EXPECT_EQ(Strings(list), (std::vector<std::wstring>{d + L"\\a.mp3", d + L"\\b.MP3", d + L"\\d.Ogg", d + L"\\e.wma"}));
  // A current file that does not exist gives no index, yet its folder is still listed.
  EXPECT_EQ(CollectFileList(BROWSER_TYPE_AUDIO, (d + L"\\gone.mp3").c_str(), &list), -1);
  EXPECT_EQ(list.GetCount(), 4);
  // Any type beyond the three media types lists every file.
  EXPECT_EQ(CollectFileList(9, (d + L"\\noext").c_str(), &list), 6);
  EXPECT_EQ(list.GetCount(), 9);
  // No current file: the root folder, and no index.
  MakeFile(L"\\root.mp3");
  // Folders in the root, such as \SDMMC, do not appear in a file list.
  EXPECT_EQ(CollectFileList(BROWSER_TYPE_AUDIO, nullptr, &list), -1);
  EXPECT_EQ(Strings(list), std::vector<std::wstring>{L"\\root.mp3"});
  ClearPathList(&list);
}

TEST(BrowserFolder, FileNamesSortWithoutTheirFolders) {
  TList<wchar_t*> list;
  // By full path \a\c.mp3 would come first; by file name it comes last.
  for (const wchar_t* p : {L"\\z\\B.mp3", L"\\a\\c.mp3", L"\\y\\a.mp3"}) list.AddTail(HeapCopy(p));
  list.Sort(CompareFileNames);
  EXPECT_EQ(Strings(list), (std::vector<std::wstring>{L"\\y\\a.mp3", L"\\z\\B.mp3", L"\\a\\c.mp3"}));
  ClearPathList(&list);
}

// The guard applies only to the first row and only after an earlier tap. A gap of 300 ms is still
// refused and 301 opens. Across the tick wrap, unsigned subtraction gives 0x10 - 0xFFFFFF00 =
// 0x110, or 272 ms, which is refused, and 0x100 gives 512 ms, which opens.
TEST(BrowserRules, RetapGuardOnThePagesFirstRow) {
  struct Case {
    bool firstRow, hadTap;
    DWORD last, now;
    bool opens;
  } cases[] = {
      {true, true, 1000, 1300, false},        {true, true, 1000, 1301, true},
      {false, true, 1000, 1001, true},        {true, false, 0, 5, true},
      {true, true, 0xFFFFFF00u, 0x10, false},  // across the tick wrap
      {true, true, 0xFFFFFF00u, 0x100, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RetapOpens(c.firstRow, c.hadTap, c.last, c.now), c.opens) << c.last << " " << c.now;
}

TEST(BrowserRules, MarqueeSteps) {
  // A 10-character text: the tail starts entering when the head is 3
  // characters in, and the head ends when it has run out.
  TMarqueeState s{0, 0, 1, 0};
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 12; ++i) {
    MarqueeStep(&s, 10);
    // A pair records the head's offset, or -1 once it is gone, and the tail's length, or 0 before
    // it enters. Step 4 gives (4, 1), and at step 11 the head has passed all ten characters,
    // leaving (-1, 8).
    seen.push_back({s.bHead ? s.nHeadOffset : -1, s.bTail ? s.nTailLength : 0});
  }
  std::vector<std::pair<int, int>> want = {{1, 0}, {2, 0}, {3, 0}, {4, 1},  {5, 2},  {6, 3},
                                           {7, 4}, {8, 5}, {9, 6}, {10, 7}, {-1, 8}, {-1, 9}};
  EXPECT_EQ(seen, want);
}

// A memory DC with the browser's row font.
struct FontCanvas {
  FontCanvas() : canvas(800, 100) {
    font = CreateBrowserFont(nullptr, L"-윤고딕130", 14, 0);
    old = SelectObject(canvas.dc, font);
  }
  // The font is taken out of the device context before it is deleted; the canvas goes afterwards,
  // as members are destroyed once this body has run.
  ~FontCanvas() {
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
  fixtures::Canvas canvas;
  HFONT font;
  HGDIOBJ old;
};

TEST(BrowserSkin, EndEllipsisKeepsTheLongestFittingPrefix) {
  FontCanvas fc;
  HDC dc = fc.canvas.dc;
  std::wstring longName = L"An exceedingly long file name that does not fit in the row of the browser.mp3";
  // Half of the name's own width guarantees that it has to be cut, whatever font the system
  // supplies.
  int width = TextWidth(dc, longName.c_str(), static_cast<int>(longName.size())) / 2;
  std::wstring shown = EndEllipsisText(dc, longName, width);
  // Stops the test here when the text is too short, because kept - 3 is unsigned and would wrap
  // around.
  ASSERT_GT(shown.size(), 3u);
  size_t kept = shown.size();
  EXPECT_EQ(shown.substr(kept - 3), L"...");
  EXPECT_EQ(shown.substr(0, kept - 3), longName.substr(0, kept - 3));
  // The dots replace characters instead of being added, so the shown length equals that of the
  // longest fitting prefix. The original text is measured: kept characters fit and one more does
  // not.
  EXPECT_LE(TextWidth(dc, longName.c_str(), static_cast<int>(kept)), width);
  EXPECT_GT(TextWidth(dc, longName.c_str(), static_cast<int>(kept + 1)), width);
  // 594 is the width of the name box in a row, from 80 pixels in to 20 before the right edge.
  EXPECT_EQ(EndEllipsisText(dc, L"short.mp3", 594), L"short.mp3");
  // Only about two characters fit in this width, fewer than the four needed to keep any letter, so
  // the result is nothing but dots.
  std::wstring tiny = EndEllipsisText(dc, longName, TextWidth(dc, L"An", 2));
  EXPECT_LE(tiny.size(), 3u);
  EXPECT_EQ(tiny.find_first_not_of(L'.'), std::wstring::npos);
}

TEST(BrowserSkin, FontHeightsFollowTheScreensPixelsPerInch) {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  for (auto [points, bold] : {std::pair{16, 1}, std::pair{14, 0}}) {
    HFONT f = CreateBrowserFont(nullptr, L"-윤고딕130", points, bold);
    LOGFONT lf{};
    ASSERT_TRUE(GetObject(f, sizeof lf, &lf));
    EXPECT_EQ(lf.lfHeight, points * dpi / -72);
    EXPECT_EQ(lf.lfWeight, bold ? 700 : 400);
    EXPECT_STREQ(lf.lfFaceName, L"-윤고딕130");
    DeleteObject(f);
  }
  // The check above repeats the formula of the code, so a known value is tested too where the
  // screen allows it: 16 * 96 / -72 truncates to -21.
  if (dpi == 96) {
    HFONT f = CreateBrowserFont(nullptr, L"x", 16, 1);
    LOGFONT lf{};
    GetObject(f, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -21);
    DeleteObject(f);
  }
}

uint32_t PixelOf(HBITMAP b, int x, int y) {
  fixtures::Canvas c(800, 480);
  HDC src = CreateCompatibleDC(c.dc);
  HGDIOBJ old = SelectObject(src, b);
  BitBlt(c.dc, 0, 0, 800, 480, src, 0, 0, SRCCOPY);
  // A bitmap can be selected into only one memory device context at a time, so it is released here
  // for later use by the caller.
  SelectObject(src, old);
  DeleteDC(src);
  return c.at(x, y);
}

TEST(BrowserSkin, FittedAndCompositedLoads) {
  Png(L"\\Skin\\big.png", 1024, 768, 0x112233);
  Png(L"\\Skin\\small.png", 400, 300, 0x445566);
  Png(L"\\Skin\\dot.png", 10, 10, 0xFF0000);
  struct Case {
    const wchar_t* path;
    unsigned w, h;
  } cases[] = {{L"\\Skin\\big.png", 640, 480}, {L"\\Skin\\small.png", 400, 300}};
  // The large picture shrinks by 0.625 on both sides to 640 x 480, and the small one keeps its
  // size instead of being enlarged.
  for (const Case& c : cases) {
    TSkinBitmap s;
    ASSERT_EQ(s.LoadFitted(c.path), 1);
    EXPECT_EQ(s.GetWidth(), c.w);
    EXPECT_EQ(s.GetHeight(), c.h);
    // Composited over the fitted picture in an 800 x 480 bitmap.
    TSkinBitmap over;
    ASSERT_EQ(over.LoadComposited(L"\\Skin\\dot.png", 89, 14, s.GetBitmap(), 0, 0, 800, 480), 1);
    EXPECT_EQ(over.GetWidth(), 800u);
    // The 10 x 10 dot placed at (89, 14) covers this point, while (50, 50) lies outside it and
    // must still show the fitted picture.
    EXPECT_EQ(PixelOf(over.GetBitmap(), 90, 15), 0xFF0000u);
    EXPECT_EQ(PixelOf(over.GetBitmap(), 50, 50), PixelOf(s.GetBitmap(), 50, 50));
  }
  TSkinBitmap missing;
  HBITMAP none = nullptr;
  EXPECT_EQ(missing.LoadFitted(L"\\Skin\\missing.png"), 0);
  EXPECT_EQ(missing.GetWidth(), 0u);
  EXPECT_EQ(LoadImageComposited(L"", 0, 0, none, 0, 0, 10, 10, &none), 0);
  fixtures::Canvas c(20, 20, 0xABCDEF);
  // Drawing a picture that failed to load must leave the canvas as it was.
  missing.Draw(c.dc, 0, 0);
  missing.DrawKeyed(c.dc, 0, 0, kIconKey);
  EXPECT_EQ(c.at(5, 5), 0xABCDEFu);
}

TEST(BrowserSkin, ButtonPressAndRelease) {
  Png(L"\\Skin\\bg.png", 100, 100, 0x000080);
  Png(L"\\Skin\\n.png", 28, 24, 0x00FF00);
  Png(L"\\Skin\\p.png", 28, 24, 0xFF0000);
  HWND owner = MakeHost();
  TSkinBitmap bg;
  ASSERT_EQ(bg.LoadFitted(L"\\Skin\\bg.png"), 1);
  TImageButton b;
  const wchar_t* paths[4] = {L"\\Skin\\n.png", L"\\Skin\\p.png", L"", L""};
  // The picture offset counts from the corner of the button's area, so the picture starts at (10 +
  // 18, 10 + 38) = (28, 48) and covers the probe at (30, 50).
  b.Init(1003, RECT{10, 10, 74, 110}, owner, paths, bg.GetBitmap(), 18, 38);
  fixtures::Canvas c(100, 120, 0);
  b.Draw(c.dc);
  EXPECT_EQ(c.at(30, 50), 0x00FF00u);  // picture at (18, 38) inside
  EXPECT_EQ(c.at(12, 12), 0x000080u);  // background under the rest

  // A press outside the area is not taken, so the release after it has nothing to finish and posts
  // nothing.
  EXPECT_EQ(b.OnLButtonDown(5, 5), 0);
  EXPECT_EQ(b.OnLButtonUp(), 0);
  ASSERT_EQ(b.OnLButtonDown(20, 20), 1);
  EXPECT_EQ(b.GetState(), BUTTON_PRESSED);
  b.Draw(c.dc);
  EXPECT_EQ(c.at(30, 50), 0xFF0000u);
  EXPECT_EQ(b.OnLButtonUp(), 1);  // lifted anywhere
  WPARAM id = 0;
  // The button posts its command to the owner instead of calling it, so the test picks it up from
  // the queue.
  EXPECT_EQ(TakePosted(owner, WM_COMMAND, WM_COMMAND, &id), static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(id, 1003u);

  // Hidden or inactive: the tap is taken and does nothing.
  for (int hidden : {1, 0}) {
    // The first pass hides a button in its normal state, and the second shows it but makes it
    // inactive, so each condition is tested alone.
    b.SetShown(hidden ? 0 : 1);
    b.SetState(hidden ? BUTTON_NORMAL : BUTTON_INACTIVE, 0);
    EXPECT_EQ(b.OnLButtonDown(20, 20), 1);
    EXPECT_NE(b.GetState(), BUTTON_PRESSED);
    EXPECT_EQ(b.OnLButtonUp(), 0);
    EXPECT_EQ(TakePosted(owner, WM_COMMAND, WM_COMMAND), 0u);
  }
  DestroyWindow(owner);
}

// ---- the window ---------------------------------------------------------------

class BrowserWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERMINAL_EXE_PATH", "\\ResidentFlash\\Programs\\Media\\Player.exe", 1);
    SetKorvex(L"MediaSD", kSd);
    // This root does not exist, so the browser has to leave it out of its root list.
    SetKorvex(L"MediaMS", L"\\ResidentFlash\\NoSuchMedia");
    MakeDir(kSd);
    WriteSkin(kSkinFolder);
    host = MakeHost();
    // Made last, when the registry values, the media folder and the skin are all in place.
    browser = std::make_unique<TFileBrowserWnd>();
  }
  void TearDown() override {
    // The browser goes first, while the host window and the result list it was given still exist.
    browser.reset();
    DestroyWindow(host);
    ClearPathList(&result);
  }
  HWND Open(int type, const wchar_t* file) {
    EXPECT_EQ(browser->Open(host, type, file, &result), 1);
    HWND h = browser->GetHwnd();
    if (h) UpdateWindow(h);  // the first paint enables input
    return h;
  }
  void Command(int id) { SendMessage(browser->GetHwnd(), WM_COMMAND, static_cast<WPARAM>(id), 0); }
  void Tap(int x, int y) {
    HWND h = browser->GetHwnd();
    SendMessage(h, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
    // The press may already have closed the window, in which case no release can be sent to it.
    if (IsWindow(h)) SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // Five audio files in D, named so that they sort as 1..5, and a subfolder.
  std::wstring FiveSongs() {
    // Making "More" creates the Songs folder too. In the browser "More" is entry 0 and A1 to e5
    // are entries 1 to 5, while the list handed to the player holds only files, so its indexes are
    // one lower.
    std::wstring d = kSd + L"\\Songs";
    MakeDir(d + L"\\More");
    for (const wchar_t* f : {L"\\e5.mp3", L"\\A1.mp3", L"\\c3.wma", L"\\b2.mp3", L"\\D4.ogg"}) MakeFile(d + f);
    return d;
  }
  uint32_t ScreenAt(int x, int y) {
    HDC dc = GetDC(browser->GetHwnd());
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(browser->GetHwnd(), dc);
    // A COLORREF keeps red in its lowest byte, so the channels are swapped round to compare with
    // the 0xRRGGBB skin colours.
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }

  HWND host = nullptr;
  std::unique_ptr<TFileBrowserWnd> browser;
  TList<wchar_t*> result;
};

TEST_F(BrowserWindow, OpensInTheFilesFolderWithItSelected) {
  std::wstring d = kSd + L"\\Many";
  MakeDir(d + L"\\Sub");
  for (int i = 0; i < 9; ++i) MakeFile(d + L"\\song" + std::to_wstring(i) + L".mp3");
  // The capitals show that the file is found without regard to case.
  HWND h = Open(BROWSER_TYPE_AUDIO, (d + L"\\SONG7.mp3").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(browser->GetCurrentFolder(), d);
  EXPECT_EQ(browser->GetEntries().GetCount(), 10);
  EXPECT_EQ(Paths(browser->GetEntries()).front(), d + L"\\Sub");
  // "Sub" is entry 0, so song7 is entry 8. With six rows to a page, the page starts at entry 6,
  // and ten entries fill two pages.
  EXPECT_EQ(browser->GetSelection(), 8);
  EXPECT_EQ(browser->GetTop(), 6);
  EXPECT_EQ(browser->GetPageNumber(), 2);
  EXPECT_EQ(browser->GetPageCount(), 2);
  // A second opening while this one is up is refused.
  EXPECT_EQ(browser->Open(host, 0, nullptr, &result), 0);
}

TEST_F(BrowserWindow, RootListsTheExistingMediaRoots) {
  SetKorvex(L"MediaMS", kFlash);
  MakeDir(kFlash);
  // The browser from SetUp was made before MediaMS was changed, so a new one is made after the
  // change.
  browser = std::make_unique<TFileBrowserWnd>();
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, nullptr), nullptr);
  EXPECT_EQ(browser->GetCurrentFolder(), L"\\");
  // The roots come out sorted by path, not in the order of the registry values.
  EXPECT_EQ(Paths(browser->GetEntries()), (std::vector<std::wstring>{kFlash, kSd}));
  EXPECT_FALSE(browser->GetButton(IDC_BROWSER_PARENT)->IsShown());
  Command(IDC_BROWSER_PARENT);  // at the root it stays there
  EXPECT_EQ(browser->GetCurrentFolder(), L"\\");
  Command(IDC_BROWSER_DOWN);
  Command(IDC_BROWSER_OPEN);  // enters the second root
  EXPECT_EQ(browser->GetCurrentFolder(), kSd);
  EXPECT_EQ(browser->GetLastSlide(), SLIDE_ENTERED);
  EXPECT_TRUE(browser->GetButton(IDC_BROWSER_PARENT)->IsShown());
  Command(IDC_BROWSER_PARENT);  // "\SDMMC" lies above it
  Command(IDC_BROWSER_PARENT);
  EXPECT_EQ(browser->GetCurrentFolder(), L"\\");
  EXPECT_EQ(browser->GetLastSlide(), SLIDE_PARENT);
}

TEST_F(BrowserWindow, ParentSelectsTheFolderItCameFrom) {
  std::wstring d = FiveSongs();
  // x.mp3 does not exist; only its folder matters for where the browser opens.
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\More\\x.mp3").c_str()), nullptr);
  EXPECT_EQ(browser->GetCurrentFolder(), d + L"\\More");
  EXPECT_EQ(browser->GetEntries().GetCount(), 0);
  Command(IDC_BROWSER_PARENT);
  EXPECT_EQ(browser->GetCurrentFolder(), d);
  // The folder it came from is selected, and as the only subfolder it stands ahead of the five
  // songs.
  EXPECT_EQ(browser->GetSelection(), 0);
  EXPECT_STREQ(EntryAt(browser->GetEntries(), 0)->pszPath, (d + L"\\More").c_str());
}

TEST_F(BrowserWindow, DownAndUpWrapAndSlideThePages) {
  std::wstring d = kSd + L"\\Seven";
  MakeDir(d);
  for (int i = 1; i <= 7; ++i) MakeFile(d + L"\\" + std::to_wstring(i) + L".mp3");
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\1.mp3").c_str()), nullptr);
  EXPECT_EQ(browser->GetPageCount(), 2);
  // Five steps move from entry 0 to entry 5, the last row of page 1, so no page has slid yet. The
  // sixth reaches entry 6 and turns the page.
  for (int i = 0; i < 5; ++i) Command(IDC_BROWSER_DOWN);
  EXPECT_EQ(browser->GetLastSlide(), SLIDE_NONE);
  Command(IDC_BROWSER_DOWN);
  EXPECT_EQ(browser->GetSelection(), 6);
  EXPECT_EQ(browser->GetPageNumber(), 2);
  EXPECT_EQ(browser->GetLastSlide(), SLIDE_NEXT_PAGE);
  Command(IDC_BROWSER_DOWN);  // past the last: the first, on page 1
  EXPECT_EQ(browser->GetSelection(), 0);
  EXPECT_EQ(browser->GetTop(), 0);
  Command(IDC_BROWSER_UP);  // before the first: the last
  EXPECT_EQ(browser->GetSelection(), 6);
  EXPECT_EQ(browser->GetTop(), 6);
  // The slide follows the direction of the button: going up from the first entry lands on page 2
  // but still counts as a previous-page slide.
  EXPECT_EQ(browser->GetLastSlide(), SLIDE_PREV_PAGE);
  // y = 284 falls in row 3, which would be entry 6 + 3 = 9 of a list with only seven.
  Tap(400, 82 + 64 * 3 + 10);  // below the page's only entry: nothing changes
  EXPECT_EQ(browser->GetSelection(), 6);
}

TEST_F(BrowserWindow, EmptyFolderShowsPageOneOfOne) {
  std::wstring d = kSd + L"\\Empty";
  MakeDir(d);
  // The folder holds a file, but not one of an audio type, so the list is still empty.
  MakeFile(d + L"\\notes.txt");
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\x.mp3").c_str()), nullptr);
  EXPECT_EQ(browser->GetPageNumber(), 1);
  EXPECT_EQ(browser->GetPageCount(), 1);
  Command(IDC_BROWSER_OPEN);  // nothing to open
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED), 0u);
  Command(IDC_BROWSER_UP);
  EXPECT_EQ(browser->GetSelection(), -1);
  // The parent button is hidden in an empty folder even though this is not the root. The tap at
  // (400, 50) below lies in the title area and away from that button.
  EXPECT_FALSE(browser->GetButton(IDC_BROWSER_PARENT)->IsShown());
  // With no selection, lifting the pen on the title goes up a folder.
  Tap(400, 50);
  EXPECT_EQ(browser->GetCurrentFolder(), kSd);
}

TEST_F(BrowserWindow, ChoosingTheThirdOfFiveFiles) {
  std::wstring d = FiveSongs();
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\c3.wma").c_str()), nullptr);
  EXPECT_EQ(browser->GetSelection(), 3);  // after the folder
  // Choosing a file refills the caller's list, so this string must not survive.
  result.AddTail(HeapCopy(L"stale"));
  Command(IDC_BROWSER_OPEN);
  // 99 can be no index in a list of five, so an index that was not filled in would show.
  WPARAM index = 99;
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED, &index), WM_BROWSER_FILECHOSEN);
  // The posted index counts files only: entry 3 in the browser less the one folder before it.
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(Strings(result), (std::vector<std::wstring>{d + L"\\A1.mp3", d + L"\\b2.mp3", d + L"\\c3.wma",
                                                        d + L"\\D4.ogg", d + L"\\e5.mp3"}));
  EXPECT_EQ(browser->GetHwnd(), nullptr);  // the window is gone
}

TEST_F(BrowserWindow, CloseLeavesTheListAlone) {
  std::wstring d = FiveSongs();
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\c3.wma").c_str()), nullptr);
  // Closing without a choice must not touch the caller's list, unlike choosing a file.
  result.AddTail(HeapCopy(L"kept"));
  Command(IDC_BROWSER_CLOSE);
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED), WM_BROWSER_CLOSED);
  EXPECT_EQ(Strings(result), std::vector<std::wstring>{L"kept"});
  EXPECT_EQ(browser->GetHwnd(), nullptr);
  // The object opens again.
  EXPECT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\c3.wma").c_str()), nullptr);
}

TEST_F(BrowserWindow, TapsSelectThenOpenWithTheFirstRowGuard) {
  std::wstring d = FiveSongs();
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\c3.wma").c_str()), nullptr);
  // With the clock stopped, the time between taps is exactly what the test adds, however slowly it
  // runs.
  pl_clock_set_manual(true);
  // The browser opens on entry 3, so this tap and the next each move the selection and open
  // nothing.
  Tap(400, 82 + 64 * 1 + 10);  // row 1: select
  EXPECT_EQ(browser->GetSelection(), 1);
  Tap(400, 82 + 10);  // row 0 (the folder): select
  EXPECT_EQ(browser->GetSelection(), 0);
  pl_clock_advance(100);
  Tap(400, 82 + 10);  // again within 300 ms on the first row: not opened
  EXPECT_EQ(browser->GetCurrentFolder(), d);
  // 301 ms pass after the refused tap itself, so the guard is over even if that tap started it
  // anew.
  pl_clock_advance(301);
  pl_clock_set_manual(false);
  Tap(400, 82 + 10);  // a re-tap after the guard opens the folder
  EXPECT_EQ(browser->GetCurrentFolder(), d + L"\\More");
}

TEST_F(BrowserWindow, RetapOfAFileChoosesIt) {
  std::wstring d = FiveSongs();
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, (d + L"\\A1.mp3").c_str()), nullptr);
  // The browser opens with row 1 selected, so the first tap only selects row 2. The second may
  // follow at once, as the time guard covers just the first row.
  Tap(400, 82 + 64 * 2 + 10);
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED), 0u);
  Tap(400, 82 + 64 * 2 + 10);
  WPARAM index = 99;
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED, &index), WM_BROWSER_FILECHOSEN);
  EXPECT_EQ(index, 1u);  // b2.mp3
}

TEST_F(BrowserWindow, ButtonTapPostsItsCommand) {
  std::wstring d = FiveSongs();
  HWND h = Open(BROWSER_TYPE_AUDIO, (d + L"\\A1.mp3").c_str());
  ASSERT_NE(h, nullptr);
  SendMessage(h, WM_LBUTTONDOWN, 0, MAKELPARAM(40, 290));  // down button
  EXPECT_EQ(browser->GetButton(IDC_BROWSER_DOWN)->GetState(), BUTTON_PRESSED);
  // The pen is lifted over the list, yet the pressed button still gets its command and no row is
  // selected.
  SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(700, 400));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, h, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(IDC_BROWSER_DOWN));
  DispatchMessage(&m);
  // The selection goes from 1 to 2 only once the posted command is dispatched.
  EXPECT_EQ(browser->GetSelection(), 2);
}

TEST_F(BrowserWindow, PixelProbes) {
  std::wstring d = FiveSongs();
  HWND h = Open(BROWSER_TYPE_AUDIO, (d + L"\\b2.mp3").c_str());
  ASSERT_NE(h, nullptr);
  // The skin pictures are solid colours, so any point inside one will do: the icon of row 1 starts
  // at (110, 152) and is probed five pixels in. b2.mp3 is entry 2, after the folder and A1, so the
  // selection colours are expected in row 2.
  struct Probe {
    int x, y;
    uint32_t rgb;
    const char* what;
  } probes[] = {
      {5, 5, kBk, "background"},
      {40, 236, kMenubar, "menu bar"},
      {95, 470 - 4 - 10, kListBk, "list panel below the rows"},
      {110 + 5, 82 + 6 + 5, kFolderIcon, "folder icon, row 0"},
      {110 + 5, 82 + 64 + 6 + 5, kFileIcon, "file icon, row 1"},
      {780, 82 + 64 * 2 + 30, kBar, "selection bar, row 2"},
      {110 + 5, 82 + 64 * 2 + 6 + 5, kFileIconSel, "selected file icon"},
      {120, 30, kParentNormal, "parent button"},
  };
  for (const Probe& p : probes) EXPECT_EQ(ScreenAt(p.x, p.y), p.rgb) << p.what;
}

TEST_F(BrowserWindow, RootShowsTheDisabledParentPicture) {
  ASSERT_NE(Open(BROWSER_TYPE_AUDIO, nullptr), nullptr);
  // The same point shows the normal parent picture in a folder below the root.
  EXPECT_EQ(ScreenAt(120, 30), kParentDisabled);
}

TEST_F(BrowserWindow, LongNamesScrollShortOnesStandStill) {
  std::wstring d = kSd + L"\\" + std::wstring(60, L'F');
  // The whole path comes to 158 characters, long enough to overflow the row but well under the
  // limit at which the item would be skipped.
  std::wstring longName = std::wstring(80, L'L') + L".mp3";
  MakeDir(d);
  MakeFile(d + L"\\" + longName);
  MakeFile(d + L"\\short.mp3");
  HWND h = Open(BROWSER_TYPE_AUDIO, (d + L"\\short.mp3").c_str());
  ASSERT_NE(h, nullptr);
  // The two marquees run independently: the long folder name scrolls in the title while the short
  // selected name stands still.
  EXPECT_TRUE(browser->GetTitleMarquee().IsRunning());
  EXPECT_FALSE(browser->GetRowMarquee().IsRunning());
  Command(IDC_BROWSER_UP);  // the long name
  EXPECT_TRUE(browser->GetRowMarquee().IsRunning());
  // Timer messages are sent by hand, so each marquee makes exactly one step without waiting for
  // real time.
  SendMessage(h, WM_TIMER, IDT_ROW_MARQUEE, 0);
  SendMessage(h, WM_TIMER, IDT_TITLE_MARQUEE, 0);
  EXPECT_EQ(browser->GetRowMarquee().GetState().nHeadOffset, 1);
  EXPECT_EQ(browser->GetTitleMarquee().GetState().nHeadOffset, 1);
  Command(IDC_BROWSER_DOWN);  // back to the short name
  EXPECT_FALSE(browser->GetRowMarquee().IsRunning());
}

TEST_F(BrowserWindow, CloseMessageReleasesButKeepsTheWindow) {
  std::wstring d = FiveSongs();
  HWND h = Open(BROWSER_TYPE_AUDIO, (d + L"\\A1.mp3").c_str());
  ASSERT_NE(h, nullptr);
  SendMessage(h, WM_CLOSE, 0, 0);
  // WM_CLOSE frees the entries and buttons but leaves the window, whereas the close command
  // destroys it and posts an answer to the host.
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(browser->GetEntries().GetCount(), 0);
  EXPECT_EQ(browser->GetButton(IDC_BROWSER_OPEN), nullptr);
  // Forces a repaint after the release, to show that painting copes with the entries and buttons
  // gone.
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);  // draws nothing released
  Tap(400, 100);    // ignored until painted, and nothing to select
  EXPECT_EQ(TakePosted(host, WM_BROWSER_FILECHOSEN, WM_BROWSER_CLOSED), 0u);
}

}  // namespace
