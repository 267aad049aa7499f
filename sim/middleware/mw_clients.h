// The registered client windows of every program of the device, and the
// delivery of broadcasts to them.
#pragma once

#include <vector>

#include "mw_state.h"
#include "windows.h"

namespace mw {

// The client of the calling program with this handle, or nullptr with
// ERROR_INVALID_HANDLE (never registered, dropped, another program's).
// Lock held.
Client* own_client(State& s, int handle);
// Drops clients whose program ended or whose window is gone. Lock held.
void purge_clients(State& s);

struct Target {
  HWND hwnd;
  int handle;
};
// The live clients' windows in registration order (gpsOnly: those that asked
// for positions).
std::vector<Target> targets(bool gpsOnly = false);

// Posts msg to every client window, in registration order.
void broadcast(UINT msg, WPARAM wParam, LPARAM lParam);
// Posts a "WM_KORVEX_BROADCAST" code, or a "WM_KORVEX_RASCONNECT" state.
void broadcast_code(UINT code, LPARAM detail);
void broadcast_data_state(int state);
// Sends a WM_COPYDATA record to one window (a hung window is given up after
// a second). False when it could not be delivered.
bool send_copy(HWND to, ULONG_PTR kind, const void* data, DWORD size);

}  // namespace mw
