// Fuzz target: the Launcher's configuration files ("config.ini" and its
// kind). What one load reads must save to a file that loads and saves again
// to the same bytes (load, save, load), so nothing a user or a tool wrote is
// changed a second time.
#include <windows.h>

#include <cstdint>
#include <string>

#include "config_file.h"
#include "fuzz_file.h"

namespace {

const char* const kInput = "\\fuzz_input.ini";
const char* const kFirst = "\\fuzz_first.ini";
const char* const kSecond = "\\fuzz_second.ini";

std::string ReadBytes(const char* path) {
  std::wstring w = AnsiToWide(path);
  HANDLE h =
      CreateFile(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) __builtin_trap();
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// Loads from, saves under to; returns what was saved.
std::string LoadSave(const char* from, const char* to) {
  CConfigFile cfg;
  if (!cfg.Load(from)) __builtin_trap();
  cfg.GetWideString("Launcher", "Path", "");  // the adapter the Launcher reads through
  cfg.GetInt("Volume", "Launcher", 0);
  cfg.SetFileName(to);
  if (!cfg.Save()) __builtin_trap();
  return ReadBytes(to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!FuzzWriteFile(AnsiToWide(kInput).c_str(), data, size)) return 0;
  std::string first = LoadSave(kInput, kFirst);
  std::string second = LoadSave(kFirst, kSecond);
  if (first != second) __builtin_trap();
  return 0;
}
