// "KeyBoard" shows and hides the platform's software input panel, whose
// keys, tapped through the window server, type into the focused edit.
#include "pl_winserver.h"
#include "quaddle_testing.h"

namespace {

class QuaddleKeyboard : public qtest::DialogTest {
 protected:
  void TapAt(POINT p) {
    ASSERT_TRUE(pl_ws_tap(p.x, p.y));
    ASSERT_TRUE(cltest::SyncInput());
    cltest::Pump();
  }
  void TapKey(wchar_t ch) {
    POINT p;
    ASSERT_TRUE(pl_sip_key_point(ch, &p)) << static_cast<int>(ch);
    TapAt(p);
  }
};

TEST_F(QuaddleKeyboard, PanelTypesIntoTheFocusedEdit) {
  Open();
  TapAt(cltest::CentreOf(Item(IDC_NUMBER)));
  ASSERT_EQ(::GetFocus(), Item(IDC_NUMBER));

  Press(IDC_KEYBOARD);
  HWND panel = pl_sip_window();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(IsWindowVisible(panel));
  EXPECT_TRUE(GetWindowLong(panel, GWL_EXSTYLE) & WS_EX_TOPMOST);

  for (wchar_t ch : {L'0', L'1', L'0', L'9', L'\b', L'7', L' '}) TapKey(ch);
  TapKey(1);  // shift
  TapKey(L'A');
  TapKey(L'?');
  EXPECT_EQ(Text(IDC_NUMBER), L"0107 A?");
  // The panel never takes the focus from the edit.
  EXPECT_EQ(::GetFocus(), Item(IDC_NUMBER));
  TapKey(1);

  // Into the multi-line message box, enter included.
  TapAt(cltest::CentreOf(Item(IDC_MESSAGE)));
  for (wchar_t ch : {L'h', L'i', L'\r', L'x'}) TapKey(ch);
  EXPECT_EQ(Text(IDC_MESSAGE), L"hi\r\nx");

  Press(IDC_KEYBOARD);
  EXPECT_FALSE(IsWindowVisible(panel));
  Press(IDC_KEYBOARD);
  EXPECT_TRUE(IsWindowVisible(panel));
  Press(IDC_KEYBOARD);
}

}  // namespace
