// The Launcher's main window: start-up (InitInstance and WM_CREATE), the
// window procedure that routes every message to the controller, the screen
// manager, the settings and the navigation-data cache, its timers, the
// hidden tap sequences, and the shutdown order.
#pragma once

#include <windows.h>

#include "volume_out.h"

// The device volume the settings object drives (not owned); set by the
// program before InitInstance and given to every settings object made.
void SetLauncherVolumeOut(IVolumeOut* out);

// Program start: single instance, window class, registered messages,
// object-store check, navigation-data caching, registry, main window.
BOOL InitInstance(HINSTANCE instance, int show);
ATOM RegisterLauncherClass(HINSTANCE instance, const wchar_t* className);
// Creates and shows the main window (WM_CREATE runs inside); null on failure.
HWND CreateLauncherWindow(HINSTANCE instance, int show);
LRESULT CALLBACK LauncherWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void EnsureStoreMemory();
// The shutdown sequence; runs once however it is reached.
void ShutdownLauncher(HWND hwnd);
int IsSoundOn();

// Registers the Launcher's string table (title and class) and accelerators.
void RegisterLauncherResources();
