// The terminal's registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, kept
// under the device root and shared safely by the terminal's programs.
#pragma once

#include "pl_kernel.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

// Registry calls return ERROR_SUCCESS or an error number (not BOOL).
PLAPI LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
PLAPI LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                          LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
// REG_SZ data are wchar_t strings; sizes are in bytes (sizeof(WCHAR) each).
PLAPI LONG RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
PLAPI LONG RegSetValueEx(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
PLAPI LONG RegDeleteValue(HKEY key, LPCWSTR name);
PLAPI LONG RegDeleteKey(HKEY key, LPCWSTR subKey);
PLAPI LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved, LPWSTR cls,
                        LPDWORD clsLen, PFILETIME lastWrite);
PLAPI LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved, LPDWORD type,
                        LPBYTE data, LPDWORD dataLen);
PLAPI LONG RegFlushKey(HKEY key);
PLAPI LONG RegCloseKey(HKEY key);

// Platform extension: keeps the registry as it stands as the device's
// defaults, from which a missing registry comes back (the device image calls
// it once it has written the registry). FALSE when it cannot be kept.
PLAPI BOOL pl_registry_keep_defaults();
