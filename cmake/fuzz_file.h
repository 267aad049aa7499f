// For fuzz targets whose parser reads a file by its CE path: writes the
// input to that file in the device root (TERMINAL_ROOT) first.
#pragma once

#include <windows.h>

#include <cstddef>

// Writes size bytes to path, replacing the file. False when it cannot.
inline bool FuzzWriteFile(LPCWSTR path, const void* data, size_t size) {
  HANDLE h = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = size == 0 || (WriteFile(h, data, (DWORD)size, &done, nullptr) && done == size);
  CloseHandle(h);
  return ok;
}
