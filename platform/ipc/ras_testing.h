// Test set-up for dial-up calls, shared by the platform's tests and the
// programs' tests: a phone-book entry as the Agent makes the data entry, and
// a window that takes a dial's notifications.
#pragma once

#include <cwchar>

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

}  // namespace rastest
