// The Gimblet program's command line and settings.
#pragma once

#include <windows.h>

// "-h <window>": the window that gets the result. Tokens are split at blanks;
// "-h" (exact) switches handle mode on and every later token is read as a
// signed decimal number (its leading digits; none give 0), so the last one
// wins. 0: no target.
LONG_PTR ParseGimbletArgs(const wchar_t* cmdLine);

#define GIMBLET_SETTINGS_KEY L"SOFTWARE\\Korvex\\Gimblet"
#define GIMBLET_SERVER_VALUE L"Server"  // dotted IPv4 text
#define GIMBLET_PORT_VALUE L"Port"      // DWORD
#define GIMBLET_SERVER_DEFAULT L"8.8.8.8"
#define GIMBLET_PORT_DEFAULT 53

// The reachability server: address (4 bytes, network order) and port from
// the settings, each falling back to its default when missing or malformed.
void GimbletReadServer(BYTE addr[4], int* port);
