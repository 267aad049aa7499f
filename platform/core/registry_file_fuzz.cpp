// The device's registry file (registry/registry.txt) with any text in it:
// every key and value it yields can be enumerated and read with the sizes
// the calls report, and a value set and flushed afterwards loses none of
// what was read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pl_core.h"
#include "pl_platform.h"
#include "windows.h"

namespace {

bool set_up() {
  if (!getenv("TERMINAL_ROOT")) {
    char templ[] = "/tmp/registry_fuzz_XXXXXX";
    if (!mkdtemp(templ)) return false;
    pl_set_root_dir(templ);
  }
  return pl_make_dirs(pl_root_dir() + "/registry");
}

using Values = std::map<std::wstring, std::vector<BYTE>>;  // path\name -> type byte + data

// Walks a key: its values (read back by name) and its subkeys, at most
// depth levels down.
void walk(HKEY key, const std::wstring& path, int depth, Values* out) {
  for (DWORD i = 0;; i++) {
    wchar_t name[600];
    DWORD nameLen = 600, type = 0, size = 0;
    LONG rc = RegEnumValue(key, i, name, &nameLen, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    std::vector<BYTE> data(size + 1);
    DWORD got = size;
    if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &got) != ERROR_SUCCESS || got != size) __builtin_trap();
    data.resize(got);
    data.insert(data.begin(), static_cast<BYTE>(type));
    (*out)[path + L"\\" + name] = data;
  }
  if (depth == 0) return;
  for (DWORD i = 0;; i++) {
    wchar_t name[600];
    DWORD nameLen = 600;
    LONG rc = RegEnumKeyEx(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    HKEY sub;
    if (RegOpenKeyEx(key, name, 0, 0, &sub) != ERROR_SUCCESS) __builtin_trap();  // listed, so it opens
    walk(sub, path + L"\\" + name, depth - 1, out);
    RegCloseKey(sub);
  }
}

Values read_all() {
  Values v;
  walk(HKEY_LOCAL_MACHINE, L"HKLM", 8, &v);
  walk(HKEY_CURRENT_USER, L"HKCU", 8, &v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  if (!ready) return 0;
  // A new file (a new inode): the registry reads it again.
  std::string file = pl_root_dir() + "/registry/registry.txt";
  std::ofstream(file + ".new", std::ios::binary).write(reinterpret_cast<const char*>(data), (std::streamsize)size);
  if (std::rename((file + ".new").c_str(), file.c_str()) != 0) return 0;
  Values before = read_all();
  HKEY key;
  DWORD d = 7;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Fuzz", 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) return 0;
  LONG set = RegSetValueEx(key, L"Set", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
  bool flushed = set == ERROR_SUCCESS && RegFlushKey(key) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!flushed) return 0;
  // What was read is there again once the file is written and read anew.
  Values after = read_all();
  for (const auto& [name, value] : before) {
    if (name == L"HKLM\\Fuzz\\Set") continue;
    auto it = after.find(name);
    if (it == after.end() || it->second != value) __builtin_trap();
  }
  return 0;
}
