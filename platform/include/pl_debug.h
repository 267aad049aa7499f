// Debug output: appended to the program's log under the device root
// ("run/log/<program>.log"), and to standard error when TERMINAL_DEBUG_STDERR
// or else the device setting "debug_stderr=1" of config/platform.ini asks.
// Lines keep the caller's own format.
#pragma once

#include "pl_types.h"

PLAPI void OutputDebugString(LPCWSTR text);
PLAPI void OutputDebugStringA(LPCSTR text);
// Wide printf-style debug print with the platform's %s rule (wide text).
PLAPI void NKDbgPrintfW(LPCWSTR fmt, ...);
#define RETAILMSG(cond, args)    \
  do {                           \
    if (cond) NKDbgPrintfW args; \
  } while (0)
#define DEBUGMSG(cond, args) RETAILMSG(cond, args)
