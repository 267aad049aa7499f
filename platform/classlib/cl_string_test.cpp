// CString: formatting with the platform's rules, parts and search at the
// text's edges, narrow text in and out.
#include <gtest/gtest.h>

#include "cl_string.h"

namespace {

// Checks CString from outside: formatting, parts and searches beyond the text's ends, and
// conversion of narrow text both ways.
TEST(CStringTest, FormatTakesWideTextForPercentS) {
  CString s;
  s.Format(L"My Number [%s] %S %d", L"01012345678", "narrow", -5);
  EXPECT_EQ(s, L"My Number [01012345678] narrow -5");
  s.Format(L"%d.%d", 1, 31);
  EXPECT_EQ(s, L"1.31");
  // Longer than any first buffer.
  CString big;
  // 3001 characters make FormatV() grow its buffer more than once.
  big.Format(L"%s%s", CString(L'a', 3000).GetString(), L"!");
  EXPECT_EQ(big.GetLength(), 3001);
  big.AppendFormat(L"%c", L'가');
  EXPECT_EQ(big.Right(2), L"!가");
}

TEST(CStringTest, PartsAreClampedToTheText) {
  CString s(L"01012345678");
  struct Case {
    CString got;
    const wchar_t* want;
  };
  // Covers counts that are too large or negative and starts beyond the end; each is cut to the
  // text or gives an empty one.
  const Case cases[] = {
      {s.Left(3), L"010"},          {s.Mid(3, 4), L"1234"}, {s.Mid(7), L"5678"},
      {s.Left(40), L"01012345678"}, {s.Left(-1), L""},      {s.Mid(20), L""},
      {s.Mid(9, 10), L"78"},        {s.Right(4), L"5678"},  {s.Right(99), L"01012345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(s.Find(L'1'), 1);
  EXPECT_EQ(s.Find(L"234"), 4);
  EXPECT_EQ(s.Find(L'9'), -1);
  EXPECT_EQ(s.Find(L'0', 99), -1);
  EXPECT_EQ(s.GetAt(99), 0);
}

TEST(CStringTest, NarrowTextWidensWithTheAnsiCodePage) {
  CString k(L"개통 완료");
  // The round trip holds only where the ANSI code page has these characters.
  EXPECT_EQ(CString(k.ToAnsi().c_str()), k);
  EXPECT_EQ(CString("VK-293"), L"VK-293");
  EXPECT_EQ(CString(static_cast<const char*>(nullptr)), L"");
  CString b;
  wchar_t* p = b.GetBuffer(16);
  wcscpy(p, L"abc");
  // Cuts the 16 characters of the buffer at the first zero, leaving 3.
  b.ReleaseBuffer();
  EXPECT_EQ(b, L"abc");
}

}  // namespace
