/*
 * Formats each message into a fixed buffer, adds the line end and passes it to the debugger
 * output.
 */
#include "agent_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

void AgentLog(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf - 2, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the uncut length; 509 characters, "\r\n" and the NUL fill the 512 bytes
  // exactly.
  if (n > static_cast<int>(sizeof buf) - 3) n = sizeof buf - 3;
  buf[n] = '\r';
  buf[n + 1] = '\n';
  buf[n + 2] = 0;
  OutputDebugStringA(buf);
}
