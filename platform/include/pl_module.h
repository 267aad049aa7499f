// Shared libraries: CE library names ("MiddleWare.dll", a path from the
// registry) map to the project's shared objects.
#pragma once

#include "pl_kernel.h"

// The generic procedure type; callers cast it to the procedure's real type
// (void (*)(void) is the form the compiler accepts for such casts).
typedef void(WINAPI* FARPROC)(void);
PLAPI HMODULE LoadLibrary(LPCWSTR name);
PLAPI BOOL FreeLibrary(HMODULE module);
// Wide procedure name, as on CE; MAKEINTRESOURCE ordinals are refused.
PLAPI FARPROC GetProcAddress(HMODULE module, LPCWSTR procName);
PLAPI FARPROC GetProcAddressA(HMODULE module, LPCSTR procName);
PLAPI HMODULE GetModuleHandle(LPCWSTR name);
// The program's own CE path ("\ResidentFlash\Programs\Launcher.exe") for
// module NULL; a library's CE path for a loaded library.
PLAPI DWORD GetModuleFileName(HMODULE module, LPWSTR buf, DWORD size);

#define MAKEINTRESOURCE(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
