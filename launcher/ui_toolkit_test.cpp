// The element toolkit: picture format choice, the button's press state
// machine and what each kind and state draws.
#include <gtest/gtest.h>

#include "app_manager.h"
#include "launcher_messages.h"
#include "launcher_testing.h"
#include "tree_testing.h"
#include "ui_image_button.h"

using namespace launchertest;

namespace {

const wchar_t* const kNormal = L"\\Pics\\normal.bmp";
const wchar_t* const kPressed = L"\\Pics\\pressed.bmp";
const wchar_t* const kDisabled = L"\\Pics\\disabled.bmp";
const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

// Packs a point as a mouse message carries it, x in the low word and y in the high word: Pt(20,
// 20) is 0x140014. The masks keep a negative x from spilling into y.
LPARAM Pt(int x, int y) { return (LPARAM)(((y & 0xFFFF) << 16) | (x & 0xFFFF)); }

// Gives each test a fresh file tree with three solid-colour pictures and a controller that talks
// to a recording system. One pixel's colour then tells which picture was drawn, and the recorded
// posts tell how often a button clicked.
class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testtree::WipeFileSystem();
    WriteBmp(kNormal, 20, 20, kRed);
    WriteBmp(kPressed, 20, 20, kGreen);
    WriteBmp(kDisabled, 20, 20, kBlue);
    CAppManager::SetSystem(&sys);
    CAppManager::GetInstance()->SetHwnd(sys.main);
  }
  void TearDown() override {
    // sys dies with the fixture, so the controller that uses it goes first and its address is then
    // withdrawn.
    CAppManager::DestroyInstance();
    CAppManager::SetSystem(nullptr);
  }
  // A button at 10, 10, 40 x 30 with id 117 (a click posts one line).
  void Make(CUIImageButton& b, int kind) {
    // Setup makes the pictures that SetRect then places, so this order matters. With a null owner
    // no repaint is requested; the tests call Draw themselves.
    b.Setup(nullptr, kind, kNormal, kPressed, kDisabled);
    b.SetRect(10, 10, 40, 30);
    b.SetId(ID_POPUP_OK);
    b.SetVisible(1);
  }
  size_t Clicks() { return sys.Matching("post main 2028 3 1001").size(); }
  // The colour the button draws at its centre over a white canvas.
  COLORREF Drawn(CUIImageButton& b) {
    Canvas c(60, 60);
    RECT all{0, 0, 60, 60};
    FillRect(c.dc(), &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    b.Draw(c.dc());
    // The centre of the button is 10 + 40 / 2 = 30 across and 10 + 30 / 2 = 25 down. White here
    // means that nothing was drawn.
    return c.At(30, 25);
  }
  RecordingSystem sys;
};

// An accepted format number beats the path, so 4 with ".bmp" gives PNG, while 2 is not accepted
// and the path decides. A ".BMP" in a folder name wins over the file's ".png" because BMP is
// looked for first.
TEST(ImageFormatTest, ChosenFromThePathText) {
  struct Case {
    int format;
    const wchar_t* path;
    DWORD want;
  } cases[] = {
      {0, L"\\a\\b.bmp", IMAGEKIT_FORMAT_BMP},     {0, L"\\a\\b.JPeG", IMAGEKIT_FORMAT_JPG},
      {0, L"\\a\\b.jpg", IMAGEKIT_FORMAT_JPG},     {0, L"\\a\\b.png", IMAGEKIT_FORMAT_PNG},
      {0, L"\\x.BMP\\b.png", IMAGEKIT_FORMAT_BMP}, {0, L"\\a\\b.gif", IMAGEKIT_FORMAT_UNKNOWN},
      {0, L"", IMAGEKIT_FORMAT_UNKNOWN},           {4, L"\\a\\b.bmp", IMAGEKIT_FORMAT_PNG},
      {2, L"\\a\\b.png", IMAGEKIT_FORMAT_PNG},     {0, nullptr, IMAGEKIT_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(CUIImage::FormatForPath(c.format, c.path), c.want) << c.format;
}

TEST(ImageFormatTest, AWrongGuessIsDecodedByContent) {
  testtree::WipeFileSystem();
  // The folder's ".bmp" is matched before the file's ".png", so the format chosen is BMP, which is
  // what the file holds.
  WriteBmp(L"\\Pics.bmp\\really_a_bitmap.png", 4, 4, kRed);
  CUIImage image;
  EXPECT_EQ(image.Load(0, L"\\Pics.bmp\\really_a_bitmap.png"), 1);
  CUIImage folder, empty;
  EXPECT_EQ(folder.Load(0, L"\\Pics.bmp"), 0);
  EXPECT_EQ(empty.Load(0, L""), 0);
  // Made visible so that the 0 from Draw can come only from the lack of pixels.
  empty.SetVisible(1);
  Canvas c(4, 4);
  EXPECT_EQ(empty.Draw(c.dc()), 0);
}

TEST_F(ButtonTest, PressStateMachine) {
  // One message with its point, then the return value, state and click count expected after it.
  // States are 0 up, 1 down and 2 disabled.
  struct Step {
    UINT msg;
    int x, y;
    int ret, state;
    // A running total since the case began, not the step's own clicks: the second flip of the
    // toggle expects 2.
    size_t clicks;
  };
  struct Case {
    const char* name;
    int kind;
    std::vector<Step> steps;
  } cases[] = {
      {"push: press and release inside", BK_PUSH, {{WM_LBUTTONDOWN, 20, 20, 1, 1, 0}, {WM_LBUTTONUP, 21, 21, 1, 0, 1}}},
      {"push: release outside cancels",
       BK_PUSH,
       {{WM_LBUTTONDOWN, 20, 20, 1, 1, 0}, {WM_LBUTTONUP, 200, 20, 0, 0, 0}, {WM_LBUTTONUP, 20, 20, 0, 0, 0}}},
      {"push: press outside, release inside",
       BK_PUSH,
       {{WM_LBUTTONDOWN, 5, 5, 0, 0, 0}, {WM_LBUTTONUP, 20, 20, 0, 0, 0}}},
      {"push: right and bottom edges are outside",
       BK_PUSH,
       {{WM_LBUTTONDOWN, 50, 20, 0, 0, 0}, {WM_LBUTTONDOWN, 20, 40, 0, 0, 0}, {WM_LBUTTONDOWN, 10, 10, 1, 1, 0}}},
      {"toggle: flips on every release inside",
       BK_TOGGLE,
       {{WM_LBUTTONDOWN, 20, 20, 0, 0, 0},
        {WM_LBUTTONUP, 20, 20, 1, 1, 1},
        {WM_LBUTTONDOWN, 20, 20, 0, 1, 1},
        {WM_LBUTTONUP, 20, 20, 1, 0, 2}}},
      {"toggle: release outside keeps the state",
       BK_TOGGLE,
       {{WM_LBUTTONDOWN, 20, 20, 0, 0, 0},
        {WM_LBUTTONUP, 20, 20, 1, 1, 1},
        {WM_LBUTTONDOWN, 20, 20, 0, 1, 1},
        {WM_LBUTTONUP, 300, 20, 0, 1, 1}}},
      {"fixed pressed ignores input",
       BK_FIXED_PRESSED,
       {{WM_LBUTTONDOWN, 20, 20, 0, 1, 0}, {WM_LBUTTONUP, 20, 20, 0, 1, 0}}},
      {"disabled ignores input", BK_DISABLED, {{WM_LBUTTONDOWN, 20, 20, 0, 2, 0}, {WM_LBUTTONUP, 20, 20, 0, 2, 0}}},
      {"other messages inside are taken", BK_PUSH, {{WM_MOUSEMOVE, 20, 20, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    // Each case gets a new button and an emptied record, so no capture, state or click carries
    // over from the case before.
    CUIImageButton b;
    Make(b, c.kind);
    sys.Clear();
    int i = 0;
    for (const Step& s : c.steps) {
      EXPECT_EQ(b.OnMessage(s.msg, 0, Pt(s.x, s.y)), s.ret) << c.name << " step " << i;
      EXPECT_EQ(b.GetState(), s.state) << c.name << " step " << i;
      EXPECT_EQ(Clicks(), s.clicks) << c.name << " step " << i;
      i++;
    }
  }
  // The point is inside, so only the hidden flag can explain the refusal.
  CUIImageButton hidden;
  Make(hidden, BK_PUSH);
  hidden.SetVisible(0);
  EXPECT_EQ(hidden.OnMessage(WM_LBUTTONDOWN, 0, Pt(20, 20)), 0);
  EXPECT_EQ(hidden.GetState(), 0);
}

TEST_F(ButtonTest, NegativeCoordinatesAreSignExtended) {
  CUIImageButton b;
  b.Setup(nullptr, BK_PUSH, kNormal, kPressed, kDisabled);
  // The button spans -50 to -10 both ways. -20 is packed as 65536 - 20 = 65516, so both presses
  // below carry the same lParam and hit only if each word is read back as signed.
  b.SetRect(-50, -50, 40, 40);
  b.SetVisible(1);
  EXPECT_EQ(b.OnMessage(WM_LBUTTONDOWN, 0, Pt(-20, -20)), 1);
  EXPECT_EQ(b.OnMessage(WM_LBUTTONDOWN, 0, Pt(65516, 65516)), 1);
}

TEST_F(ButtonTest, EachKindAndStateDrawsItsPicture) {
  CUIImageButton push;
  Make(push, BK_PUSH);
  EXPECT_EQ(Drawn(push), kRed);
  push.OnMessage(WM_LBUTTONDOWN, 0, Pt(20, 20));
  EXPECT_EQ(Drawn(push), kGreen);
  // Only the state changes; the kind is still push, so the disabled picture is not used.
  push.SetState(BUTTON_STATE_DISABLED);  // draws nothing until pressed
  EXPECT_EQ(Drawn(push), kWhite);

  CUIImageButton fixed;
  Make(fixed, BK_FIXED_PRESSED);
  EXPECT_EQ(Drawn(fixed), kGreen);

  CUIImageButton disabled;
  Make(disabled, BK_DISABLED);
  EXPECT_EQ(Drawn(disabled), kBlue);
  // All three pictures were loaded whatever the kind, so the normal one shows at once without
  // another load.
  disabled.SetPushKind();
  EXPECT_EQ(Drawn(disabled), kRed);
  disabled.OnMessage(WM_LBUTTONDOWN, 0, Pt(20, 20));
  disabled.OnMessage(WM_LBUTTONUP, 0, Pt(20, 20));
  // The first button was pressed but never released, so this single click is the converted
  // button's.
  EXPECT_EQ(Clicks(), 1u);

  // A missing picture leaves that state blank; the button still works.
  CUIImageButton blank;
  blank.Setup(nullptr, BK_PUSH, L"\\Pics\\missing.bmp", kPressed, L"");
  blank.SetRect(10, 10, 40, 30);
  blank.SetId(ID_POPUP_OK);
  blank.SetVisible(1);
  EXPECT_EQ(Drawn(blank), kWhite);
  // Drops the click recorded by the converted button, so the count below starts at zero.
  sys.Clear();
  blank.OnMessage(WM_LBUTTONDOWN, 0, Pt(20, 20));
  EXPECT_EQ(Drawn(blank), kGreen);
  blank.OnMessage(WM_LBUTTONUP, 0, Pt(20, 20));
  EXPECT_EQ(Clicks(), 1u);
}

TEST_F(ButtonTest, LongPathsAreCutNotOverrun) {
  // The path has 1 + 300 + 4 = 305 characters, of which the button keeps 126, so the extension is
  // lost. The pictures stay empty, yet Setup returns 1 because a failed load is no failure of the
  // button.
  std::wstring longPath = L"\\" + std::wstring(300, L'a') + L".bmp";
  CUIImageButton b;
  EXPECT_EQ(b.Setup(nullptr, BK_PUSH, longPath.c_str(), longPath.c_str(), longPath.c_str()), 1);
}

}  // namespace
