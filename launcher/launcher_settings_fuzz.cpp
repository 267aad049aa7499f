// Fuzz target: the Launcher's start-up files: the entry list "launcher.dat"
// (one section a home-screen entry) and the 9-byte state file the settings
// name, read as the Launcher reads them at start.
//   bytes 0..8   the state file
//   rest         launcher.dat
#include <windows.h>

#include <cstdint>

#include "fuzz_file.h"
#include "launcher_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kConfig[] =
      "[path]\nnandflash=\\ResidentFlash\\Images\n[setting]\ncompany=1\npath=\\fuzz\\state.dat\n";
  static bool ready =
      (CreateDirectory(L"\\fuzz", nullptr), FuzzWriteFile(L"\\fuzz\\config.ini", kConfig, sizeof kConfig - 1));
  if (!ready || size < 9) return 0;
  if (!FuzzWriteFile(L"\\fuzz\\state.dat", data, 9) || !FuzzWriteFile(L"\\fuzz\\launcher.dat", data + 9, size - 9))
    return 0;
  CLauncherSettings settings;
  settings.LoadFrom(nullptr, nullptr, L"\\fuzz");
  return 0;
}
