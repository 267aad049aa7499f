/*
 * Formats each trace line in a 1024-byte stack buffer, so a sink must copy a line it wants to
 * keep.
 */
#include "nxlib_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

static std::atomic<NxTraceSink> g_sink{nullptr};

void nxlib_SetTraceSink(NxTraceSink sink) { g_sink.store(sink); }

void nxlib_Trace(const char* fmt, ...) {
  // Loaded once, so the pointer tested is the one called.
  NxTraceSink sink = g_sink.load();
  if (!sink) return;
  char line[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  sink(line);
}
