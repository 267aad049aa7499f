// Stand-in behaviour beside the window table of standin.cpp: the windows of
// the system's own programs while a stand-in runs in their place, the call
// program's status reports to the Launcher and the call events it shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct StandInWindowSpec {
  const wchar_t* cls;
  const wchar_t* title;
  bool visible;
  RECT rect;  // screen place
};

// The windows of the system program whose executable is file (lower case,
// "lintor.exe"), with the classes and titles the real program gives them,
// so that programs looking for it find the stand-in; null for other files.
const std::vector<StandInWindowSpec>* SystemProgramWindows(const std::wstring& file);

// The call program's status record to the Launcher: a thread that follows the
// modem simulator's signal and, whenever RSSI or Ec/Io change (or the
// Launcher's window appears), sends the window titled "Launcher" WM_COPYDATA
// 9991 with the two values as 32-bit floats (dBm, dB). A modem that is off or
// out of reach reads as no signal (-128 dBm, -31 dB).
void StartCallStatusReports();

// The call program's stand-in as a client of the MiddleWare (window main):
// CallEventsTake follows a message of its window (the broadcasts of a ring,
// a connected or ended call and a short message; the caller's number in
// WM_COPYDATA 0x505) and returns true when the event to show changed;
// CallEventsText is that event ("incoming call from 01012345678" ...; ""
// before the first). The stand-in logs each change as "shows: <event>".
void CallEventsStart(HWND main);
bool CallEventsTake(UINT msg, WPARAM wp, LPARAM lp);
const std::wstring& CallEventsText();
