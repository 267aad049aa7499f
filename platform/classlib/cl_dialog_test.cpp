// Dialogs of the class library: templates to pixels, the modal run, message
// maps, data exchange, modeless pages and their owners, timers, boxes and
// what a dialog looks like on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cl_testing.h"
#include "classlib.h"
#include "pl_winserver.h"

namespace {

std::vector<std::string> g_log;

// ---- templates ----

const CL_DLGITEM kFormItems[] = {
    CL_EDITTEXT(1000, 10, 10, 80, 14, 0),
    CL_EDITTEXT(1001, 10, 30, 80, 14, ES_NUMBER),
    CL_RADIOBUTTON(L"One", 1002, 10, 50, 40, 12, WS_GROUP),
    CL_RADIOBUTTON(L"Two", 1003, 60, 50, 40, 12, 0),
    CL_CHECKBOX(L"Check", 1004, 10, 66, 60, 12, WS_GROUP),
    CL_COMBOBOX(1005, 10, 80, 60, 60, 0),
    CL_PUSHBUTTON(L"Go", 1006, 100, 10, 40, 16, 0),
    CL_PUSHBUTTON(L"Range A", 1010, 100, 30, 40, 16, 0),
    CL_PUSHBUTTON(L"Range B", 1011, 100, 50, 40, 16, 0),
    CL_LTEXT(L"label", IDC_STATIC, 100, 70, 40, 10, 0),
};
const CL_DLGITEM kPageItems[] = {
    CL_PUSHBUTTON(L"Back", 1014, 10, 10, 40, 16, 0),
};
// Texts with and without room in their controls.
const CL_DLGITEM kFitItems[] = {
    CL_LTEXT(L"위치", 1100, 4, 30, 30, 10, 0),
    CL_LTEXT(L"위치", 1101, 40, 31, 30, 10, 0),
    CL_PUSHBUTTON(L"Warm Reset", 1102, 4, 50, 40, 20, 0),
    CL_PUSHBUTTON(L"Warm Reset", 1103, 50, 50, 44, 20, 0),
    CL_LTEXT(L"첫째 줄\n둘째 줄", 1104, 4, 80, 60, 18, 0),
    CL_LTEXT(L"첫째 줄\n둘째 줄", 1105, 70, 80, 60, 21, 0),
    CL_LTEXT(L"Temperature", 1106, 4, 110, 24, 30, 0),
    CL_CHECKBOX(L"Check", 1107, 140, 30, 20, 12, 0),
    CL_CHECKBOX(L"Check", 1108, 140, 50, 40, 12, 0),
    CL_GROUPBOX(L"STM32", IDC_STATIC, 140, 70, 40, 30, 0),
    CL_EDITTEXT(1109, 140, 110, 20, 14, 0),
};
const CL_DLGTEMPLATE kTemplates[] = {
    {900, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kFormItems, CL_COUNT(kFormItems)},
    {901, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kPageItems, CL_COUNT(kPageItems)},
    {902, WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 454, 324, L"Quaddle(1.31)", kPageItems, CL_COUNT(kPageItems)},
    {903, WS_POPUP, 0, 0, 0, 186, 138, L"", kPageItems, CL_COUNT(kPageItems)},
    {904, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 454, 324, L"Quaddle(1.31)", kPageItems,
     CL_COUNT(kPageItems)},
    {905, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kFitItems, CL_COUNT(kFitItems)},
};

void DrawTestIcon(HDC dc, int size) {
  HBRUSH b = CreateSolidBrush(RGB(0xFF, 0, 0));
  RECT r{0, 0, size, size};
  FillRect(dc, &r, b);
  DeleteObject(b);
}
const CL_ICON kIcons[] = {{128, DrawTestIcon}};

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(L"ClassLibTest") {}
};
TestApp g_app;

// ---- a form with every kind of entry ----

UINT g_uBroadcast = 0;

class CBase : public CDialog {
 public:
  using CDialog::CDialog;
  void OnGo() { g_log.push_back("base.go"); }
  void OnBaseOnly() { g_log.push_back("base.only"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBase, CDialog)
ON_BN_CLICKED(1006, OnGo)
ON_BN_CLICKED(1014, OnBaseOnly)
END_MESSAGE_MAP()

class CFormDlg : public CBase {
 public:
  explicit CFormDlg(CWnd* parent = nullptr) : CBase(900, parent) {}
  CString m_strName = L"abc";
  int m_nNumber = 42;
  int m_nRadio = 1;
  int m_nCheck = BST_CHECKED;
  int m_nCombo = 1;
  CComboBox m_combo;
  CEdit m_edit;
  bool m_swallowUser = false;
  int m_endOnInit = 0;

  BOOL OnInitDialog() override {
    g_log.push_back(std::string("init visible=") + (IsWindowVisible() ? "1" : "0"));
    // The combo is filled before the members go to the controls.
    m_combo.Attach(::GetDlgItem(m_hWnd, 1005));
    m_combo.AddString(L"COM0");
    m_combo.AddString(L"COM1");
    m_combo.AddString(L"COM2");
    m_combo.Detach();
    CDialog::OnInitDialog();
    if (m_endOnInit) EndDialog(m_endOnInit);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1005, m_combo);
    DDX_Control(dx, 1000, m_edit);
    DDX_Text(dx, 1000, m_strName);
    DDX_Text(dx, 1001, m_nNumber);
    DDX_Radio(dx, 1002, m_nRadio);
    DDX_Check(dx, 1004, m_nCheck);
    DDX_CBIndex(dx, 1005, m_nCombo);
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 5) {
      g_log.push_back("override");
      if (m_swallowUser) return 77;
    }
    return CBase::WindowProc(message, wParam, lParam);
  }
  void OnGo() { g_log.push_back("derived.go"); }
  void OnRange(UINT id) { g_log.push_back("range " + std::to_string(id)); }
  void OnTimer(UINT_PTR id) {
    g_log.push_back("timer " + std::to_string(id));
    KillTimer(id);
    CBase::OnTimer(id);
  }
  void OnDestroy() {
    g_log.push_back("destroy");
    CBase::OnDestroy();
  }
  void OnShowWindow(BOOL show, UINT) { g_log.push_back(show ? "show" : "hide"); }
  LRESULT OnUser(WPARAM w, LPARAM l) {
    g_log.push_back("user " + std::to_string(w) + "," + std::to_string(l));
    return 5;
  }
  LRESULT OnBroadcast(WPARAM w, LPARAM l) {
    g_log.push_back("broadcast " + std::to_string(w));
    return 9;
  }
  void OnSelChange() { g_log.push_back("selchange"); }
  void PostNcDestroy() override { g_log.push_back("postncdestroy"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFormDlg, CBase)
ON_BN_CLICKED(1006, OnGo)
ON_COMMAND_RANGE(1010, 1011, OnRange)
ON_CBN_SELCHANGE(1005, OnSelChange)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_SHOWWINDOW()
ON_MESSAGE(WM_USER + 5, OnUser)
ON_REGISTERED_MESSAGE(g_uBroadcast, OnBroadcast)
END_MESSAGE_MAP()

// A page that deletes itself when its window is gone.
class CPage : public CDialog {
 public:
  explicit CPage(bool selfDelete, UINT id = 901) : CDialog(id), m_self(selfDelete) { ++s_live; }
  ~CPage() override { --s_live; }
  void OnBack() { DestroyWindow(); }
  void PostNcDestroy() override {
    g_log.push_back("page gone");
    if (m_self) delete this;
  }
  static int s_live;
  bool m_self;
  DECLARE_MESSAGE_MAP()
};
int CPage::s_live = 0;
BEGIN_MESSAGE_MAP(CPage, CDialog)
ON_BN_CLICKED(1014, OnBack)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cl_dialog_table(kTemplates, CL_COUNT(kTemplates));
    cl_icon_table(kIcons, CL_COUNT(kIcons));
    g_uBroadcast = RegisterWindowMessage(L"WM_KORVEX_BROADCAST");
  }
  void SetUp() override {
    pl_clock_set_manual(false);
    pl_msgbox_set_auto_answer(0);
    g_log.clear();
  }
  void TearDown() override {
    pl_msgbox_set_auto_answer(0);
    cltest::Pump();
  }
  static void Click(CWnd& dlg, int id) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dlg, id)));
  }
};

TEST_F(DialogTest, TemplatesBecomePixelsWithTheDialogBaseUnits) {
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(7, 11));
  struct Case {
    RECT du;
    RECT px;
  };
  const Case cases[] = {
      {{0, 0, 202, 145}, {0, 0, 354, 199}},  // the self-diagnosis pages
      {{0, 0, 186, 138}, {0, 0, 326, 190}},  // the provisioning dialog
      {{0, 0, 454, 324}, {0, 0, 795, 446}},  // the factory test: fits 800 x 480 with its caption
      {{7, 3, 445, 97}, {12, 4, 779, 133}},  // its "MODEM" group
  };
  for (const Case& c : cases) {
    RECT r = c.du;
    cl_map_dialog_rect(&r);
    EXPECT_EQ(r.left, c.px.left);
    EXPECT_EQ(r.top, c.px.top);
    EXPECT_EQ(r.right, c.px.right);
    EXPECT_EQ(r.bottom, c.px.bottom);
  }
  // A captioned dialog's window adds the caption bar above its controls.
  CPage big(false, 902);
  ASSERT_TRUE(big.Create(902));
  RECT wr, br;
  big.GetWindowRect(&wr);
  EXPECT_EQ(wr.right - wr.left, 795);
  EXPECT_EQ(wr.bottom - wr.top, 446 + 24);
  EXPECT_LE(wr.bottom, 480);
  ::GetWindowRect(::GetDlgItem(big, 1014), &br);
  EXPECT_EQ(br.left - wr.left, 18);
  EXPECT_EQ(br.top - wr.top, 24 + 14);
}

// A control's size in pixels does not depend on where it stands, a line of
// text takes 10 units down, and a text's room is measured with the font the
// control draws with: too narrow, one line short, a word broken in two.
TEST_F(DialogTest, TextsAndTheirRoom) {
  CDialog d(905);
  ASSERT_TRUE(d.Create(905));
  RECT a, b;
  ::GetClientRect(::GetDlgItem(d, 1100), &a);
  ::GetClientRect(::GetDlgItem(d, 1101), &b);
  EXPECT_EQ(a.bottom, b.bottom);
  EXPECT_EQ(a.right, b.right);
  HDC dc = ::GetDC(d);
  ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessage(::GetDlgItem(d, 1100), WM_GETFONT, 0, 0)));
  TEXTMETRIC tm{};
  ASSERT_TRUE(::GetTextMetrics(dc, &tm));
  ::ReleaseDC(d, dc);
  EXPECT_GE(a.bottom, tm.tmHeight);
  struct Case {
    int id;
    bool fits;
  };
  const Case cases[] = {
      {1100, true}, {1101, true},  {1102, false}, {1103, true}, {1104, false},
      {1105, true}, {1106, false}, {1107, false}, {1108, true}, {IDC_STATIC, true},
  };
  for (const Case& c : cases) {
    HWND h = ::GetDlgItem(d, c.id);
    ASSERT_NE(h, nullptr) << c.id;
    std::wstring misfit = cltest::TextMisfit(h);
    EXPECT_EQ(misfit.empty(), c.fits) << c.id << " " << misfit;
  }
  // A group box whose label is wider than its frame lacks room too.
  ::SetWindowText(::GetDlgItem(d, IDC_STATIC), L"STM32 with a long label");
  EXPECT_FALSE(cltest::TextMisfit(::GetDlgItem(d, IDC_STATIC)).empty());
  // Edits are not measured: their texts scroll.
  RECT room;
  UINT format;
  ::SetWindowText(::GetDlgItem(d, 1109), L"A text longer than the edit");
  EXPECT_FALSE(cl_text_room(::GetDlgItem(d, 1109), &room, &format));
  EXPECT_TRUE(cltest::TextMisfit(::GetDlgItem(d, 1109)).empty());
  d.DestroyWindow();
  EXPECT_EQ(cltest::TemplateMisfits(905).size(), 4u);
}

TEST_F(DialogTest, ModalRunOrderAndResult) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, L"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr));
  CFormDlg dlg(&owner);
  bool ownerDisabled = false;
  // Once the run handles messages, a posted message checks the owner and
  // ends the run.
  class CEnding : public CFormDlg {
   public:
    using CFormDlg::CFormDlg;
    BOOL OnInitDialog() override {
      CFormDlg::OnInitDialog();
      PostMessage(WM_USER + 6);
      return TRUE;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_USER + 6) {
        *m_disabled = !m_pParentWnd->IsWindowEnabled();
        g_log.push_back("running");
        EndDialog(5);
        return 0;
      }
      return CFormDlg::WindowProc(m, w, l);
    }
    bool* m_disabled = nullptr;
  };
  CEnding ending(&owner);
  ending.m_disabled = &ownerDisabled;
  EXPECT_EQ(ending.DoModal(), 5);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_EQ(ending.m_hWnd, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init visible=0", "show", "running", "destroy", "postncdestroy"}));

  // EndDialog inside OnInitDialog: the dialog never shows.
  g_log.clear();
  dlg.m_endOnInit = IDCANCEL;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init visible=0", "destroy", "postncdestroy"}));
  // A missing template fails at once.
  CDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
  owner.DestroyWindow();
}

TEST_F(DialogTest, MessageMapDispatch) {
  CFormDlg dlg;
  ASSERT_TRUE(dlg.Create(900));
  g_log.clear();
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT result;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      // The derived entry for 1006 hides the base class's.
      {WM_COMMAND, MAKEWPARAM(1006, BN_CLICKED), 0, 0, {"derived.go"}},
      // An entry only the base class has.
      {WM_COMMAND, MAKEWPARAM(1014, BN_CLICKED), 0, 0, {"base.only"}},
      // A range passes the id.
      {WM_COMMAND, MAKEWPARAM(1010, BN_CLICKED), 0, 0, {"range 1010"}},
      {WM_COMMAND, MAKEWPARAM(1011, BN_CLICKED), 0, 0, {"range 1011"}},
      // Another notification code of a mapped id is not a click.
      {WM_COMMAND, MAKEWPARAM(1006, EN_CHANGE), 0, 0, {}},
      {WM_COMMAND, MAKEWPARAM(1005, CBN_SELCHANGE), 0, 0, {"selchange"}},
      // The window-procedure override sees the message before the map.
      {WM_USER + 5, 3, 4, 5, {"override", "user 3,4"}},
      {g_uBroadcast, 0x101, 0, 9, {"broadcast 257"}},
      {WM_USER + 99, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    g_log.clear();
    EXPECT_EQ(dlg.SendMessage(c.msg, c.w, c.l), c.result) << c.msg;
    EXPECT_EQ(g_log, c.log) << c.msg << " " << c.w;
  }
  g_log.clear();
  dlg.m_swallowUser = true;
  EXPECT_EQ(dlg.SendMessage(WM_USER + 5, 0, 0), 77);
  EXPECT_EQ(g_log, (std::vector<std::string>{"override"}));
  // A timer reaches OnTimer with its id.
  g_log.clear();
  dlg.SetTimer(1001, 10);
  EXPECT_TRUE(cltest::PumpUntil([] { return !g_log.empty(); }));
  EXPECT_EQ(g_log, (std::vector<std::string>{"timer 1001"}));
  dlg.DestroyWindow();
}

TEST_F(DialogTest, DataExchangeBothWays) {
  CFormDlg dlg;
  ASSERT_TRUE(dlg.Create(900));
  // Members to controls at initialisation.
  CString text;
  dlg.GetDlgItemText(1000, text);
  EXPECT_EQ(text, L"abc");
  EXPECT_EQ(dlg.GetDlgItemInt(1001), 42u);
  EXPECT_EQ(dlg.GetCheckedRadioButton(1002, 1003), 1003);
  EXPECT_EQ(dlg.IsDlgButtonChecked(1004), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(dlg.m_combo.GetCurSel(), 1);
  EXPECT_EQ(dlg.m_edit.m_hWnd, ::GetDlgItem(dlg, 1000));
  // Controls to members.
  dlg.SetDlgItemText(1000, L"전화번호");
  dlg.SetDlgItemText(1001, L" -17 ");
  dlg.CheckRadioButton(1002, 1003, 1002);
  dlg.CheckDlgButton(1004, BST_UNCHECKED);
  dlg.m_combo.SetCurSel(2);
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_strName, L"전화번호");
  EXPECT_EQ(dlg.m_nNumber, -17);
  EXPECT_EQ(dlg.m_nRadio, 0);
  EXPECT_EQ(dlg.m_nCheck, BST_UNCHECKED);
  EXPECT_EQ(dlg.m_nCombo, 2);
  // A number member with a text that is no number: the exchange fails with
  // a box, the member keeps its value and the control gets the focus.
  pl_msgbox_set_auto_answer(IDOK);
  for (const wchar_t* bad : {L"12x", L"", L"99999999999"}) {
    dlg.SetDlgItemText(1001, bad);
    EXPECT_FALSE(dlg.UpdateData(TRUE)) << bad;
    EXPECT_EQ(dlg.m_nNumber, -17);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg, 1001));
  }
  // No radio button checked reads as -1.
  dlg.SetDlgItemText(1001, L"1");
  dlg.CheckRadioButton(1002, 1003, 0);
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.m_nRadio, -1);
  dlg.DestroyWindow();
  // Control objects let go of their windows with the dialog.
  EXPECT_EQ(dlg.m_edit.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_combo.m_hWnd, nullptr);
}

TEST_F(DialogTest, ModelessPagesLiveAndDieWithTheirOwner) {
  CFormDlg menu;
  ASSERT_TRUE(menu.Create(900));
  // A page kept by its owner object: its back button destroys only the window.
  auto* kept = new CPage(false);
  ASSERT_TRUE(kept->Create(901, &menu));
  EXPECT_TRUE(kept->IsWindowVisible());
  EXPECT_EQ(::GetWindow(*kept, GW_OWNER), menu.m_hWnd);
  EXPECT_EQ(::GetForegroundWindow(), kept->m_hWnd);
  Click(*kept, 1014);
  EXPECT_EQ(kept->m_hWnd, nullptr);
  EXPECT_EQ(::GetForegroundWindow(), menu.m_hWnd);  // the owner is in front again
  EXPECT_EQ(CPage::s_live, 1);
  // Deleting a page whose window exists destroys the window.
  ASSERT_TRUE(kept->Create(901, &menu));
  HWND h = kept->m_hWnd;
  delete kept;
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(CPage::s_live, 0);
  // Self-deleting pages go with their owner's window.
  auto* a = new CPage(true);
  auto* b = new CPage(true);
  ASSERT_TRUE(a->Create(901, &menu));
  ASSERT_TRUE(b->Create(901, &menu));
  HWND ha = a->m_hWnd, hb = b->m_hWnd;
  g_log.clear();
  menu.DestroyWindow();
  EXPECT_FALSE(::IsWindow(ha));
  EXPECT_FALSE(::IsWindow(hb));
  EXPECT_EQ(CPage::s_live, 0);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "page gone"), 2);
}

TEST_F(DialogTest, MoveToFullScreenAndIconsAndBoxes) {
  CFormDlg dlg;
  ASSERT_TRUE(dlg.Create(900));
  dlg.SetWindowPos(nullptr, 0, 0, 800, 480, SWP_NOZORDER);
  RECT r;
  dlg.GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 480);
  HICON icon = AfxGetApp()->LoadIcon(128);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(AfxGetApp()->LoadIcon(129), nullptr);
  dlg.SetIcon(icon, TRUE);
  dlg.SetIcon(icon, FALSE);
  EXPECT_EQ(dlg.GetIcon(TRUE), icon);
  EXPECT_EQ(dlg.GetIcon(FALSE), icon);
  pl_msgbox_set_auto_answer(IDOK);
  EXPECT_EQ(AfxMessageBox(L"초기화 완료"), IDOK);
  pl_msgbox_set_auto_answer(IDNO);
  EXPECT_EQ(dlg.MessageBox(L"?", nullptr, MB_YESNO), IDNO);
  dlg.DestroyWindow();
}

TEST_F(DialogTest, PixelsOfADialog) {
  CPage cap(false, 902);
  ASSERT_TRUE(cap.Create(902));
  HICON icon = AfxGetApp()->LoadIcon(128);
  cap.SetIcon(icon, FALSE);
  CFormDlg dlg;
  ASSERT_TRUE(dlg.Create(900));
  ::EnableWindow(::GetDlgItem(dlg, 1001), FALSE);
  ::SendMessage(::GetDlgItem(dlg, 1000), EM_SETREADONLY, TRUE, 0);
  cltest::Pump();
  const COLORREF face = RGB(0xD6, 0xD3, 0xCE);
  struct Probe {
    HWND h;
    int x, y;
    COLORREF expected;
    const char* what;
  };
  HWND go = ::GetDlgItem(dlg, 1006);
  RECT gr;
  ::GetClientRect(go, &gr);
  const Probe probes[] = {
      {dlg, 300, 190, face, "dialog face"},
      {go, 0, 0, RGB(0, 0, 0), "button frame"},
      {go, 1, 1, RGB(0xFF, 0xFF, 0xFF), "button light edge"},
      {go, gr.right - 2, gr.bottom - 2, RGB(0x80, 0x80, 0x80), "button shadow"},
      {::GetDlgItem(dlg, 1000), 10, 6, face, "read-only edit"},
      {::GetDlgItem(dlg, 1001), 10, 6, face, "disabled edit"},
      {::GetDlgItem(dlg, 1005), 3, 3, RGB(0xFF, 0xFF, 0xFF), "combo field"},
      {cap, 300, 5, RGB(0x08, 0x24, 0x6B), "caption bar"},
      {cap, 10, 10, RGB(0xFF, 0, 0), "small icon in the caption"},
  };
  for (const Probe& p : probes) EXPECT_EQ(cltest::PixelAt(p.h, p.x, p.y), p.expected) << p.what;
  // A hidden control leaves the face behind.
  RECT er;
  ::GetWindowRect(go, &er);
  RECT dr;
  dlg.GetWindowRect(&dr);
  dlg.GetDlgItem(1006)->ShowWindow(SW_HIDE);
  cltest::Pump();
  EXPECT_EQ(cltest::PixelAt(dlg, er.left - dr.left, er.top - dr.top), face);
  dlg.DestroyWindow();
}

// A caption with WS_SYSMENU carries a close box: a tap that starts and ends
// in it cancels the dialog; a tap elsewhere on the caption or one that
// leaves the box does nothing. Without WS_SYSMENU there is no box.
TEST_F(DialogTest, CaptionCloseBoxCancelsTheDialog) {
  CPage plain(false, 902);
  ASSERT_TRUE(plain.Create(902));
  CPage page(false, 904);
  ASSERT_TRUE(page.Create(904));
  page.ShowWindow(SW_SHOW);
  ::SetForegroundWindow(page);
  cltest::Pump();
  RECT cr;
  page.GetClientRect(&cr);
  RECT pr;
  plain.GetClientRect(&pr);
  const COLORREF bar = RGB(0x08, 0x24, 0x6B);
  EXPECT_EQ(cltest::PixelAt(page, cr.right - 6, 12), RGB(0xD6, 0xD3, 0xCE)) << "box face";
  EXPECT_EQ(cltest::PixelAt(page, cr.right - 2 - 1, 12), RGB(0, 0, 0)) << "box frame";
  EXPECT_EQ(cltest::PixelAt(plain, pr.right - 6, 12), bar) << "no box without WS_SYSMENU";

  RECT wr;
  page.GetWindowRect(&wr);
  const POINT box{wr.right - 12, wr.top + 12};
  const POINT title{wr.left + 200, wr.top + 12};
  ASSERT_TRUE(pl_ws_tap(title.x, title.y));
  ASSERT_TRUE(cltest::SyncInput());
  EXPECT_TRUE(page.IsWindowVisible());
  // Pressed in the box, released on the title: no close.
  ASSERT_TRUE(pl_ws_touch(0, box.x, box.y));
  ASSERT_TRUE(pl_ws_touch(2, title.x, title.y));
  ASSERT_TRUE(cltest::SyncInput());
  EXPECT_TRUE(page.IsWindowVisible());
  ASSERT_TRUE(pl_ws_tap(box.x, box.y));
  ASSERT_TRUE(cltest::SyncInput());
  EXPECT_FALSE(page.IsWindowVisible());
  page.DestroyWindow();
  plain.DestroyWindow();
}

}  // namespace
