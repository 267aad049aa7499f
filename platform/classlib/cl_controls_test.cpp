// The controls of the class library driven as a user drives them: taps on
// the screen through the window server, keys and typed characters into the
// focused control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_testing.h"
#include "classlib.h"
#include "pl_winserver.h"

namespace {

std::vector<std::string> g_log;

const CL_DLGITEM kItems[] = {
    CL_PUSHBUTTON(L"Go", 1001, 4, 4, 50, 20, 0),
    CL_PUSHBUTTON(L"Off", 1002, 60, 4, 50, 20, WS_DISABLED),
    CL_RADIOBUTTON(L"A", 1003, 4, 30, 30, 12, WS_GROUP),
    CL_RADIOBUTTON(L"B", 1004, 40, 30, 30, 12, 0),
    CL_RADIOBUTTON(L"C", 1005, 76, 30, 30, 12, 0),
    CL_RADIOBUTTON(L"X", 1006, 112, 30, 30, 12, WS_GROUP),
    CL_CHECKBOX(L"Check", 1007, 150, 30, 50, 12, WS_GROUP),
    CL_COMBOBOX(1008, 4, 46, 60, 80, 0),
    CL_EDITTEXT(1009, 70, 46, 60, 14, 0),
    CL_EDITTEXT(1010, 136, 46, 60, 14, ES_READONLY),
    CL_EDITTEXT(1011, 136, 64, 60, 14, ES_NUMBER),
    CL_EDITTEXT(1012, 70, 64, 60, 70, ES_MULTILINE | ES_READONLY | WS_VSCROLL),
    CL_GROUPBOX(L"Group", IDC_STATIC, 136, 82, 62, 40, 0),
};
const CL_DLGTEMPLATE kTemplates[] = {
    {950, WS_POPUP | WS_VISIBLE, 0, 0, 0, 202, 145, L"", kItems, CL_COUNT(kItems)},
};

class CPanel : public CDialog {
 public:
  CPanel() : CDialog(950) {}
  CComboBox m_combo;
  CEdit m_edit;
  CEdit m_list;
  int m_changes = 0;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 1008, m_combo);
    DDX_Control(dx, 1009, m_edit);
    DDX_Control(dx, 1012, m_list);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    for (const wchar_t* s : {L"COM0", L"COM1", L"COM2", L"COM3"}) m_combo.AddString(s);
    m_combo.SetCurSel(1);
    return TRUE;
  }
  void OnClick(UINT id) { g_log.push_back("click " + std::to_string(id)); }
  void OnSel() { g_log.push_back("sel " + std::to_string(m_combo.GetCurSel())); }
  void OnChange() { ++m_changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPanel, CDialog)
ON_COMMAND_RANGE(1001, 1007, OnClick)
ON_CBN_SELCHANGE(1008, OnSel)
ON_EN_CHANGE(1009, OnChange)
END_MESSAGE_MAP()

class ControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cl_dialog_table(kTemplates, CL_COUNT(kTemplates)); }
  void SetUp() override {
    pl_clock_set_manual(false);
    g_log.clear();
    ASSERT_TRUE(panel_.Create(950));
    cltest::Pump();
  }
  void TearDown() override {
    panel_.DestroyWindow();
    cltest::Pump();
  }
  HWND Item(int id) { return ::GetDlgItem(panel_, id); }
  // A tap on a control, then the messages it brings.
  void Tap(int id) { TapAt(cltest::CentreOf(Item(id))); }
  void TapAt(POINT p) {
    ASSERT_TRUE(pl_ws_tap(p.x, p.y));
    WaitInputHandled();
  }
  // The server's input arrives as posted messages: handles them all.
  void WaitInputHandled() {
    ASSERT_TRUE(cltest::SyncInput());
    cltest::Pump();
  }
  void Key(UINT vk) {
    ASSERT_TRUE(pl_ws_key(vk, true));
    ASSERT_TRUE(pl_ws_key(vk, false));
    WaitInputHandled();
  }
  CString Text(int id) {
    CString s;
    panel_.GetDlgItemText(id, s);
    return s;
  }
  CPanel panel_;
};

TEST_F(ControlsTest, ButtonTapClicksOnlyWhenEnabledAndReleasedInside) {
  Tap(1001);
  EXPECT_EQ(g_log, (std::vector<std::string>{"click 1001"}));
  g_log.clear();
  Tap(1002);  // disabled
  EXPECT_TRUE(g_log.empty());
  // Pressed on the button, released beside it: no click.
  POINT c = cltest::CentreOf(Item(1001));
  ASSERT_TRUE(pl_ws_touch(0, c.x, c.y));
  WaitInputHandled();  // the button has the capture before the touch moves
  ASSERT_TRUE(pl_ws_touch(1, c.x, c.y + 200));
  ASSERT_TRUE(pl_ws_touch(2, c.x, c.y + 200));
  WaitInputHandled();
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(GetCapture(), nullptr);
  // Enabled again, it clicks; the space key clicks the focused button.
  panel_.GetDlgItem(1002)->EnableWindow(TRUE);
  Tap(1002);
  Key(VK_SPACE);
  EXPECT_EQ(g_log, (std::vector<std::string>{"click 1002", "click 1002"}));
}

TEST_F(ControlsTest, RadioGroupsAndCheckBox) {
  panel_.CheckDlgButton(1006, BST_CHECKED);
  struct Step {
    int tap;
    int checkedInGroup;  // of 1003..1005
  };
  for (Step s : {Step{1004, 1004}, Step{1005, 1005}, Step{1003, 1003}, Step{1003, 1003}}) {
    Tap(s.tap);
    EXPECT_EQ(panel_.GetCheckedRadioButton(1003, 1005), s.checkedInGroup);
    int checked = 0;
    for (int id = 1003; id <= 1005; ++id) checked += panel_.IsDlgButtonChecked(id) == BST_CHECKED;
    EXPECT_EQ(checked, 1);
    // The other group keeps its own choice.
    EXPECT_EQ(panel_.IsDlgButtonChecked(1006), static_cast<UINT>(BST_CHECKED));
  }
  Tap(1007);
  EXPECT_EQ(panel_.IsDlgButtonChecked(1007), static_cast<UINT>(BST_CHECKED));
  Tap(1007);
  EXPECT_EQ(panel_.IsDlgButtonChecked(1007), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(g_log.size(), 6u);  // every tap a click
}

TEST_F(ControlsTest, ComboSelectionByTapsAndKeys) {
  CComboBox& combo = panel_.m_combo;
  EXPECT_EQ(combo.GetCount(), 4);
  CString text;
  combo.GetLBText(1, text);
  EXPECT_EQ(text, L"COM1");
  EXPECT_EQ(combo.FindStringExact(-1, L"com3"), 3);
  // A tap opens the list; a tap on its third item selects it.
  Tap(1008);
  ASSERT_TRUE(combo.GetDroppedState());
  std::vector<PlWindowInfo> windows;
  ASSERT_TRUE(pl_ws_list_windows(&windows));
  ASSERT_EQ(windows.front().className, L"ClComboList");
  RECT lr = windows.front().rect;
  TapAt(POINT{lr.left + 10, lr.top + 1 + 2 * 22 + 11});
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sel 2"}));
  // A tap beside the open list closes it and changes nothing.
  g_log.clear();
  Tap(1008);
  ASSERT_TRUE(combo.GetDroppedState());
  TapAt(POINT{700, 400});
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_TRUE(g_log.empty());
  // Keys step the selection (and notify); a set selection does not notify.
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(combo.GetCurSel(), 3);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sel 3"}));
  EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(g_log.size(), 1u);
}

// A list that holds more items than the control's height shows scrolls: its
// scroll bar shows at its right, a tap on an arrow or the track moves the
// items and keeps the list open, and a tap on a row picks the item shown.
TEST_F(ControlsTest, ComboListScrollsWhenItHoldsMore) {
  CComboBox& combo = panel_.m_combo;
  for (const wchar_t* s : {L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9"}) combo.AddString(s);
  combo.SetCurSel(0);
  Tap(1008);
  ASSERT_TRUE(combo.GetDroppedState());
  HWND list = GetCapture();
  ASSERT_NE(list, nullptr);
  RECT lr;
  ::GetWindowRect(list, &lr);
  // The control was made 80 units (110 pixels) tall: the field and three rows.
  EXPECT_EQ((lr.bottom - lr.top - 2) / 22, 3);
  int barX = lr.right - 1 - 16, w = lr.right - lr.left, h = lr.bottom - lr.top;
  EXPECT_EQ(cltest::PixelAt(list, w - 1 - 16 + 3, 8), RGB(0xD6, 0xD3, 0xCE)) << "up arrow";
  EXPECT_EQ(cltest::PixelAt(list, w - 1 - 16 + 3, h - 9), RGB(0xD6, 0xD3, 0xCE)) << "down arrow";
  struct Step {
    int y;      // a tap on the bar, from the list's top
    int first;  // the item on the first row afterwards
  };
  const Step steps[] = {
      {h - 9, 1},   // down arrow: a row
      {h - 30, 3},  // the track below the thumb: a page of two rows
      {8, 2},       // up arrow
      {h - 9, 3},  {h - 9, 4}, {h - 9, 5}, {h - 9, 6}, {h - 9, 7}, {h - 9, 7},  // the last row stops it
  };
  int rowY = lr.top + 1 + 11;
  for (const Step& s : steps) {
    TapAt(POINT{barX + 8, lr.top + s.y});
    ASSERT_TRUE(combo.GetDroppedState()) << s.y;
  }
  // The first row now shows the eighth item: a tap there picks it.
  TapAt(POINT{lr.left + 10, rowY});
  EXPECT_FALSE(combo.GetDroppedState());
  EXPECT_EQ(combo.GetCurSel(), 7);
  // Two items fit: no scroll bar.
  combo.ResetContent();
  for (const wchar_t* s : {L"COM0", L"COM1"}) combo.AddString(s);
  Tap(1008);
  ASSERT_TRUE(combo.GetDroppedState());
  list = GetCapture();
  ::GetWindowRect(list, &lr);
  EXPECT_EQ(cltest::PixelAt(list, lr.right - lr.left - 1 - 16 + 3, 8), RGB(0xFF, 0xFF, 0xFF));
  TapAt(POINT{700, 400});
  EXPECT_FALSE(combo.GetDroppedState());
}

TEST_F(ControlsTest, TypingIntoTheFocusedEdit) {
  Tap(1009);
  ASSERT_EQ(GetFocus(), Item(1009));
  // Keys become characters; typed text arrives as characters too.
  Key('1');
  Key('2');
  ::PostMessage(GetFocus(), WM_CHAR, L'가', 0);
  WaitInputHandled();
  EXPECT_EQ(Text(1009), L"12가");
  Key(VK_BACK);
  EXPECT_EQ(Text(1009), L"12");
  Key(VK_LEFT);
  ::PostMessage(GetFocus(), WM_CHAR, L'x', 0);
  WaitInputHandled();
  EXPECT_EQ(Text(1009), L"1x2");
  EXPECT_EQ(panel_.m_changes, 5);
  // A box over the dialog takes the keys; afterwards the edit has them again.
  pl_msgbox_set_auto_answer(IDOK);
  AfxMessageBox(L"초기화 완료");
  pl_msgbox_set_auto_answer(0);
  WaitInputHandled();
  EXPECT_EQ(GetFocus(), Item(1009));
  // A read-only edit takes the focus but no text.
  Tap(1010);
  ASSERT_EQ(GetFocus(), Item(1010));
  Key('5');
  EXPECT_EQ(Text(1010), L"");
  // A number edit takes digits only; a limit cuts what is typed.
  Tap(1011);
  ::SendMessage(Item(1011), EM_LIMITTEXT, 3, 0);
  for (wchar_t ch : std::wstring(L"1a2-34")) ::PostMessage(GetFocus(), WM_CHAR, ch, 0);
  WaitInputHandled();
  EXPECT_EQ(Text(1011), L"123");
}

// The picture of an edit before and after it takes the focus: a read-only
// edit shows no caret ("010" must not read "D10"); a normal edit shows one.
TEST_F(ControlsTest, ReadOnlyEditShowsNoCaret) {
  auto picture = [&](int id) {
    cltest::Pump();
    HWND h = Item(id);
    RECT r;
    ::GetClientRect(h, &r);
    std::vector<COLORREF> px;
    HDC dc = GetDC(h);
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) px.push_back(GetPixel(dc, x, y));
    ReleaseDC(h, dc);
    return px;
  };
  struct Case {
    int id;
    bool caret;
  };
  for (Case c : {Case{1010, false}, Case{1009, true}}) {
    ::SetWindowText(Item(c.id), L"010");
    Tap(1001);  // the focus elsewhere
    ASSERT_NE(GetFocus(), Item(c.id));
    std::vector<COLORREF> before = picture(c.id);
    Tap(c.id);
    ASSERT_EQ(GetFocus(), Item(c.id));
    std::vector<COLORREF> after = picture(c.id);
    EXPECT_EQ(before != after, c.caret) << c.id;
  }
}

TEST_F(ControlsTest, SelectionAndReplace) {
  CEdit& e = panel_.m_edit;
  e.SetWindowText(L"abcdef");
  struct Case {
    int start, end;
    const wchar_t* with;
    const wchar_t* result;
    int caret;
  };
  const Case cases[] = {
      {1, 3, L"XY", L"aXYdef", 3},
      {0, -1, L"", L"", 0},      // all, replaced by nothing
      {-1, 0, L"zz", L"zz", 2},  // no selection: inserted at the caret
      {5, 9, L"!", L"zz!", 3},   // an end past the text is the end
  };
  for (const Case& c : cases) {
    e.SetSel(c.start, c.end);
    e.ReplaceSel(c.with);
    CString t;
    e.GetWindowText(t);
    EXPECT_EQ(t, c.result);
    int a, b;
    e.GetSel(a, b);
    EXPECT_EQ(a, c.caret);
    EXPECT_EQ(b, c.caret);
  }
  // Typing replaces a selection; delete removes the next character.
  e.SetWindowText(L"12345");
  e.SetFocus();
  e.SetSel(1, 4);
  ::PostMessage(e, WM_CHAR, L'0', 0);
  WaitInputHandled();
  e.SetSel(0, 0);
  Key(VK_DELETE);
  CString t;
  e.GetWindowText(t);
  EXPECT_EQ(t, L"05");
}

TEST_F(ControlsTest, MultiLineScrollsByLinesAndByTheScrollBar) {
  CEdit& list = panel_.m_list;
  CString text;
  for (int i = 1; i <= 30; ++i) text.AppendFormat(L"Agent : 1.%d\r\n", i);
  list.SetWindowText(text);
  CString back;
  list.GetWindowText(back);  // longer than a window title
  EXPECT_EQ(back, text);
  EXPECT_EQ(list.GetLineCount(), 31);  // the last line is the empty one after the break
  EXPECT_EQ(list.LineIndex(2), 2 * 13);
  EXPECT_EQ(list.GetFirstVisibleLine(), 0);
  RECT r;
  list.GetClientRect(&r);
  int visible = (r.bottom - r.top - 6) / 14;
  ASSERT_GT(visible, 2);
  struct Step {
    int by;
    int first;
  };
  int last = 31 - visible;
  for (Step s : {Step{5, 5}, Step{-10, 0}, Step{1000, last}, Step{-1, last - 1}}) {
    list.LineScroll(s.by);
    EXPECT_EQ(list.GetFirstVisibleLine(), s.first) << s.by;
  }
  // Taps on the scroll bar: the up arrow, the track below the thumb.
  list.LineScroll(-1000);
  RECT wr;
  list.GetWindowRect(&wr);
  TapAt(POINT{wr.right - 8, wr.bottom - 8});  // down arrow
  EXPECT_EQ(list.GetFirstVisibleLine(), 1);
  TapAt(POINT{wr.right - 8, wr.top + 8});  // up arrow
  EXPECT_EQ(list.GetFirstVisibleLine(), 0);
  TapAt(POINT{wr.right - 8, wr.bottom - 24});  // track, below the thumb
  EXPECT_EQ(list.GetFirstVisibleLine(), visible - 1);
  // A line wider than the edit wraps at a word.
  list.SetWindowText(L"alpha beta gamma delta epsilon zeta eta theta iota kappa");
  EXPECT_GE(list.GetLineCount(), 2);
  EXPECT_EQ(list.LineIndex(1) > 0 && text.GetLength() > 0, true);
}

}  // namespace
