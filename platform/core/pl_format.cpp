// Platform-style wide formatting: %s and %c take wide text, %S, %hs and %hc
// narrow text (converted with the ANSI code page), %ls and %lc wide; %l is
// 32-bit as on the platform, %ll and %I64 64-bit. %n writes nothing.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "pl_core.h"
#include "pl_text.h"

namespace {

// The length is asked for first, then the text is converted into a string of that size. maxChars
// counts narrow bytes, not characters; negative means up to the terminator. With a limit, s needs
// no terminator. A failed conversion gives empty text.
std::wstring narrow_to_wide(const char* s, int maxChars) {
  size_t n = maxChars >= 0 ? strnlen(s, (size_t)maxChars) : strlen(s);
  if (n == 0) return std::wstring();
  int len = MultiByteToWideChar(CP_ACP, 0, s, (int)n, nullptr, 0);
  std::wstring w((size_t)(len > 0 ? len : 0), L'\0');
  if (len > 0) MultiByteToWideChar(CP_ACP, 0, s, (int)n, &w[0], len);
  return w;
}

// "%<flags><width>.<prec>" for the C library's formatter.
std::string spec_head(const char* flags, int width, int prec) {
  char buf[48];
  snprintf(buf, sizeof buf, "%%%s", flags);
  std::string f = buf;
  // A width or precision of -1 means none was given and is left out, while 0 is written: flags
  // "-", width 8, precision 0 give "%-8.0".
  if (width >= 0) f += std::to_string(width);
  if (prec >= 0) {
    f += '.';
    f += std::to_string(prec);
  }
  return f;
}

// Text longer than width is never cut. The size is compared as int, because against an unsigned
// size a width of -1 would become huge. fill is used on the left only.
void pad(std::wstring* out, const std::wstring& body, int width, bool left, wchar_t fill) {
  int fillCount = width > (int)body.size() ? width - (int)body.size() : 0;
  if (!left) out->append((size_t)fillCount, fill);
  *out += body;
  if (left) out->append((size_t)fillCount, L' ');
}

// v in decimal, right-aligned in width with fill ('0' goes after the sign).
void put_decimal(std::wstring* out, long long v, int width, wchar_t fill) {
  wchar_t digits[24];
  int n = 24;
  // Negated as unsigned, so the lowest 64-bit value, which has no positive counterpart, still gets
  // its right magnitude.
  unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
  do digits[--n] = (wchar_t)(L'0' + u % 10);
  while (u /= 10);
  // For v = -42, width 6: body is 3 and fillCount 3, giving "-00042" with a '0' fill and "   -42"
  // with a space.
  int body = 24 - n + (v < 0 ? 1 : 0);
  int fillCount = width > body ? width - body : 0;
  if (fill == L' ') out->append((size_t)fillCount, L' ');
  if (v < 0) *out += L'-';
  if (fill == L'0') out->append((size_t)fillCount, L'0');
  out->append(digits + n, (size_t)(24 - n));
}

}  // namespace

// Walks fmt once and takes each argument from ap as its conversion is reached. The type fetched
// must match what the caller passed, or every later argument is misread. ap is used up here: a
// caller needing it again must copy it first.
std::wstring pl_vformat(const wchar_t* fmt, va_list ap) {
  std::wstring out;
  if (!fmt) return out;
  out.reserve(wcslen(fmt) * 2);  // room for most lines at once
  const wchar_t* p = fmt;
  while (*p) {
    if (*p != L'%') {
      const wchar_t* run = p;  // text up to the next conversion, at once
      while (*p && *p != L'%') p++;
      out.append(run, (size_t)(p - run));
      continue;
    }
    // Kept so that an unknown or unfinished conversion can be copied out as it was written.
    const wchar_t* start = p++;
    if (*p == L'%') {
      out += L'%';
      p++;
      continue;
    }
    char flags[8];  // as given, at most 7 kept
    size_t nflags = 0;
    bool left = false;
    for (; *p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0'; p++) {
      left = left || *p == L'-';
      // At most six flags are stored, leaving index 6 for the '-' and index 7 for the terminator.
      // left is set even by a '-' that is no longer stored.
      if (nflags < sizeof flags - 2) flags[nflags++] = (char)*p;  // room for a '-' from '*'
    }
    flags[nflags] = 0;
    int width = -1, prec = -1;
    if (*p == L'*') {
      width = va_arg(ap, int);
      // As in C, a negative '*' width means left-aligned: -8 becomes width 8 with '-'.
      if (width < 0) {
        left = true;
        flags[nflags++] = '-';
        flags[nflags] = 0;
        width = -width;
      }
      p++;
    } else {
      while (*p >= L'0' && *p <= L'9') width = (width < 0 ? 0 : width) * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
      p++;
      // A '.' without digits is precision 0, so "%.s" prints nothing. A negative '*' precision
      // stays negative and counts as none below.
      prec = 0;
      if (*p == L'*') {
        prec = va_arg(ap, int);
        p++;
      } else {
        while (*p >= L'0' && *p <= L'9') prec = prec * 10 + (*p++ - L'0');
      }
    }
    // Bounds the fill that a format or argument can ask for. The precision cap also applies to
    // text.
    if (width > 4096) width = 4096;
    if (prec > 4096) prec = 4096;
    // Length: 0 default, 'h' short/narrow, 'l' long/wide, 'q' 64-bit, 'z' pointer-sized.
    char len = 0;
    if (*p == L'h') {
      len = 'h';
      p++;
      if (*p == L'h') p++;
    } else if (*p == L'l') {
      len = 'l';
      p++;
      if (*p == L'l') {
        len = 'q';
        p++;
      }
    } else if (*p == L'w') {
      len = 'l';
      p++;
    } else if (*p == L'L') {
      len = 'L';
      p++;
    } else if (*p == L'I') {
      // p[2] is read only after p[1] has matched, so a format ending in "%I" is not read past its
      // terminator.
      if (p[1] == L'6' && p[2] == L'4') {
        len = 'q';
        p += 3;
      } else if (p[1] == L'3' && p[2] == L'2') {
        len = 0;
        p += 3;
      } else {
        len = 'z';
        p++;
      }
    } else if (*p == L'z' || *p == L't' || *p == L'j') {
      len = *p == L'j' ? 'q' : 'z';
      p++;
    }
    wchar_t conv = *p;
    // The format ended inside a conversion: its text is copied as is, and the break leaves the
    // loop, as there is nothing more to read.
    if (!conv) {
      out.append(start);
      break;
    }
    p++;
    switch (conv) {
      case L's':
      case L'S': {
        // %s is wide unless 'h' is given; %S is narrow unless 'l' is given.
        bool narrow = (conv == L'S') ? len != 'l' : len == 'h';
        std::wstring body;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          body = s ? narrow_to_wide(s, prec) : std::wstring(L"(null)");
        } else {
          const wchar_t* s = va_arg(ap, const wchar_t*);
          if (s && width < 0) {  // most text: no copy on the way
            out.append(s, prec >= 0 ? wcsnlen(s, (size_t)prec) : wcslen(s));
            break;
          }
          // Precision limits how far s is read, so it may lack a terminator. "(null)" is not cut
          // by precision.
          body = s ? std::wstring(s, prec >= 0 ? wcsnlen(s, (size_t)prec) : wcslen(s)) : std::wstring(L"(null)");
        }
        pad(&out, body, width, left, L' ');
        break;
      }
      case L'c':
      case L'C': {
        bool narrow = (conv == L'C') ? len != 'l' : len == 'h';
        int v = va_arg(ap, int);
        std::wstring body;
        if (narrow) {
          char c = (char)v;
          // ASCII needs no code page. A zero character is added as a real one and counts in the
          // result's size.
          body = (unsigned char)c < 0x80 ? std::wstring(1, (wchar_t)c) : narrow_to_wide(&c, 1);
        } else {
          body.assign(1, (wchar_t)v);
        }
        pad(&out, body, width, left, L' ');
        break;
      }
      case L'd':
      case L'i':
      case L'u':
      case L'x':
      case L'X':
      case L'o':
      case L'p': {
        char buf[128];
        if (conv == L'p') {
          // Flags, width and precision are ignored for pointers: with 8-byte pointers, 0x1234
          // prints as 0000000000001234.
          snprintf(buf, sizeof buf, "%0*llX", (int)(sizeof(void*) * 2),
                   (unsigned long long)(uintptr_t)va_arg(ap, void*));
        } else {
          bool isSigned = conv == L'd' || conv == L'i';
          // A precision or any flag other than a single '0' changes the layout in ways put_decimal
          // does not handle, so those go through snprintf.
          if (conv != L'x' && conv != L'X' && conv != L'o' && len != 'q' && len != 'z' && prec < 0 &&
              (nflags == 0 || (nflags == 1 && flags[0] == '0'))) {
            // Plain decimals, zero-filled or not (most debug lines): no
            // format string built and parsed for each.
            int raw = va_arg(ap, int);
            // Narrowed first, then widened by signedness: an argument of 65535 prints as -1 with
            // %hd and 65535 with %hu, and -1 with %u prints as 4294967295.
            long long v = len == 'h' ? (isSigned ? (long long)(short)raw : (long long)(unsigned short)raw)
                                     : (isSigned ? (long long)raw : (long long)(unsigned int)raw);
            put_decimal(&out, v, width, nflags == 0 ? L' ' : L'0');
            break;
          }
          // Every integer is widened to 64 bits, so one "ll" spec serves all lengths: "%08lX"
          // becomes "%08llX". Going through unsigned int keeps a 32-bit -1 at FFFFFFFF rather than
          // sixteen digits.
          std::string f = spec_head(flags, width, prec);
          f += "ll";
          f += (char)conv;
          long long v;
          if (len == 'q') {
            v = va_arg(ap, long long);
          } else if (len == 'z') {
            v = isSigned ? (long long)va_arg(ap, intptr_t) : (long long)va_arg(ap, uintptr_t);
          } else {
            int raw = va_arg(ap, int);
            if (len == 'h')
              v = isSigned ? (long long)(short)raw : (long long)(unsigned short)raw;
            else
              v = isSigned ? (long long)raw : (long long)(unsigned int)raw;
          }
          snprintf(buf, sizeof buf, f.c_str(), v);
        }
        for (const char* c = buf; *c; c++) out += (wchar_t)*c;
        break;
      }
      case L'e':
      case L'E':
      case L'f':
      case L'F':
      case L'g':
      case L'G':
      case L'a':
      case L'A': {
        std::string f = spec_head(flags, width, prec);
        f += (char)conv;
        char buf[512];
        // A long double is passed differently from a double, so it must be fetched as its own type
        // before narrowing.
        double v = len == 'L' ? (double)va_arg(ap, long double) : va_arg(ap, double);
        snprintf(buf, sizeof buf, f.c_str(), v);
        for (const char* c = buf; *c; c++) out += (wchar_t)*c;
        break;
      }
      // The pointer is still taken, to keep the arguments after it in step.
      case L'n':
        (void)va_arg(ap, void*);
        break;
      // Copied with its '%', and no argument is taken for it.
      default:
        out.append(start, p);
        break;
    }
  }
  return out;
}

int wvsprintf(LPWSTR buf, LPCWSTR fmt, va_list args) {
  if (!buf) return 0;
  if (!fmt) {
    *buf = 0;
    return 0;
  }
  std::wstring s = pl_vformat(fmt, args);
  // No size is passed in, so buf must have room for the result, up to 1024 characters with the
  // terminator.
  if (s.size() > 1023) s.resize(1023);
  wmemcpy(buf, s.data(), s.size());
  buf[s.size()] = 0;
  return (int)s.size();
}

int wsprintf(LPWSTR buf, LPCWSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintf(buf, fmt, ap);
  va_end(ap);
  return n;
}

int _vsnwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, va_list args) {
  if (!fmt || (!buf && count > 0)) return -1;
  std::wstring s = pl_vformat(fmt, args);
  // With count 4, "abcde" stores "abcd" and returns -1, while "abcd" fits and returns 4; neither
  // gets a terminator. Only shorter text does.
  if (s.size() > count) {
    if (count) wmemcpy(buf, s.data(), count);
    return -1;
  }
  wmemcpy(buf, s.data(), s.size());
  if (s.size() < count) buf[s.size()] = 0;
  return (int)s.size();
}

int _snwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = _vsnwprintf(buf, count, fmt, ap);
  va_end(ap);
  return n;
}

namespace {
const size_t kStrsafeMax = 2147483647;

// Copies s into dst of count characters, always terminated.
HRESULT put_truncated(LPWSTR dst, size_t count, const wchar_t* s, size_t n) {
  // The terminator needs a place too: "abcd" into 4 gives "abc" and the error. count must be at
  // least 1, or count - 1 would wrap; the callers check this.
  bool fits = n < count;
  size_t k = fits ? n : count - 1;
  wmemmove(dst, s, k);
  dst[k] = 0;
  return fits ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
}  // namespace

HRESULT StringCchPrintf(LPWSTR buf, size_t count, LPCWSTR fmt, ...) {
  if (!buf || count == 0 || count > kStrsafeMax) return E_INVALIDARG;
  if (!fmt) {
    *buf = 0;
    return E_INVALIDARG;
  }
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = pl_vformat(fmt, ap);
  va_end(ap);
  return put_truncated(buf, count, s.data(), s.size());
}

HRESULT StringCchCopy(LPWSTR dst, size_t count, LPCWSTR src) {
  if (!dst || count == 0 || count > kStrsafeMax) return E_INVALIDARG;
  if (!src) src = L"";
  // Looking at no more than count characters is enough to tell that src does not fit.
  return put_truncated(dst, count, src, wcsnlen(src, count));
}

HRESULT StringCchCat(LPWSTR dst, size_t count, LPCWSTR src) {
  if (!dst || count == 0 || count > kStrsafeMax) return E_INVALIDARG;
  size_t have = wcsnlen(dst, count);
  if (have == count) return E_INVALIDARG;  // destination not terminated
  if (!src) src = L"";
  // have is below count here, so at least one place is left. With "ab" in 5 and src "xyz", 3
  // places remain and the result is "abxy" with the error.
  return put_truncated(dst + have, count - have, src, wcsnlen(src, count - have));
}

HRESULT StringCchLength(LPCWSTR s, size_t max, size_t* len) {
  if (!s || max > kStrsafeMax) {
    if (len) *len = 0;
    return E_INVALIDARG;
  }
  size_t n = wcsnlen(s, max);
  // max includes the terminator, so a length of 3 needs max 4. Reaching max, or a max of 0, means
  // no terminator was found.
  if (n == max) {
    if (len) *len = 0;
    return E_INVALIDARG;
  }
  if (len) *len = n;
  return S_OK;
}
