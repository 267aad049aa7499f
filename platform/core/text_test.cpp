// Code page 949, platform-style formatting, the C runtime helpers and debug output.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "pl_platform.h"
#include "windows.h"

namespace {

// Converts in two passes: the call with a null buffer and size 0 returns the length needed, and
// the second fills a string of exactly that size. The byte count is passed instead of -1, so no
// terminator ends up in the result. Empty input or a failed conversion gives n = 0 and an empty
// string.
std::wstring to_wide(const std::string& s, UINT cp = CP_ACP) {
  int n = MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), nullptr, 0);
  std::wstring w((size_t)n, L'\0');
  if (n) MultiByteToWideChar(cp, 0, s.data(), (int)s.size(), &w[0], n);
  return w;
}

// Same two passes the other way. usedDefault goes to both calls, so the caller sees the flag as
// the last call left it.
std::string to_narrow(const std::wstring& w, BOOL* usedDefault = nullptr) {
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, usedDefault);
  std::string s((size_t)n, '\0');
  if (n) WideCharToMultiByte(CP_ACP, 0, w.data(), (int)w.size(), &s[0], n, nullptr, usedDefault);
  return s;
}

// The buffer matches the 1024-character limit that BoundedVariants checks, so a result holds at
// most 1023 characters plus the NUL.
std::wstring fmt(const wchar_t* f, ...) {
  wchar_t buf[1024];
  va_list ap;
  va_start(ap, f);
  wvsprintf(buf, f, ap);
  va_end(ap);
  return buf;
}

}  // namespace

TEST(CodePage, KoreanRoundTrip) {
  const std::wstring korean = L"모리스_으뜸b 택시 단말기 똠";
  std::string narrow = to_narrow(korean);
  // Eleven syllables at two bytes make 22, plus the underscore, the b and three spaces: 27.
  EXPECT_EQ(narrow.size(), 27u);  // two bytes per Hangul syllable, one per ASCII character
  EXPECT_EQ(to_wide(narrow), korean);
  EXPECT_EQ(GetACP(), 949u);
}

// Both bytes, 0x8C and 0x63, lie below 0xA1, where the EUC-KR double-byte range starts, so a plain
// EUC-KR table could not map this syllable in either direction.
TEST(CodePage, UnifiedHangulCodeIsNotPlainEucKr) {
  EXPECT_EQ(to_wide("\x8C\x63"), std::wstring(1, (wchar_t)0xB620));
  EXPECT_EQ(to_narrow(std::wstring(1, (wchar_t)0xB620)), "\x8C\x63");
}

TEST(CodePage, InvalidInputGivesReplacementAndNeverCrashes) {
  // A lead byte with a bad trail, a lone 0xFF, and a lead byte cut at the end.
  std::wstring w =
      to_wide(std::string("A\x81\x20"
                          "B\xFF"
                          "C\xB0",
                          7));
  // The space after the first U+FFFD shows that a bad trail byte is not swallowed with its lead:
  // 0x81 alone is replaced and 0x20 is converted by itself. The literals are split so that the hex
  // escapes do not absorb the B or C that follows.
  EXPECT_EQ(w, std::wstring(L"A\xFFFD B\xFFFD"
                            L"C\xFFFD"));
  // With this flag the same 0xFF that became U+FFFD above makes the whole call fail.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xFF", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
  BOOL used = FALSE;
  EXPECT_EQ(to_narrow(L"a\x2603z", &used), "a?z");  // a snowman has no code
  EXPECT_TRUE(used);
}

TEST(CodePage, LengthsAndBuffers) {
  wchar_t buf[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buf, 8), 4);  // with the NUL
  EXPECT_STREQ(buf, L"abc");
  // Ten letters and the NUL need 11 places, and only 8 are offered.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdefghij", -1, buf, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, buf, 8), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // A length of 0 is an error, not an empty success; to_wide relies on the 0 it returns.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, buf, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", 3, buf, 8), 0);
  char nb[16];
  // U+B620 takes three bytes in UTF-8, and the NUL makes four.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\xB620", -1, nb, 16, nullptr, nullptr), 4);
  EXPECT_STREQ(nb, "\xEB\x98\xA0");
}

// Each row formats while the table is built, and the loop below only compares. In a wide format %s
// takes wide text and %S narrow text. %hd keeps the low 16 bits, so 70000 gives 70000 - 65536 =
// 4464, and -1 under %hu gives 65535. The sign counts towards a zero-padded width, so %05d of -42
// is -0042. Narrow %hs bytes are decoded as code page 949, a null string prints (null), and a lone
// % at the end is kept.
TEST(Format, PlatformRules) {
  struct Case {
    std::wstring got;
    const wchar_t* want;
  } cases[] = {
      {fmt(L"%s|%S|%hs|%ls", L"wide", "narrow", "h", L"l"), L"wide|narrow|h|l"},
      {fmt(L"%c%C%hc%lc", L'가', 'b', 'c', L'd'), L"가bcd"},
      {fmt(L"[%5d|%-5d|%05d|%x|%X|%u]", 42, 42, 42, 255, 255, 4000000000u), L"[   42|42   |00042|ff|FF|4000000000]"},
      {fmt(L"%ld %lu %I64d %lld", -1L, 0xFFFFFFFFul, (long long)1 << 40, -(1LL << 40)),
       L"-1 4294967295 1099511627776 -1099511627776"},
      {fmt(L"%d%%", 50), L"50%"},
      {fmt(L"[%d|%05d|%3d|%i|%u|%hd|%hu]", INT_MIN, -42, -7, 0, 0u, 70000, -1),
       L"[-2147483648|-0042| -7|0|0|4464|65535]"},
      {fmt(L"%04d-%02d|%03d|%2d", 2026, 7, 1234, 5), L"2026-07|1234| 5"},
      {fmt(L"%.3s|%8s|%-4s|", L"abcdef", L"right", L"l"), L"abc|   right|l   |"},
      {fmt(L"%hs", "\xB0\xA1"), L"가"},
      {fmt(L"%.2f %d", 3.14159, 7), L"3.14 7"},
      {fmt(L"%s", (const wchar_t*)nullptr), L"(null)"},
      {fmt(L"%*d|%.*d", 4, 1, 3, 2), L"   1|002"},
      {fmt(L"end%"), L"end%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, BoundedVariants) {
  wchar_t big[2000];
  std::wstring longText(1500, L'x');
  EXPECT_EQ(wsprintf(big, L"%s", longText.c_str()), 1023);  // the platform's 1024-character limit
  EXPECT_EQ(wcslen(big), 1023u);
  wchar_t small[6];
  // The full text "12-abcdef" needs ten places; the call reports failure yet leaves the first five
  // characters, terminated.
  EXPECT_EQ(StringCchPrintf(small, 6, L"%d-%s", 12, L"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, L"12-ab");
  // Five digits and the NUL fill the six places exactly, which still counts as success.
  EXPECT_EQ(StringCchPrintf(small, 6, L"%d", 12345), S_OK);
  EXPECT_EQ(StringCchPrintf(small, 0, L"x"), E_INVALIDARG);
  EXPECT_EQ(StringCchCopy(small, 6, L"123456789"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, L"12345");
  StringCchCopy(small, 6, L"ab");
  EXPECT_EQ(StringCchCat(small, 6, L"cd"), S_OK);
  EXPECT_EQ(StringCchCat(small, 6, L"ef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(small, L"abcde");
  size_t len = 0;
  EXPECT_EQ(StringCchLength(small, 6, &len), S_OK);
  EXPECT_EQ(len, 5u);
  // The text is five characters long, so no NUL is found within the first five places.
  EXPECT_EQ(StringCchLength(small, 5, &len), E_INVALIDARG);
  wchar_t four[4];
  // Six digits do not fit in four places; only the return value is checked, as the buffer need not
  // be terminated then.
  EXPECT_EQ(_snwprintf(four, 4, L"%d", 123456), -1);
  EXPECT_EQ(_snwprintf(four, 4, L"%d", 12), 2);
  EXPECT_STREQ(four, L"12");
}

TEST(Crt, Helpers) {
  EXPECT_EQ(_wcsicmp(L"ResidentFlash", L"residentFLASH"), 0);
  // Case is folded before comparing, so c against D decides; by raw codes 'a' would sort after
  // 'A'.
  EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
  // Only the first three characters count, so the differing digits are not reached.
  EXPECT_EQ(_wcsnicmp(L"COM7:", L"com9:", 3), 0);
  EXPECT_EQ(_stricmp("AT+CSQ", "at+csq"), 0);
  EXPECT_NE(_wcsicmp(nullptr, L"x"), 0);
  wchar_t s[] = L"MiXed";
  // Both calls change s in place, which is why it is an array and not a pointer to a literal.
  EXPECT_STREQ(_wcsupr(s), L"MIXED");
  EXPECT_STREQ(_wcslwr(s), L"mixed");
  EXPECT_EQ(_wtoi(L"  -123xyz"), -123);
  EXPECT_EQ(_wtoi(nullptr), 0);
  // A value too large for an int is clamped to the maximum instead of wrapping.
  EXPECT_EQ(_wtoi(L"99999999999"), 0x7fffffff);
  wchar_t nb[40];
  EXPECT_STREQ(_itow(-255, nb, 10), L"-255");
  EXPECT_STREQ(_itow(255, nb, 16), L"ff");
  // Only base 10 writes a minus sign; in base 16 the value is shown as its 32-bit pattern.
  EXPECT_STREQ(_itow(-1, nb, 16), L"ffffffff");
  char cb[40];
  EXPECT_STREQ(_itoa(5, cb, 2), "101");
  wchar_t* d = _wcsdup(L"copy");
  EXPECT_STREQ(d, L"copy");
  free(d);
}

TEST(Debug, OutputGoesToTheProgramLogAsGiven) {
  OutputDebugString(L"[E] 한글 line\r\n");
  NKDbgPrintfW(L"%s=%d\r\n", L"value", 5);
  OutputDebugStringA("narrow \xB0\xA1\n");
  // Binary mode keeps the \r\n pairs as written, so line ends are compared exactly.
  std::ifstream f(pl_run_dir() + "/log/core_text_test.log", std::ios::binary);
  ASSERT_TRUE(f.good());
  std::stringstream ss;
  ss << f.rdbuf();
  std::string log = ss.str();
  // One search for the joined text checks that the three outputs stand in call order with nothing
  // between them, while text before or after is allowed. The narrow bytes B0 A1 must arrive
  // converted to the log's encoding.
  EXPECT_NE(log.find("[E] 한글 line\r\nvalue=5\r\nnarrow 가\n"), std::string::npos);
}
