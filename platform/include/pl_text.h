// Text: the ANSI code page (949) and the wide-string helpers of the C
// runtime that the system's code uses, with the platform's formatting rules
// (in wsprintf, %s and %c take wide text; %S, %hs and %hc narrow).
#pragma once

#include <cstdarg>

#include "pl_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// CP_ACP is code page 949 (Korean). Invalid input converts with a
// replacement character; -1 as the length means "up to and with the NUL".
PLAPI int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
PLAPI int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                              LPCSTR defaultChar, LPBOOL usedDefault);
PLAPI UINT GetACP(void);

// Platform-style formatting; output always terminated. wsprintf assumes a
// buffer of 1024 characters, as on the platform.
PLAPI int wsprintf(LPWSTR buf, LPCWSTR fmt, ...);
PLAPI int wvsprintf(LPWSTR buf, LPCWSTR fmt, va_list args);
PLAPI int _snwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, ...);
PLAPI int _vsnwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, va_list args);
// Counted, always terminated; returns S_OK or an HRESULT failure (truncation).
PLAPI HRESULT StringCchPrintf(LPWSTR buf, size_t count, LPCWSTR fmt, ...);
PLAPI HRESULT StringCchCopy(LPWSTR dst, size_t count, LPCWSTR src);
PLAPI HRESULT StringCchCat(LPWSTR dst, size_t count, LPCWSTR src);
PLAPI HRESULT StringCchLength(LPCWSTR s, size_t max, size_t* len);
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)

PLAPI int _wcsicmp(const wchar_t* a, const wchar_t* b);
PLAPI int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t n);
PLAPI int _stricmp(const char* a, const char* b);
PLAPI int _strnicmp(const char* a, const char* b, size_t n);
PLAPI wchar_t* _wcsupr(wchar_t* s);
PLAPI wchar_t* _wcslwr(wchar_t* s);
PLAPI int _wtoi(const wchar_t* s);
PLAPI long _wtol(const wchar_t* s);
PLAPI wchar_t* _itow(int v, wchar_t* buf, int radix);
PLAPI char* _itoa(int v, char* buf, int radix);
PLAPI wchar_t* _wcsdup(const wchar_t* s);
#define wcsicmp _wcsicmp
#define wcsnicmp _wcsnicmp
#define stricmp _stricmp
#define strnicmp _strnicmp
