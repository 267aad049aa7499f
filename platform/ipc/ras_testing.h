// Test set-up for dial-up calls, shared by the platform's tests and the
// programs' tests: a phone-book entry as the Agent makes the data entry, a
// window that takes a dial's notifications, and the notifications a dial
// brings.
#pragma once

#include <cwchar>
#include <utility>
#include <vector>

#include "pl_ras.h"
#include "windows.h"

namespace rastest {

// Writes the entry `name`: a modem device of that name, number "1501", the
// given entry options. 0 on success, else the failing call's error.
inline DWORD MakeEntry(const wchar_t* name, DWORD options = 0) {
  RASENTRY e{};
  e.dwSize = sizeof e;
  DWORD size = sizeof e;
  if (DWORD r = RasGetEntryProperties(nullptr, L"", &e, &size, nullptr, nullptr)) return r;
  wcscpy(e.szDeviceType, RASDT_Modem);
  wcscpy(e.szDeviceName, name);
  wcscpy(e.szLocalPhoneNumber, L"1501");
  e.dwfOptions = options;
  return RasSetEntryProperties(nullptr, name, &e, sizeof e, nullptr, 0);
}

// A plain window of the calling thread for RAS_NOTIFIER_HWND (its class is
// registered on first use); nullptr when it cannot be made.
inline HWND MakeNotifier() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"RASTESTNOTIFIER";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return CreateWindow(L"RASTESTNOTIFIER", L"notifier", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A dial's notification as the notifier window gets it: state, error.
using Event = std::pair<unsigned, unsigned>;

// The notifications of a dial up to the modem's answer, and those of a
// connection being made after it.
inline const std::vector<Event> kDialling = {{RASCS_OpenPort, 0}, {RASCS_PortOpened, 0}, {RASCS_ConnectDevice, 0}};
inline const std::vector<Event> kConnecting = {{RASCS_DeviceConnected, 0},
                                               {RASCS_AllDevicesConnected, 0},
                                               {RASCS_Authenticate, 0},
                                               {RASCS_Authenticated, 0},
                                               {RASCS_Connected, 0}};

// a followed by b.
inline std::vector<Event> join(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace rastest
