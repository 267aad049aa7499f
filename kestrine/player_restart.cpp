// The restart counter: after a failed start the player starts itself
// again, at most three times in a row.
#include <cstdint>

#include "player.h"

static const wchar_t kRestartCounterFile[] = L"\\Residentflash\\Programs\\Files\\restart";
static const wchar_t kPlayerPath[] = L"\\Residentflash\\Programs\\Kestrine.exe";

void LaunchSelf(LPCWSTR path) {
  LPCWSTR args = g_player.viewMode == VIEW_SIZE_TPEG ? L"TPEG" : nullptr;
  Peers()->Launch(path, args);
}

static void Relaunch() {
  DebugTrace(" --- RestartApplication ---\n");
  LaunchSelf(kPlayerPath);
}

// File: one little-endian int32, the number of restarts so far. A
// successful start deletes it.
void RestartApplication() {
  HANDLE f = CreateFile(kRestartCounterFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    uint8_t b[4] = {1, 0, 0, 0};
    DWORD got = 0;
    int32_t n = 1;
    if (ReadFile(f, b, 4, &got, nullptr) && got == 4)
      n = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    // Counted up to its limit, not past it: a damaged file may hold any
    // number.
    if (n < INT32_MAX) n = n + 1;
    if (n < 4 && n > 0) {
      uint8_t out[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
      DWORD put = 0;
      SetFilePointer(f, 0, nullptr, FILE_BEGIN);
      bool written = WriteFile(f, out, 4, &put, nullptr) && put == 4;
      CloseHandle(f);
      if (written) Relaunch();
      return;
    }
    CloseHandle(f);
    DeleteFile(kRestartCounterFile);
    return;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) return;
  f = CreateFile(kRestartCounterFile, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                 nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  uint8_t one[4] = {1, 0, 0, 0};
  DWORD put = 0;
  WriteFile(f, one, 4, &put, nullptr);
  CloseHandle(f);
  Relaunch();
}

void DeleteRestartCounter() { DeleteFile(kRestartCounterFile); }
