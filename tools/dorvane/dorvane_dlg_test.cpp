// The menu: page life (a fresh page at each open, the page's back button
// leaving the object, the exit deleting every page) and the tool paths.
#include "dorvane_dlg.h"

#include "dorvane_cdma.h"
#include "dorvane_gps.h"
#include "dorvane_self.h"
#include "dorvane_testing.h"
#include "dorvane_version.h"

namespace dorvane_test {
namespace {

// Gives each test a new menu with a real modeless window, so that buttons can be pressed on it and
// no page is held at the start.
class MenuTest : public DorvaneTest {
 protected:
  void SetUp() override {
    DorvaneTest::SetUp();
    menu_ = new CDorvaneDlg;
    ASSERT_TRUE(menu_->Create(IDD_DORVANE_DIALOG));
  }
  // Undoes SetUp in reverse: the window goes while its object still exists, then the delete frees
  // the pages still held, and the base fixture ends last.
  void TearDown() override {
    menu_->DestroyWindow();
    delete menu_;
    DorvaneTest::TearDown();
  }
  CDorvaneDlg* menu_ = nullptr;
};

TEST_F(MenuTest, EachOpenMakesAFreshPageAndTheOldWindowGoes) {
  struct Case {
    int button;
    std::function<CDialog*()> page;
  };
  // The pages are reached through lambdas, not stored pointers, because each open puts another
  // object behind the accessor.
  const Case cases[] = {
      {IDC_AUTO, [&] { return static_cast<CDialog*>(menu_->SelfPage()); }},
      {IDC_MODEM, [&] { return static_cast<CDialog*>(menu_->ModemPage()); }},
      {IDC_GPS_PAGE, [&] { return static_cast<CDialog*>(menu_->GpsPage()); }},
      {IDC_VERSION, [&] { return static_cast<CDialog*>(menu_->VersionPage()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // Holds in every round, since each kind has its own pointer and the earlier rounds opened
    // other kinds.
    ASSERT_EQ(c.page(), nullptr);
    Press(*menu_, c.button);
    ASSERT_NE(c.page(), nullptr);
    // The handle is kept by value: the second press deletes the page object, and only the handle
    // can then show that its window is gone.
    HWND first = c.page()->GetSafeHwnd();
    ASSERT_TRUE(IsWindow(first));
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(GetParent(first), menu_->GetSafeHwnd());
    Press(*menu_, c.button);
    HWND second = c.page()->GetSafeHwnd();
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    EXPECT_NE(first, second);
  }
}

// For each page, checks that the back button ends the window but not the object. CGPSDlg::OnBack,
// for one, calls DestroyWindow and leaves the delete to the menu.
TEST_F(MenuTest, BackClosesTheWindowAndTheMenuKeepsThePage) {
  struct Case {
    int open, back;
    std::function<CDialog*()> page;
  };
  const Case cases[] = {
      {IDC_AUTO, IDC_SELF_BACK, [&] { return static_cast<CDialog*>(menu_->SelfPage()); }},
      {IDC_MODEM, IDC_CDMA_BACK, [&] { return static_cast<CDialog*>(menu_->ModemPage()); }},
      {IDC_GPS_PAGE, IDC_GPS_BACK, [&] { return static_cast<CDialog*>(menu_->GpsPage()); }},
      {IDC_VERSION, IDC_VER_BACK, [&] { return static_cast<CDialog*>(menu_->VersionPage()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    Press(*menu_, c.open);
    CDialog* page = c.page();
    // Has to be read before the back button is pressed, as the page has no window afterwards.
    HWND h = page->GetSafeHwnd();
    Press(h, c.back);
    EXPECT_FALSE(IsWindow(h));
    // The same pointer as before shows that the menu still owns the page and will delete it at the
    // next open or at exit.
    EXPECT_EQ(c.page(), page);
    // Opening it again after the back button works as the first time.
    Press(*menu_, c.open);
    // This open goes through OpenPage with an old page that has already lost its window, so
    // deleting such a page is covered too.
    EXPECT_TRUE(IsWindow(c.page()->GetSafeHwnd()));
  }
}

// Leaves the automatic page unopened, so the exit meets a null pointer as well as three held
// pages.
TEST_F(MenuTest, ExitClosesEveryOpenPage) {
  // Nothing opened: nothing to delete.
  Press(*menu_, IDC_VERSION);
  // The second press replaces the first version page, so the exit finds one page of that kind to
  // delete.
  Press(*menu_, IDC_VERSION);
  Press(*menu_, IDC_MODEM);
  Press(*menu_, IDC_GPS_PAGE);
  // The handles are collected now because the exit deletes the objects they come from.
  HWND modem = menu_->ModemPage()->GetSafeHwnd();
  HWND gps = menu_->GpsPage()->GetSafeHwnd();
  HWND version = menu_->VersionPage()->GetSafeHwnd();
  Press(*menu_, IDC_MENU_EXIT);
  EXPECT_FALSE(IsWindow(modem));
  EXPECT_FALSE(IsWindow(gps));
  EXPECT_FALSE(IsWindow(version));
  // The pointers must be null, not just the windows gone: TearDown deletes the menu, whose
  // destructor runs DeletePages again.
  EXPECT_EQ(menu_->ModemPage(), nullptr);
  EXPECT_EQ(menu_->GpsPage(), nullptr);
  EXPECT_EQ(menu_->VersionPage(), nullptr);
  // The pages let MiddleWare go.
  EXPECT_TRUE(Called("DeregisterClient 7"));
  // The back buttons were not pressed here, so the GPS page deregisters through its destructor,
  // which calls Release.
  EXPECT_TRUE(Called("DeregisterClient 8"));
}

TEST_F(MenuTest, ToolPathsUnderTheProgramFolder) {
  struct Case {
    const wchar_t* folder;  // nullptr: no value
    const wchar_t* file;
    const wchar_t* path;
  };
  // The case without a folder has to stay last: the button press after the loop relies on the
  // value still being absent.
  const Case cases[] = {
      {L"\\Storage Card\\App", L"Pravik.exe", L"\\Storage Card\\App\\FILES\\Pravik.exe"},
      {L"\\ResidentFlash\\Programs", L"quaddle.exe", L"\\ResidentFlash\\Programs\\FILES\\quaddle.exe"},
      {L"\\ResidentFlash\\Programs\\", L"regedit.exe", L"\\ResidentFlash\\Programs\\FILES\\regedit.exe"},
      {nullptr, L"Fossick.exe", L""},
  };
  for (const Case& c : cases) {
    SetProgramPath(c.folder);
    EXPECT_EQ(CDorvaneDlg::ToolPath(c.file), c.path) << (c.folder ? "folder" : "none");
  }
  // Without the value the tool buttons do nothing (and nothing breaks).
  Press(*menu_, IDC_NAM);
  // StartTool returned at the empty path, before reaching ShellExecuteEx, and the menu window is
  // still there.
  EXPECT_TRUE(IsWindow(*menu_));
}

// Every text of every page has room in its control with the font it is drawn
// with: the templates' own texts and the longest the pages put in later.
TEST(DorvaneTemplates, EveryTextHasRoomInItsControl) {
  // No fixture runs for this test, so it registers the dialog templates itself before measuring
  // them.
  DorvaneRegisterResources();
  // Begins with a line break, so the hints it is appended to need room for at least two lines.
  const std::wstring thenGps = L"\n5초후 GPS 테스트가 자동으로 진행 됩니다.";
  struct Case {
    UINT id;
    std::vector<std::pair<int, std::wstring>> texts;
  };
  // An empty list leaves just the template's own texts to check; a control may appear several
  // times, once for each text it can show.
  const Case cases[] = {
      {IDD_DORVANE_DIALOG, {}},
      {IDD_SELF,
       {{IDC_SELF_MODEM_RESULT, L"  !!!!!!!!!!!!Gimblet 프로그램이 없습니다."},
        {IDC_SELF_MODEM_RESULT, L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다."},
        {IDC_SELF_MODEM_RESULT, L"RSSI : -128 ( 불능 )"}}},
      {IDD_CDMA,
       {{IDC_CDMA_HINT, L"모뎀의 수신 감도가 좋지 않습니다(-128)." + thenGps},
        {IDC_CDMA_HINT, L"모뎀의 수신 강도가 좋지 않습니다." + thenGps},
        {IDC_CDMA_HINT, L"데이터 콜 연결 실패" + thenGps},
        {IDC_CDMA_HINT, L"Data : server connection time out" + thenGps},
        {IDC_CDMA_HINT, L"Data : Error Type (10061)" + thenGps},
        {IDC_CDMA_HINT, L"등록 실패 : 모뎀 전화번호를 확인하시기 바랍니다."},
        {IDC_CDMA_HINT, L"인증 실패 : AKey를 확인하시기 바랍니다."},
        {IDC_CDMA_PROGRESS, L"데이터 콜 테스트 중.."}}},
      {IDD_GPS,
       {{IDC_GPS_PROGRESS, L"Warm Reset. GPS 측정중.."},
        {IDC_GPS_PROGRESS, L"Cold Reset. GPS 측정중.."},
        {IDC_GPS_HINT, L"5초후 테스트가 종료 됩니다."}}},
      {IDD_SWVERSION, {}},
  };
  for (const Case& c : cases) {
    // Uses a non-fatal failure for each misfit, so one run lists them all across the templates.
    for (const std::wstring& m : cltest::TemplateMisfits(c.id, c.texts))
      ADD_FAILURE() << "template " << c.id << ": " << m;
  }
}

}  // namespace
}  // namespace dorvane_test
