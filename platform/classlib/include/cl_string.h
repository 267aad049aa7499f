// CString: the class library's wide text, a value type over std::wstring.
// Format follows the platform's formatting rules (%s and %c take wide text,
// %S and %hs narrow text). Narrow text given to a constructor or assignment is
// widened with the ANSI code page.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCWSTR s) : m_s(s ? s : L"") {}  // NOLINT: implicit, as callers expect
  CString(LPCWSTR s, int n) : m_s(s ? std::wstring(s, static_cast<size_t>(n > 0 ? n : 0)) : std::wstring()) {}
  CString(const char* s);  // NOLINT
  CString(wchar_t ch, int repeat = 1) : m_s(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  explicit CString(const std::wstring& s) : m_s(s) {}
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCWSTR s) {
    m_s = s ? s : L"";
    return *this;
  }
  CString& operator=(const char* s);
  CString& operator=(wchar_t ch) {
    m_s.assign(1, ch);
    return *this;
  }

  // ---- length and characters ----
  int GetLength() const { return static_cast<int>(m_s.size()); }
  BOOL IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  // 0 for an index outside the text.
  wchar_t GetAt(int i) const { return i >= 0 && i < GetLength() ? m_s[static_cast<size_t>(i)] : 0; }
  wchar_t operator[](int i) const { return GetAt(i); }
  // Does nothing for an index outside the text.
  void SetAt(int i, wchar_t ch) {
    if (i >= 0 && i < GetLength()) m_s[static_cast<size_t>(i)] = ch;
  }
  operator LPCWSTR() const { return m_s.c_str(); }  // NOLINT
  LPCWSTR GetString() const { return m_s.c_str(); }
  const std::wstring& str() const { return m_s; }

  // ---- joining and comparing ----
  CString& operator+=(const CString& s) {
    m_s += s.m_s;
    return *this;
  }
  CString& operator+=(LPCWSTR s) {
    if (s) m_s += s;
    return *this;
  }
  CString& operator+=(wchar_t ch) {
    m_s += ch;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString& a, LPCWSTR b) { return CString(a.m_s + (b ? b : L"")); }
  friend CString operator+(LPCWSTR a, const CString& b) { return CString((a ? a : L"") + b.m_s); }
  friend CString operator+(const CString& a, wchar_t b) { return CString(a.m_s + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.m_s == (b ? b : L""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.m_s != b.m_s; }
  friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.m_s < b.m_s; }
  int Compare(LPCWSTR s) const { return m_s.compare(s ? s : L""); }
  int CompareNoCase(LPCWSTR s) const { return _wcsicmp(m_s.c_str(), s ? s : L""); }

  // ---- parts (counts and starts are clamped to the text) ----
  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;
  // Index of the first match at or after start, -1 when none.
  int Find(wchar_t ch, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(wchar_t ch) const;
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim() { return TrimLeft().TrimRight(); }
  void MakeUpper();
  void MakeLower();
  int Replace(LPCWSTR from, LPCWSTR to);
  int Delete(int index, int count = 1);
  int Insert(int index, LPCWSTR s);

  // ---- formatting and resources ----
  void Format(LPCWSTR fmt, ...);
  void FormatV(LPCWSTR fmt, va_list args);
  void AppendFormat(LPCWSTR fmt, ...);
  // Entry id of the program's string table; FALSE (text unchanged) when none.
  BOOL LoadString(UINT id);

  // ---- direct buffer (the text is cut at its first NUL on release) ----
  LPWSTR GetBuffer(int minLength);
  LPWSTR GetBuffer() { return GetBuffer(GetLength()); }
  void ReleaseBuffer(int newLength = -1);

  // The text narrowed with the ANSI code page.
  std::string ToAnsi() const;

 private:
  std::wstring m_s;
};
