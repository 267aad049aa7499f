// Code page conversions through iconv. CP_ACP is code page 949 ("CP949",
// the unified Hangul code: bytes 8C 63 are U+B620). Input that does not
// convert gives U+FFFD (to wide) or the default character (to narrow).
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "pl_core.h"
#include "pl_platform.h"
#include "pl_text.h"

namespace {

const UINT kAnsiCodePage = 949;

// iconv's name of a code page, "" when unsupported.
std::string cp_name(UINT cp) {
  if (cp == CP_ACP || cp == CP_OEMCP) cp = kAnsiCodePage;
  if (cp == CP_UTF8) return "UTF-8";
  if (cp == 949 || cp == 936 || cp == 950 || cp == 932 || (cp >= 1250 && cp <= 1258) || cp == 437)
    return "CP" + std::to_string(cp);
  if (cp == 20127) return "ASCII";
  if (cp == 28591) return "ISO-8859-1";
  return "";
}

// Runs iconv over all of in; calls onBad(out) when a unit does not convert
// and skips badUnit bytes. Returns false when iconv cannot be opened.
template <class OnBad>
bool run_iconv(const char* to, const char* from, const char* in, size_t inLen, size_t badUnit, std::string* out,
               OnBad onBad) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  char buf[1024];
  char* ip = const_cast<char*>(in);
  size_t left = inLen;
  while (left > 0) {
    char* op = buf;
    size_t room = sizeof buf;
    size_t rc = iconv(cd, &ip, &left, &op, &room);
    out->append(buf, (size_t)(op - buf));
    if (rc == (size_t)-1) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (incomplete sequence at the end).
      onBad(out);
      size_t skip = errno == EINVAL ? left : (badUnit < left ? badUnit : left);
      ip += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* op = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &op, &room);
  out->append(buf, (size_t)(op - buf));
  iconv_close(cd);
  return true;
}

}  // namespace

UINT GetACP(void) { return kAnsiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  std::string name = cp_name(codePage);
  if (name.empty()) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  size_t len = srcLen == -1 ? strlen(src) + 1 : (size_t)srcLen;
  bool bad = false;
  std::string wide;
  if (!run_iconv("UTF-32LE", name.c_str(), src, len, 1, &wide, [&](std::string* out) {
        bad = true;
        const char rep[4] = {(char)0xFD, (char)0xFF, 0, 0};
        out->append(rep, 4);
      })) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  if (bad && (flags & MB_ERR_INVALID_CHARS)) return pl_fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  size_t n = wide.size() / 4;
  if (dstLen == 0) return (int)n;
  if (n > (size_t)dstLen) return pl_fail(ERROR_INSUFFICIENT_BUFFER, 0);
  for (size_t i = 0; i < n; i++) {
    uint32_t c;
    memcpy(&c, wide.data() + i * 4, 4);
    dst[i] = (wchar_t)c;
  }
  return (int)n;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        LPBOOL usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  std::string name = cp_name(codePage);
  if (name.empty()) return pl_fail(ERROR_INVALID_PARAMETER, 0);
  size_t len = srcLen == -1 ? wcslen(src) + 1 : (size_t)srcLen;
  // wchar_t is 32-bit here: pass its bytes as UTF-32LE.
  std::string in;
  in.resize(len * 4);
  for (size_t i = 0; i < len; i++) {
    uint32_t c = (uint32_t)src[i];
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    memcpy(&in[i * 4], &c, 4);
  }
  const char def = defaultChar && *defaultChar ? *defaultChar : '?';
  std::string out;
  if (!run_iconv(name.c_str(), "UTF-32LE", in.data(), in.size(), 4, &out, [&](std::string* o) {
        if (usedDefault) *usedDefault = TRUE;
        *o += def;
      })) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  if (dstLen == 0) return (int)out.size();
  if (out.size() > (size_t)dstLen) return pl_fail(ERROR_INSUFFICIENT_BUFFER, 0);
  memcpy(dst, out.data(), out.size());
  return (int)out.size();
}
