// The HOME button of the navigation stand-ins: a tap on it sends what the
// navigation programs send for their own home button, so the terminal's
// screen gets home as on the device.
#pragma once

#include <windows.h>

#include <string>

// Adds the button to the main window of a navigation stand-in (by its
// program file name, lower case); nothing for other programs. True when added.
bool home_button_add(HWND main, const std::wstring& exeLower);
