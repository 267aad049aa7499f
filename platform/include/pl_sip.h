// The software input panel: an on-screen keyboard of the platform. Shown,
// it is a topmost window at the bottom of the screen that never takes the
// focus; a tap on a key types that character into the focused window of
// the program that showed it, as WM_CHAR (back-space 0x08, enter '\r').
#pragma once

#include "pl_types.h"

#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001

// Shows (SIPF_ON) or hides (SIPF_OFF) the panel. The panel is made on the
// first show, in the calling thread, whose message loop then serves it.
// FALSE for other flags.
PLAPI BOOL SipShowIM(DWORD flags);

// The panel's window (NULL before the first show), for tests and the
// control tool.
PLAPI HWND pl_sip_window(void);
// The screen point at the centre of the key that types ch (either shift
// state; 0x08 back-space, '\r' enter, 1 the shift key). FALSE when the
// panel does not exist or has no such key.
PLAPI BOOL pl_sip_key_point(wchar_t ch, POINT* screen);
