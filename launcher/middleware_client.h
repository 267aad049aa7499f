// The Launcher's binding of "MiddleWare.dll": 25 procedures resolved by
// name; the Launcher itself calls only RegisterClient and DeregisterClient.
#pragma once

#include <windows.h>

typedef int (*PFN_RegisterClient)(HWND hwnd);
typedef int (*PFN_DeregisterClient)(int client);

#define MIDDLEWARE_PROCS 25
extern const wchar_t* const kMiddleWareProcNames[MIDDLEWARE_PROCS];

struct MiddleWareTable {
  HMODULE module;
  FARPROC procs[MIDDLEWARE_PROCS];  // null when the library lacks one
};

// TRUE when the library loaded (missing procedures stay null).
BOOL LoadMiddleWare();
void FreeMiddleWare();
const MiddleWareTable& GetMiddleWare();
// RegisterClient(hwnd) when present, else -1.
int MiddleWareRegisterClient(HWND hwnd);
// DeregisterClient(client) when present.
void MiddleWareDeregisterClient(int client);
