// Private message numbers of the window layer: records that the server and
// the window layer hand to a window's thread, turned into the real input
// messages there (where capture and focus are known).
#pragma once

#include "pl_user.h"

#define WM_PL_TOUCH 0x7FF0   // wParam kind (0 down, 1 move, 2 up), lParam screen x, y
#define WM_PL_KEY 0x7FF1     // wParam virtual key, lParam 1 down / 0 up
#define WM_PL_ANSWER 0x7FF2  // message box answer: wParam button id
#define WM_PL_FIRST 0x7FF0
#define WM_PL_LAST 0x7FFF

// Class name of the message box window.
#define PL_MSGBOX_CLASS L"PL_MSGBOX"
#define WM_PL_ACTIVATE 0x7FF3    // wParam 1 the program's window became foreground, 0 it lost it
#define WM_PL_SHOWWINDOW 0x7FF4  // ShowWindow from another program: wParam the show command
#define WM_PL_SETPOS 0x7FF5      // SetWindowPos from another program (see wl_window.cpp)
#define WM_PL_CHAR 0x7FF6        // a typed character: wParam one UTF-16 unit
