// The HOME button of the navigation and call program stand-ins: a tap on it
// sends what those programs send for their own way home, so the terminal's
// screen gets home as on the device. The close box of the platform tools'
// stand-ins (task tool, registry editor): a tap closes the program, as the
// close box of the tool's title bar does.
#pragma once

#include <windows.h>

#include <string>

// Adds the button to the main window of a navigation or call stand-in (by its
// program file name, lower case); nothing for other programs. True when added.
bool home_button_add(HWND main, const std::wstring& exeLower);

// Adds the close box (top right, "X") to the main window of a platform
// tool's stand-in; nothing for other programs. True when added.
bool close_box_add(HWND main, const std::wstring& exeLower);
