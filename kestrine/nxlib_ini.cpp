/*
 * Looks up and edits settings in INI text held in memory. One scan walks the text from the start
 * and reports positions; both the lookup and the update work from that result, so they agree on
 * which line holds a key. The update needs the section's end only when the key is absent. Number
 * parsing stands apart and takes a value already cut out of the text.
 */
#include "nxlib_ini.h"

#include <climits>

namespace {

// One walk over the text. It finds the section's header, the key's line
// within the section, and where the section ends.
struct IniScan {
  bool sectionFound = false;
  size_t sectionEnd = std::wstring::npos;  // start of the next header line, npos = end of text
  bool keyFound = false;
  size_t valueStart = 0;
  size_t valueEnd = 0;  // position of the '\n' (or '\r\n'), npos when the line does not end
  bool tooLong = false;
};

size_t LineEnd(const std::wstring& t, size_t pos) {
  size_t nl = t.find(L'\n', pos);
  return nl;
}

size_t NextLine(const std::wstring& t, size_t pos) {
  size_t nl = t.find(L'\n', pos);
  return nl == std::wstring::npos ? t.size() : nl + 1;
}

IniScan Scan(const std::wstring& t, const std::wstring& section, const std::wstring& key) {
  IniScan s;
  size_t i = 0;
  const size_t n = t.size();
  // Outside the wanted section: skip to the next header.
  while (i < n && !s.sectionFound) {
    wchar_t c = t[i];
    if (c == L';') {
      i = NextLine(t, i);
    } else if (c == L'[') {
      size_t close = i + 1;
      while (close < n && t[close] != L']' && t[close] != L'\n') close++;
      bool closed = close < n && t[close] == L']';
      if (close - (i + 1) >= NX_INI_CAPACITY) {
        s.tooLong = true;
        return s;
      }
      // A header line that ends before its ']' does not match, even when the name is right.
      if (closed && t.compare(i + 1, close - (i + 1), section) == 0) s.sectionFound = true;
      i = NextLine(t, i);
    } else {
      i++;
    }
  }
  if (!s.sectionFound) return s;
  // Inside the section: one line at a time.
  while (i < n) {
    size_t lineStart = i;
    wchar_t c = t[i];
    if (c == L'[') {
      s.sectionEnd = lineStart;
      return s;
    }
    size_t end = LineEnd(t, i);
    // The first matching line wins: once keyFound is set, later duplicates are passed over.
    if (c != L';' && !s.keyFound) {
      size_t stop = end == std::wstring::npos ? n : end;
      // This search can run on into later lines, so eq < stop accepts only an '=' on the current
      // one.
      size_t eq = t.find(L'=', i);
      if (eq != std::wstring::npos && eq < stop) {
        if (eq - i >= NX_INI_CAPACITY) {
          s.tooLong = true;
        } else if (t.compare(i, eq - i, key) == 0) {
          s.keyFound = true;
          // In "[main]\nrf_region=3\n" the '=' is at 16, so valueStart is 17 and valueEnd 18.
          s.valueStart = eq + 1;
          s.valueEnd = end;
        }
      }
    }
    // Without this break, npos + 1 would wrap to 0 and restart the walk at the top.
    if (end == std::wstring::npos) break;
    i = end + 1;
  }
  return s;
}

}  // namespace

bool ini_GetValue(const std::wstring& text, const std::wstring& section, const std::wstring& key, std::wstring* value) {
  if (section.size() >= NX_INI_CAPACITY || key.size() >= NX_INI_CAPACITY) return false;
  IniScan s = Scan(text, section, key);
  if (!s.keyFound || s.valueEnd == std::wstring::npos) return false;
  size_t end = s.valueEnd;
  if (end > s.valueStart && text[end - 1] == L'\r') end--;
  if (end - s.valueStart >= NX_INI_CAPACITY) return false;
  if (value) value->assign(text, s.valueStart, end - s.valueStart);
  return true;
}

void ini_SetValue(std::wstring* text, const std::wstring& section, const std::wstring& key, const std::wstring& value) {
  std::wstring& t = *text;
  IniScan s = Scan(t, section, key);
  if (s.keyFound) {
    size_t end = s.valueEnd;
    if (end == std::wstring::npos) {
      // An unterminated last line gains its '\n' here, because ini_GetValue refuses a value
      // without one.
      t.replace(s.valueStart, t.size() - s.valueStart, value + L"\n");
    } else {
      // Keeping the '\r' out of the replaced range preserves a CRLF ending.
      if (end > s.valueStart && t[end - 1] == L'\r') end--;
      t.replace(s.valueStart, end - s.valueStart, value);
    }
    return;
  }
  std::wstring line = key + L"=" + value + L"\n";
  if (s.sectionFound) {
    if (s.sectionEnd != std::wstring::npos) {
      t.insert(s.sectionEnd, line);
    } else {
      // Otherwise the new key would run on from the last line's text.
      if (!t.empty() && t.back() != L'\n') t += L'\n';
      t += line;
    }
    return;
  }
  if (!t.empty() && t.back() != L'\n') t += L'\n';
  t += L"[" + section + L"]\n" + line;
}

int ini_LeadingInt(const std::wstring& value) {
  size_t i = 0;
  bool neg = false;
  if (i < value.size() && (value[i] == L'-' || value[i] == L'+')) {
    neg = value[i] == L'-';
    i++;
  }
  long long v = 0;
  for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; i++) {
    v = v * 10 + (value[i] - L'0');
    // The cap is one above INT_MAX so that "-2147483648" still negates to INT_MIN.
    if (v > INT_MAX) v = (long long)INT_MAX + 1;  // saturate; clamped below
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return (int)v;
}
