// The home view, the popup box and the volume bar drawn into a bitmap and
// probed pixel by pixel; the screen manager's routing.
#include <gtest/gtest.h>
#include <pl_display.h>

#include "app_manager.h"
#include "home_screen.h"
#include "launcher_messages.h"
#include "launcher_testing.h"
#include "popup_box.h"
#include "screen_manager.h"
#include "skin.h"
#include "volume_bar.h"

using namespace launchertest;

namespace {

// Flat colours, one for each button state, so a single probed pixel tells which picture was drawn.
const COLORREF kEntryNormal = RGB(255, 0, 0), kEntryPressed = RGB(255, 255, 0), kEntryDisabled = RGB(90, 90, 90);

// Packs a point as mouse messages do, y in the high 16 bits: Pt(150, 200) is 200 * 65536 + 150 =
// 13107350. Meant for coordinates from 0 up, since a negative x would overwrite the y bits.
LPARAM Pt(int x, int y) { return (LPARAM)((y << 16) | x); }

// The ranges leave room for blended glyph edges, yet keep out the red and yellow entry pictures,
// whose green of 0 and 255 lies outside 80 to 200.
bool IsOrange(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 80 && GetGValue(c) < 200 && GetBValue(c) < 60; }
bool IsWhitish(COLORREF c) { return GetRValue(c) > 150 && GetGValue(c) > 150 && GetBValue(c) > 150; }

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(5); }
  // Also called by tests that start again with another volume, so it has to leave the singletons
  // ready for a new Prepare. The app manager's pointer to sys is cleared because sys dies with the
  // fixture.
  void TearDown() override {
    CScreenManager::DestroyInstance();
    CAppManager::DestroyInstance();
    CAppManager::SetSystem(nullptr);
    CLauncherSettings::DestroyInstance();
  }
  // Builds a device with two entries, the first enabled and the second not. Files come first, then
  // the settings that read them, then the app manager and at last the home view.
  void Prepare(int volume) {
    std::vector<Entry> e(2);
    // The entries cover x 100 to 219 and 300 to 419, both y 150 to 249, so the tests probe and tap
    // them at (150, 200) and (350, 200).
    e[0] = {100, 150, 120, 100, "memo", "\\ResidentFlash\\Memo.exe", "Memo", "excute", 1};
    e[1] = {300, 150, 120, 100, "Vemo", "", "Vemo", "excute", 0};
    for (Entry& x : e) {
      x.respath1 = "\\Entry\\" + x.title + "_n.bmp";
      x.respath2 = "\\Entry\\" + x.title + "_p.bmp";
      x.respath3 = "\\Entry\\" + x.title + "_d.bmp";
    }
    MakeDevice(e, volume);
    for (Entry& x : e) {
      // Widening char by char is enough because these paths are plain ASCII.
      WriteBmp(std::wstring(x.respath1.begin(), x.respath1.end()), 120, 100, kEntryNormal);
      WriteBmp(std::wstring(x.respath2.begin(), x.respath2.end()), 120, 100, kEntryPressed);
      WriteBmp(std::wstring(x.respath3.begin(), x.respath3.end()), 120, 100, kEntryDisabled);
    }
    LoadSettings(nullptr, &device);
    CAppManager::SetSystem(&sys);
    CAppManager::GetInstance()->SetHwnd(sys.main);
    screens = CScreenManager::GetInstance();
    screens->ShowScreen(SCREEN_HOME);
  }
  void Paint(Canvas& c) { screens->Paint(c.dc()); }

  RecordingSystem sys;
  FakeVolume device;
  CScreenManager* screens = nullptr;
};

TEST_F(ScreensTest, HomeViewShowsEveryPart) {
  Canvas c(800, 480);
  Paint(c);
  EXPECT_EQ(c.At(10, 300), kBackgroundColour);
  EXPECT_EQ(c.At(700, 50), kLogoColour);
  EXPECT_EQ(c.At(60, 35), AntennaColour(0));
  EXPECT_EQ(c.At(150, 200), kEntryNormal);
  EXPECT_EQ(c.At(350, 200), kEntryDisabled);  // enable 0
  EXPECT_EQ(c.At(670, 440), kVolumeColour);
  int orange = 0;
  // Glyph shapes depend on the font, so the test counts orange pixels in the number's area instead
  // of probing one point.
  for (int y = 414; y < 463; y++)
    for (int x = 711; x < 776; x++) orange += IsOrange(c.At(x, y));
  EXPECT_GT(orange, 10) << "the volume number";
}

TEST_F(ScreensTest, VolumeZeroShowsTheMuteLook) {
  // SetUp has already prepared volume 5; everything is taken down so that the settings are loaded
  // again with 0.
  TearDown();
  Prepare(0);
  Canvas c(800, 480);
  Paint(c);
  EXPECT_EQ(c.At(670, 440), kMuteColour);
}

// With the device image's pictures, the volume number and the button's
// label ("VOL", or "MUTE" at 0) each keep to their own part of the button:
// every column of the number lies right of every column of the label.
TEST_F(ScreensTest, VolumeNumberLeavesItsLabelRoom) {
  for (int volume : {0, 8, 10}) {
    SCOPED_TRACE(volume);
    TearDown();
    Prepare(volume);
    CreateDirectory((std::wstring(kSkin) + L"\\Tambor\\Launcher\\res\\Sound").c_str(), nullptr);
    std::string err;
    ASSERT_TRUE(term::skin_write_launcher(kSkin, &err)) << err;
    // The view from Prepare was created before these pictures were written, so it is closed and
    // opened anew.
    screens->HideScreen(SCREEN_HOME);
    screens->ShowScreen(SCREEN_HOME);
    Canvas c(800, 480);
    Paint(c);
    // Inside the button's border (663, 414, 114 x 49).
    int labelRight = -1, numberLeft = 800, white = 0, orange = 0;
    // Starts two pixels inside the border on each side: x 663 + 2 = 665 up to 663 + 114 - 2 = 775,
    // exclusive. The start values -1 and 800 give way to the first label and number pixels found.
    for (int y = 416; y < 461; y++)
      for (int x = 665; x < 775; x++) {
        COLORREF p = c.At(x, y);
        if (IsWhitish(p)) {
          labelRight = std::max(labelRight, x);
          white++;
        } else if (IsOrange(p)) {
          numberLeft = std::min(numberLeft, x);
          orange++;
        }
      }
    // Both counts must be checked: with no pixels found, -1 and 800 would pass the comparison
    // below.
    EXPECT_GT(white, 10) << "the label";
    EXPECT_GT(orange, 10) << "the number";
    // Asks for at least two free columns: a label ending at 700 needs the number to start at 703
    // or later.
    EXPECT_LT(labelRight + 2, numberLeft);
  }
}

TEST_F(ScreensTest, AntennaLevelFromScreenCommandsOnly) {
  struct Case {
    UINT msg;
    WPARAM code;
    LPARAM value;
    int level;
  } cases[] = {
      {WM_SCREEN_CMD, SCR_ANTENNA, 6, 6},     {WM_LBUTTONDOWN, 6, Pt(5, 5), 6},  // a mouse wParam of 6 is no level
      {WM_SCREEN_CMD_ALT, SCR_ANTENNA, 2, 2}, {WM_SCREEN_FORWARD, SCR_ANTENNA, 3, 3},
      {WM_SCREEN_CMD, SCR_ANTENNA, 99, 6},    {WM_SCREEN_CMD, SCR_ANTENNA, -4, 0},
  };
  // The rows run in order on one view, so the mouse row expects the 6 left by the row before it.
  // The last two show the limits: 99 is held to 6 and -4 to 0.
  for (const Case& k : cases) {
    screens->Dispatch(k.msg, k.code, k.value);
    EXPECT_EQ(screens->GetHome()->GetAntennaLevel(), k.level);
    Canvas c(800, 480);
    Paint(c);
    EXPECT_EQ(c.At(60, 35), AntennaColour(k.level));
  }
}

TEST_F(ScreensTest, TapOnAnEntryStartsItsProgram) {
  // The press changes the picture and the release starts the program, so the test paints between
  // the two.
  screens->Dispatch(WM_LBUTTONDOWN, MK_LBUTTON, Pt(150, 200));
  Canvas c(800, 480);
  Paint(c);
  EXPECT_EQ(c.At(150, 200), kEntryPressed);
  screens->Dispatch(WM_LBUTTONUP, 0, Pt(150, 200));
  EXPECT_EQ(sys.Matching("launch"), std::vector<std::string>{"launch \\ResidentFlash\\Memo.exe []"});
  // The disabled entry ignores taps until the refresh makes "Vemo" work.
  sys.Clear();
  screens->Dispatch(WM_LBUTTONDOWN, MK_LBUTTON, Pt(350, 200));
  screens->Dispatch(WM_LBUTTONUP, 0, Pt(350, 200));
  EXPECT_TRUE(sys.Log().empty());
  screens->RefreshHome();
  Canvas after(800, 480);
  Paint(after);
  EXPECT_EQ(after.At(350, 200), kEntryNormal);
}

// Starts from volume 5, so one tap must mute. Both the stored volume and the painted button are
// checked, as either could change without the other.
TEST_F(ScreensTest, VolumeButtonTogglesAndFollowsTheRealVolume) {
  screens->Dispatch(WM_LBUTTONDOWN, MK_LBUTTON, Pt(700, 440));
  screens->Dispatch(WM_LBUTTONUP, 0, Pt(700, 440));
  EXPECT_EQ(CLauncherSettings::GetInstance()->GetVolume(), 0);  // command 113 muted
  Canvas c(800, 480);
  Paint(c);
  EXPECT_EQ(c.At(670, 440), kMuteColour);
}

TEST_F(ScreensTest, PopupTakesEveryMessageAndWrapsItsText) {
  screens->ShowScreen(SCREEN_POPUP);
  screens->Dispatch(WM_SCREEN_CMD, SCR_POPUP_LAYOUT, POPUP_LAYOUT_OK);
  std::wstring text = L"\r\n";
  for (int i = 0; i < 12; i++) text += L"WWWW WWWW ";
  // Dispatch is called directly here, without the main window's check on pointer commands, so no
  // CScreenCmdScope is needed.
  screens->Dispatch(WM_SCREEN_CMD, SCR_POPUP_TEXT, (LPARAM)text.c_str());
  // Same length, so the characters are overwritten in the same buffer; a popup that had kept the
  // pointer would now show x's.
  text.assign(text.size(), L'x');  // the popup keeps its own copy
  EXPECT_EQ(screens->GetPopup()->GetText().substr(0, 6), L"\r\nWWWW");

  Canvas c(800, 480);
  Paint(c);
  EXPECT_EQ(c.At(100, 100), kPopupColour);
  EXPECT_EQ(c.At(400, 340), RGB(0, 0, 255));    // OK button, layout 0
  EXPECT_EQ(c.At(200, 200), RGB(255, 255, 0));  // icon
  // Counts text pixels in rows top to bottom - 1 across the text area's columns. The bands below
  // follow the lines of text: an empty first line, the second, the third, and the space under the
  // area.
  auto whiteIn = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; y++)
      for (int x = 294; x < 718; x++) n += IsWhitish(c.At(x, y));
    return n;
  };
  EXPECT_EQ(whiteIn(115, 140), 0) << "the leading line break leaves the first line empty";
  EXPECT_GT(whiteIn(150, 180), 0) << "second line";
  EXPECT_GT(whiteIn(185, 212), 0) << "the text wraps to a third line";
  EXPECT_EQ(whiteIn(236, 300), 0) << "clipped at the bottom of the text area";

  // Taps go to the popup only: the entry under it does nothing.
  screens->Dispatch(WM_LBUTTONDOWN, MK_LBUTTON, Pt(150, 200));
  // The same tap starts Memo when no popup is shown.
  screens->Dispatch(WM_LBUTTONUP, 0, Pt(150, 200));
  EXPECT_TRUE(sys.Matching("launch").empty());
  // OK closes through the controller.
  screens->Dispatch(WM_LBUTTONDOWN, MK_LBUTTON, Pt(400, 340));
  screens->Dispatch(WM_LBUTTONUP, 0, Pt(400, 340));
  // The log must hold exactly one close request for the tap. The test then sends the hide itself
  // to see the popup deleted.
  EXPECT_EQ(sys.Matching("post main 2028 3 1001").size(), 1u);
  screens->Dispatch(WM_SCREEN_CMD, SCR_HIDE, SCREEN_POPUP);
  EXPECT_EQ(screens->GetPopup(), nullptr);
}

TEST_F(ScreensTest, PopupLayouts) {
  screens->ShowScreen(SCREEN_POPUP);
  CPopupBox* popup = screens->GetPopup();
  struct Case {
    int layout;
    int okVisible, okLeft, noVisible, noLeft;
  } cases[] = {{0, 1, 313, 0, 0}, {1, 1, 177, 1, 449}, {2, 0, 0, 0, 0}};
  // One popup goes through all layouts in turn, so the last row also proves that both buttons
  // disappear after layout 1 had shown them. A hidden button is expected at left 0.
  for (const Case& k : cases) {
    popup->SetButtonLayout(k.layout);
    EXPECT_EQ(popup->GetOkButton()->IsVisible(), k.okVisible);
    EXPECT_EQ(popup->GetOkButton()->GetLeft(), k.okLeft);
    EXPECT_EQ(popup->GetNoButton()->IsVisible(), k.noVisible);
    EXPECT_EQ(popup->GetNoButton()->GetLeft(), k.noLeft);
  }
  // A second show keeps the popup and its text.
  std::wstring text = L"kept";
  screens->Dispatch(WM_SCREEN_CMD, SCR_POPUP_TEXT, (LPARAM)text.c_str());
  screens->ShowScreen(SCREEN_POPUP);
  // The same address alone could be a new popup in reused memory; the kept text rules that out.
  EXPECT_EQ(screens->GetPopup(), popup);
  EXPECT_EQ(popup->GetText(), L"kept");
}

TEST_F(ScreensTest, VolumeBarLightsOneSegmentPerLevel) {
  CVolumeBar bar;
  bar.SetRect(0, 0, 312, 50);
  bar.SetVisible(1);
  ASSERT_EQ(bar.Create(nullptr), 1);
  for (int level : {0, 7, 10}) {
    // The bar isn't told about the change: Draw has to fetch the level from the settings.
    CLauncherSettings::GetInstance()->SetVolume(level);
    Canvas c(312, 50);
    ASSERT_EQ(bar.Draw(c.dc()), 1);
    for (int i = 0; i < 10; i++) {
      // Segments repeat every 30 pixels from x 10. At level 7, segment 6 is probed at 201 and lit,
      // segment 7 at 231 and dark. The gap probes lie 15 pixels further right, the last at 306,
      // still inside the 312 wide bar.
      EXPECT_EQ(c.At(10 + 30 * i + 11, 25), i < level ? kSegmentColour : kBarColour) << level << " segment " << i;
      EXPECT_EQ(c.At(10 + 30 * i + 26, 25), kBarColour) << "gap after segment " << i;
    }
  }
}

TEST_F(ScreensTest, PaintsReuseTheirObjectsAndViewsFreeThem) {
  // Counted with the home view created but not yet painted. The later comparisons with no view
  // left hold only if creating the view keeps no GDI object.
  int before = pl_gdi_live_objects();
  {
    Canvas c(800, 480);
    Paint(c);
    int afterFirst = pl_gdi_live_objects();
    for (int i = 0; i < 5; i++) Paint(c);
    screens->ShowScreen(SCREEN_POPUP);
    Paint(c);
    int afterPopup = pl_gdi_live_objects();
    // A second paint of the same views must not add objects. The block around it ends the canvas's
    // life before the final count.
    Paint(c);
    EXPECT_EQ(pl_gdi_live_objects(), afterPopup);
    EXPECT_GE(afterPopup, afterFirst);
    screens->HideScreen(SCREEN_POPUP);
    screens->HideScreen(SCREEN_HOME);
  }
  EXPECT_EQ(pl_gdi_live_objects(), before);
  // A view without its background draws nothing and still frees everything.
  screens->ShowScreen(SCREEN_HOME);
  // Deleted while the view is shown, then the view is created again, so the new one has to cope
  // with the missing picture.
  DeleteFile((std::wstring(kSkin) + LAUNCHER_IMG + L"launcher_bg.bmp").c_str());
  screens->HideScreen(SCREEN_HOME);
  screens->ShowScreen(SCREEN_HOME);
  {
    Canvas c(800, 480);
    Paint(c);
  }
  screens->HideScreen(SCREEN_HOME);
  EXPECT_EQ(pl_gdi_live_objects(), before);
}

TEST_F(ScreensTest, ScreenCommandsForViewsNotShownChangeNothing) {
  screens->Dispatch(WM_SCREEN_CMD, SCR_HIDE, SCREEN_POPUP);
  // 1234 is neither view's id, so ShowScreen falls through both branches.
  screens->Dispatch(WM_SCREEN_CMD, SCR_SHOW, 1234);
  screens->Dispatch(WM_SCREEN_CMD, 4, 0);
  screens->Dispatch(WM_SCREEN_FORWARD, SCR_SHOW, SCREEN_POPUP);  // only the top view sees it
  EXPECT_EQ(screens->GetPopup(), nullptr);
  EXPECT_NE(screens->GetHome(), nullptr);
}

}  // namespace
