// The media graph's log lines.
#include "media_log.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "pl_debug.h"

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
  OutputDebugStringA(line);
}

}  // namespace plm
