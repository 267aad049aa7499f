// The one window of a data-link program (Lintor, Gimblet): hidden, disabled,
// its class and title read from the program's string table.
#pragma once

#include <windows.h>

// Installs the string table (string 1 the title, string 2 the class, at most
// 100 characters each), registers the class (CS_HREDRAW | CS_VREDRAW, white
// background, no cursor, no menu) with `proc` and creates the window
// (WS_DISABLED, default position and size, no parent). WM_CREATE runs inside.
// Returns the window, or nullptr when the class or the window cannot be made.
HWND CreateProgramWindow(HINSTANCE instance, const PlStringEntry strings[2], WNDPROC proc);
