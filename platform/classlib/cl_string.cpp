// CString: parts, search, formatting and code-page conversion.
#include "cl_string.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

// Implements a string value over a std::wstring, with int positions and lengths. Parts clamp their
// arguments to the text, and searches answer -1 when nothing is found. Narrow text passes through
// the ANSI code page, by widen() on the way in and ToAnsi() on the way out. Format() and
// AppendFormat() both rest on FormatV(). Writing through GetBuffer() needs a ReleaseBuffer()
// afterwards to set the real length.
std::wstring widen(const char* s) {
  if (!s || !*s) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, &out[0], n);
  // The length -1 makes n count the terminator, which must not become part of the text.
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

int clamp_to(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

CString::CString(const char* s) : m_s(widen(s)) {}

CString& CString::operator=(const char* s) {
  m_s = widen(s);
  return *this;
}

CString CString::Left(int n) const { return CString(m_s.substr(0, static_cast<size_t>(clamp_to(n, 0, GetLength())))); }

CString CString::Right(int n) const {
  n = clamp_to(n, 0, GetLength());
  return CString(m_s.substr(static_cast<size_t>(GetLength() - n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int n) const {
  // first is clamped before n, so the rest of the text is never negative. On 11 characters Mid(9,
  // 10) takes 2, and Mid(20) becomes first 11 with nothing left.
  first = clamp_to(first, 0, GetLength());
  n = clamp_to(n, 0, GetLength() - first);
  return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(n)));
}

int CString::Find(wchar_t ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t p = m_s.find(ch, static_cast<size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::Find(LPCWSTR sub, int start) const {
  // Unlike the search for a character, start may equal the length: an empty sub is found there.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t p = m_s.find(sub, static_cast<size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(wchar_t ch) const {
  size_t p = m_s.rfind(ch);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && std::iswspace(static_cast<wint_t>(m_s[i]))) ++i;
  m_s.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!m_s.empty() && std::iswspace(static_cast<wint_t>(m_s.back()))) m_s.pop_back();
  return *this;
}

void CString::MakeUpper() {
  for (auto& c : m_s) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

void CString::MakeLower() {
  for (auto& c : m_s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

int CString::Replace(LPCWSTR from, LPCWSTR to) {
  // An empty from matches at any position, so the loop below would not end.
  if (!from || !*from) return 0;
  std::wstring f(from), t(to ? to : L"");
  int count = 0;
  // The search goes on behind the inserted text, so a replacement is not replaced again: "a" to
  // "aa" turns "aba" into "aabaa" with a count of 2.
  for (size_t p = m_s.find(f); p != std::wstring::npos; p = m_s.find(f, p + t.size())) {
    m_s.replace(p, f.size(), t);
    ++count;
  }
  return count;
}

int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0)
    m_s.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
  return GetLength();
}

int CString::Insert(int index, LPCWSTR s) {
  if (s) m_s.insert(static_cast<size_t>(clamp_to(index, 0, GetLength())), s);
  return GetLength();
}

void CString::FormatV(LPCWSTR fmt, va_list args) {
  if (!fmt) {
    m_s.clear();
    return;
  }
  // Grows the buffer until the whole text fits.
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list copy;
    // Each try consumes its argument list, so it works on a copy.
    va_copy(copy, args);
    int n = _vsnwprintf(buf.data(), buf.size(), fmt, copy);
    va_end(copy);
    // A negative n or too little room means another try: 3001 characters fail at 256 and 1024 and
    // fit at 4096.
    if (n >= 0 && static_cast<size_t>(n) < buf.size() - 1) {
      m_s.assign(buf.data(), static_cast<size_t>(n));
      return;
    }
    if (buf.size() >= (1u << 20)) {
      m_s.assign(buf.data());
      return;
    }
    buf.resize(buf.size() * 4);
  }
}

void CString::Format(LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CString::AppendFormat(LPCWSTR fmt, ...) {
  // Formatted apart, because FormatV() replaces the whole text of its object.
  CString more;
  va_list args;
  va_start(args, fmt);
  more.FormatV(fmt, args);
  va_end(args);
  m_s += more.m_s;
}

BOOL CString::LoadString(UINT id) {
  wchar_t buf[1024];
  int n = ::LoadString(nullptr, id, buf, 1024);
  // A failed load leaves the present text as it was.
  if (n <= 0) return FALSE;
  m_s.assign(buf, static_cast<size_t>(n));
  return TRUE;
}

LPWSTR CString::GetBuffer(int minLength) {
  // Only ever grows the text. Until ReleaseBuffer() the length includes the padding zeros.
  if (minLength > GetLength()) m_s.resize(static_cast<size_t>(minLength), L'\0');
  return &m_s[0];
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means up to the first zero; any other length can only shorten the text.
  if (newLength < 0) {
    size_t end = m_s.find(L'\0');
    if (end != std::wstring::npos) m_s.resize(end);
  } else {
    m_s.resize(static_cast<size_t>(std::min(newLength, GetLength())));
  }
}

std::string CString::ToAnsi() const {
  if (m_s.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, m_s.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, m_s.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}
