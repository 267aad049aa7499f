// Wide-string helpers of the platform's C runtime.
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "pl_core.h"
#include "pl_text.h"

namespace {
// Returned when either string is null, even when both are, so two null strings don't compare
// equal.
const int kCmpError = 0x7fffffff;

// Folds only A to Z; any other letter keeps its case and compares by its code.
template <class C>
C lower(C c) {
  return (c >= 'A' && c <= 'Z') ? (C)(c - 'A' + 'a') : c;
}

template <class C>
int icmp(const C* a, const C* b, size_t n) {
  if (!a || !b) return kCmpError;
  for (size_t i = 0; i < n; i++) {
    C x = lower(a[i]), y = lower(b[i]);
    // Unsigned values make narrow bytes from 0x80 up sort after ASCII, even where char is signed.
    if (x != y) return (int)(std::make_unsigned_t<C>)x - (int)(std::make_unsigned_t<C>)y;
    if (!x) return 0;
  }
  return 0;
}

template <class C>
C* itox(long long v, bool isSigned, C* buf, int radix) {
  if (!buf) return buf;
  if (radix < 2 || radix > 36) {
    buf[0] = 0;
    return buf;
  }
  char tmp[72];
  int n = 0;
  bool neg = isSigned && radix == 10 && v < 0;
  // A negative decimal is negated as unsigned, so the lowest value doesn't overflow. In other
  // radixes the low 32 bits are written without a sign: -1 in radix 16 gives "ffffffff".
  unsigned long long u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)(unsigned int)v;
  if (isSigned && radix == 10 && !neg) u = (unsigned long long)v;
  // Digits come out lowest first and are reversed below; the body runs once even for zero, giving
  // "0".
  do {
    int d = (int)(u % (unsigned)radix);
    tmp[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    u /= (unsigned)radix;
  } while (u);
  int k = 0;
  if (neg) buf[k++] = '-';
  while (n) buf[k++] = (C)tmp[--n];
  buf[k] = 0;
  return buf;
}
}  // namespace

int _wcsicmp(const wchar_t* a, const wchar_t* b) { return icmp(a, b, (size_t)-1); }
int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n) { return icmp(a, b, n); }
int _stricmp(const char* a, const char* b) { return icmp(a, b, (size_t)-1); }
int _strnicmp(const char* a, const char* b, size_t n) { return icmp(a, b, n); }

// Converts in place by the C locale's rules, unlike the ASCII-only folding of the comparisons.
wchar_t* _wcsupr(wchar_t* s) {
  for (wchar_t* p = s; p && *p; p++) *p = (wchar_t)towupper((wint_t)*p);
  return s;
}

wchar_t* _wcslwr(wchar_t* s) {
  for (wchar_t* p = s; p && *p; p++) *p = (wchar_t)towlower((wint_t)*p);
  return s;
}

int _wtoi(const wchar_t* s) { return (int)_wtol(s); }

long _wtol(const wchar_t* s) {
  if (!s) return 0;
  long long v = wcstoll(s, nullptr, 10);
  // Values beyond 32 bits stick at the nearest limit: "3000000000" gives 2147483647.
  if (v > 0x7fffffffLL) v = 0x7fffffffLL;
  if (v < -0x80000000LL) v = -0x80000000LL;
  return (long)v;
}

wchar_t* _itow(int v, wchar_t* buf, int radix) { return itox(v, true, buf, radix); }
char* _itoa(int v, char* buf, int radix) { return itox(v, true, buf, radix); }

// The copy comes from malloc, so the caller releases it with free.
wchar_t* _wcsdup(const wchar_t* s) {
  if (!s) return nullptr;
  size_t n = wcslen(s) + 1;
  auto* d = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
  if (d) wmemcpy(d, s, n);
  return d;
}
