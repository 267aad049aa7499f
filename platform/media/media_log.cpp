// The media graph's log lines.
#include "media_log.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "pl_debug.h"
#include "pl_text.h"

namespace plm {

namespace {

// FFmpeg's own messages (one per damaged packet) would flood stderr; the
// graph logs one line of its own for what matters.
const bool g_quiet = (av_log_set_level(AV_LOG_QUIET), true);

}  // namespace

void media_log(const char* format, ...) {
  (void)g_quiet;
  char line[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line - 2, format, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line - 2 ? static_cast<size_t>(n) : sizeof line - 3;
  line[len] = '\n';
  line[len + 1] = 0;
  // The line is UTF-8 (file names may be Korean): written as wide text,
  // since narrow debug output is read in the ANSI code page.
  wchar_t wide[sizeof line];
  int n2 = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, static_cast<int>(sizeof line));
  if (n2 > 0) OutputDebugString(wide);
}

}  // namespace plm

namespace plm {

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace plm
