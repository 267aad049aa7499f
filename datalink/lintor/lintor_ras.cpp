/*
 * Takes one snapshot of the dial-up connections into a fixed array and reports the status of the
 * first matching one; a failing RAS call is logged and counts as disconnected.
 */
#include "lintor_ras.h"

#include <pl_ras.h>

namespace {
constexpr DWORD kMaxConns = 4;
}

DWORD lintor_ras_state() {
  RASCONN conns[kMaxConns] = {};
  // RAS reads the structure size from the first element, so it must be set before the call.
  conns[0].dwSize = sizeof(RASCONN);
  DWORD size = sizeof conns;
  DWORD count = 0;
  wchar_t line[64];
  DWORD r = RasEnumConnections(conns, &size, &count);
  if (r != 0) {
    wsprintf(line, L"[E] RasEnumConnections(%d)\r\n", static_cast<int>(r));
    OutputDebugString(line);
    return RASCS_Disconnected;
  }
  // The first call whose entry begins with the data entry's letter (low
  // byte only) decides.
  const BYTE letter = static_cast<BYTE>(LINTOR_DATA_ENTRY[0]);
  // The second bound keeps i inside conns whatever count says.
  for (DWORD i = 0; i < count && i < kMaxConns; ++i) {
    if (static_cast<BYTE>(conns[i].szEntryName[0]) != letter) continue;
    RASCONNSTATUS status = {};
    status.dwSize = sizeof status;
    r = RasGetConnectStatus(conns[i].hrasconn, &status);
    if (r != 0) {
      wsprintf(line, L"[E] RasGetConnectStatus(%d)\r\n", static_cast<int>(r));
      OutputDebugString(line);
      return RASCS_Disconnected;
    }
    return status.rasconnstate;
  }
  return RASCS_Disconnected;
}
