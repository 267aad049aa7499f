/*
 * Checks the INI text functions on literal strings, with no file access. Two tables drive the
 * lookup and the update: each row gives an input text and the expected result, and a loop runs
 * every row through the same checks. The update loop also reads its result back through the
 * lookup, so it depends on both functions. Number parsing is checked directly.
 */
#include "nxlib_ini.h"

#include <gtest/gtest.h>

namespace {

struct GetCase {
  const wchar_t* text;
  const wchar_t* section;
  const wchar_t* key;
  bool found;
  // Null means that only the lookup's success is checked, not the text it returns.
  const wchar_t* value;
};

TEST(IniGrammar, ReadsValuesAsTheGrammarSays) {
  // These two strings sit on either side of the length limit, 1024 refused and 1023 accepted. The
  // table keeps their c_str() pointers, so they must outlive it and stay unmodified.
  const std::wstring longValue = L"[main]\nk=" + std::wstring(1024, L'x') + L"\n";
  const std::wstring okValue = L"[main]\nk=" + std::wstring(1023, L'x') + L"\n";
  const GetCase cases[] = {
      {L"[main]\nrf_region=3\n", L"main", L"rf_region", true, L"3"},
      {L"[main]\nrf_region=3", L"main", L"rf_region", false, L""},        // no '\n' before the end
      {L"[main]\nrf_region=3\r\n", L"main", L"rf_region", true, L"3"},    // CRLF line
      {L"[Main]\nrf_region=3\n", L"main", L"rf_region", false, L""},      // section is case-sensitive
      {L"[main]\nRF_REGION=3\n", L"main", L"rf_region", false, L""},      // key is case-sensitive
      {L"[main]\nrf_region =3\n", L"main", L"rf_region", false, L""},     // no trimming of keys
      {L"[main]\nrf_region= 3 \n", L"main", L"rf_region", true, L" 3 "},  // value kept as is
      {L"[main]\n;rf_region=4\nrf_region=5\n", L"main", L"rf_region", true, L"5"},
      {L"[other]\nrf_region=1\n[main]\nrf_region=2\n", L"main", L"rf_region", true, L"2"},
      {L"[main]\nx=1\n[other]\nrf_region=1\n", L"main", L"rf_region", false, L""},  // next header ends it
      {L"; [main]\nrf_region=1\n", L"main", L"rf_region", false, L""},              // header inside a comment
      {L"[main]\n\nrf_region=7\n", L"main", L"rf_region", true, L"7"},              // blank line skipped
      {L"[main]\nrf_region=\n", L"main", L"rf_region", true, L""},
      {L"", L"main", L"rf_region", false, L""},
      {L"[main]\na=b=c\n", L"main", L"a", true, L"b=c"},
      {longValue.c_str(), L"main", L"k", false, L""},  // token reaches capacity
      {okValue.c_str(), L"main", L"k", true, nullptr},
  };
  for (const GetCase& c : cases) {
    std::wstring v = L"unchanged";
    bool found = ini_GetValue(c.text, c.section, c.key, &v);
    // The cut to 40 characters keeps a failure message short for the rows with very long values.
    EXPECT_EQ(found, c.found) << std::wstring(c.text).substr(0, 40).c_str();
    if (c.found && c.value) {
      EXPECT_EQ(v, c.value);
    }
  }
}

struct SetCase {
  const wchar_t* before;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* value;
  // The whole text is compared, so a row also shows that neighbouring lines and line endings are
  // kept.
  const wchar_t* after;
};

TEST(IniGrammar, WritesReplaceInsertOrAppend) {
  const SetCase cases[] = {
      {L"", L"main", L"rf_region", L"0", L"[main]\nrf_region=0\n"},
      {L"[main]\nrf_region=0\n", L"main", L"last_volume", L"500", L"[main]\nrf_region=0\nlast_volume=500\n"},
      {L"[main]\nrf_region=0\nlast_volume=500\n", L"main", L"rf_region", L"12",
       L"[main]\nrf_region=12\nlast_volume=500\n"},
      {L"[main]\na=1\n[x]\nb=2\n", L"main", L"c", L"3", L"[main]\na=1\nc=3\n[x]\nb=2\n"},
      {L"[x]\nb=2", L"main", L"c", L"3", L"[x]\nb=2\n[main]\nc=3\n"},
      {L"[main]\na=1\r\n", L"main", L"a", L"9", L"[main]\na=9\r\n"},
      {L"[main]\na=1", L"main", L"a", L"9", L"[main]\na=9\n"},
  };
  for (const SetCase& c : cases) {
    std::wstring t = c.before;
    ini_SetValue(&t, c.section, c.key, c.value);
    EXPECT_EQ(t, c.after);
    std::wstring v;
    // Reading back also proves the written line ends in '\n', since the lookup refuses one that
    // does not.
    EXPECT_TRUE(ini_GetValue(t, c.section, c.key, &v));
    EXPECT_EQ(v, c.value);
  }
}

TEST(IniGrammar, LeadingInteger) {
  EXPECT_EQ(ini_LeadingInt(L"123abc"), 123);
  EXPECT_EQ(ini_LeadingInt(L"-1"), -1);
  EXPECT_EQ(ini_LeadingInt(L"abc"), 0);
  EXPECT_EQ(ini_LeadingInt(L""), 0);
  // The tenth digit takes the total past INT_MAX; it is then held at 2147483648 for the remaining
  // digits and clamped to 2147483647 at the end.
  EXPECT_EQ(ini_LeadingInt(L"99999999999999"), 2147483647);
}

}  // namespace
