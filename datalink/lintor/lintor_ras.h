// The state of the device's data call as Lintor reads it from dial-up
// networking: the call of the data entry that the Agent dials.
#pragma once

#include <windows.h>
#include <shared/window_names.h>

#define LINTOR_DATA_ENTRY names::kDataEntry

// The connection state (a RASCONNSTATE value) of the first dial-up call whose
// entry name begins with the data entry's first letter: 0x2000 connected,
// small numbers the early dialing steps. 0x2001 (disconnected) when there is
// no such call or the state cannot be read (the error is logged).
DWORD lintor_ras_state();
