// Shared libraries over dlopen. A CE library name or path ("MiddleWare.dll",
// "\ResidentFlash\x\Foo.dll") names the shared object lib<Base>.so (Base
// matched without regard to case), looked for in TERMINAL_BIN, then beside
// the running program. A program's own CE path comes from TERMINAL_EXE_PATH,
// which the process starter sets; without it a program under fs/ reports
// its place there, any other "\Windows\<name>.exe".
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cwctype>
#include <map>

#include "pl_core.h"
#include "pl_debug.h"
#include "pl_module.h"
#include "pl_platform.h"

namespace {

// One loaded library or the program itself. The handle table and, for libraries, the loaded() map
// share ownership of it.
struct PlModule : PlObject {
  PlObjType type() const override { return PlObjType::Module; }
  void* dl = nullptr;
  std::wstring cePath;
  std::wstring base;  // folded base name, for GetModuleHandle
  // LoadLibrary calls not yet matched by FreeLibrary; changed under g_lock once the module is in
  // loaded().
  int refs = 0;
};

std::mutex g_lock;
// Keyed by the dlopen handle, which is the same for repeated opens of one library. The map is
// allocated once and never destroyed, so it stays usable during static destruction.
std::map<void*, std::pair<HMODULE, std::shared_ptr<PlModule>>>& loaded() {
  static auto* m = new std::map<void*, std::pair<HMODULE, std::shared_ptr<PlModule>>>;
  return *m;
}
// Made by the first self_module call and never entered in loaded(), so a lookup by name does not
// find it.
HMODULE g_self = nullptr;

std::wstring fold(std::wstring s) {
  for (auto& c : s) c = (wchar_t)towlower((wint_t)c);
  return s;
}

// "\a\b\Foo.dll" -> "Foo".
std::wstring base_name(const std::wstring& name) {
  size_t slash = name.find_last_of(L"\\/");
  std::wstring b = slash == std::wstring::npos ? name : name.substr(slash + 1);
  size_t dot = b.find_last_of(L'.');
  // Only these three extensions are cut: "Foo.1.dll" gives "Foo.1", while "Foo.1" stays whole. A
  // leading dot is kept, so ".dll" does not become an empty name.
  if (dot != std::wstring::npos && dot > 0) {
    std::wstring ext = fold(b.substr(dot));
    if (ext == L".dll" || ext == L".exe" || ext == L".so") b.resize(dot);
  }
  return b;
}

std::string exe_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, (size_t)n);
  return p.substr(0, p.find_last_of('/'));
}

// The file in dir named want, matched without regard to case.
std::string find_in(const std::string& dir, const std::string& want) {
  if (dir.empty()) return "";
  // An exact match saves the directory scan. Otherwise the first entry that folds to the same name
  // wins, in readdir's order.
  if (access((dir + "/" + want).c_str(), R_OK) == 0) return dir + "/" + want;
  std::wstring w = fold(pl_from_utf8(want));
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (struct dirent* e = readdir(d))
    if (fold(pl_from_utf8(e->d_name)) == w) {
      found = dir + "/" + e->d_name;
      break;
    }
  closedir(d);
  return found;
}

std::string locate(const std::wstring& base) {
  std::string want = "lib" + pl_to_utf8(base) + ".so";
  const char* bin = getenv("TERMINAL_BIN");
  std::string p = bin && *bin ? find_in(bin, want) : "";
  if (p.empty()) p = find_in(exe_dir(), want);
  return p;
}

std::shared_ptr<PlModule> get_module(HMODULE m) { return pl_handle_get_as<PlModule>((HANDLE)m, PlObjType::Module); }

HMODULE self_module() {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_self) {
    auto m = std::make_shared<PlModule>();
    // A null name opens the main program, so dlsym on this handle searches it and the libraries
    // loaded with it.
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->refs = 1;
    g_self = (HMODULE)pl_handle_alloc(m);
  }
  return g_self;
}

}  // namespace

HMODULE LoadLibrary(LPCWSTR name) {
  if (!name || !*name) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  std::wstring base = base_name(name);
  // A name that ends in a slash has an empty base and fails as not found.
  std::string path = base.empty() ? "" : locate(base);
  if (path.empty()) return pl_fail(ERROR_MOD_NOT_FOUND, nullptr);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call. The library's
  // constructors run inside dlopen, before g_lock is taken, so they may call LoadLibrary
  // themselves.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    OutputDebugStringA(("LoadLibrary: " + std::string(dlerror()) + "\n").c_str());
    return pl_fail(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto it = loaded().find(dl);
  if (it != loaded().end()) {
    dlclose(dl);  // the module keeps its first reference
    it->second.second->refs++;
    return it->second.first;
  }
  auto m = std::make_shared<PlModule>();
  m->dl = dl;
  m->refs = 1;
  m->base = fold(base);
  std::wstring n = name;
  // "Foo.dll" is reported as "\Windows\Foo.dll"; a name with any slash is kept as the caller gave
  // it.
  m->cePath = n.find_first_of(L"\\/") == std::wstring::npos ? L"\\Windows\\" + n : n;
  HMODULE h = (HMODULE)pl_handle_alloc(m);
  loaded()[dl] = {h, m};
  return h;
}

BOOL FreeLibrary(HMODULE module) {
  auto m = get_module(module);
  if (!m) return FALSE;
  // The program's own module is never unloaded, whatever the number of calls.
  if ((HMODULE)module == g_self) return TRUE;
  std::lock_guard<std::mutex> g(g_lock);
  if (--m->refs > 0) return TRUE;
  // The local m keeps the object alive through the erase and the handle's close. Clearing dl makes
  // GetProcAddressA fail for a holder that remains.
  loaded().erase(m->dl);
  dlclose(m->dl);
  m->dl = nullptr;
  pl_handle_close((HANDLE)module);
  return TRUE;
}

FARPROC GetProcAddressA(HMODULE module, LPCSTR procName) {
  // Ordinals, passed as small integers in place of a pointer, are refused before anything reads
  // them as text.
  if (!procName || IS_INTRESOURCE(procName)) return pl_fail(ERROR_PROC_NOT_FOUND, nullptr);
  auto m = get_module(module);
  if (!m) return nullptr;
  void* sym = m->dl ? dlsym(m->dl, procName) : nullptr;
  if (!sym) return pl_fail(ERROR_PROC_NOT_FOUND, nullptr);
  return reinterpret_cast<FARPROC>(sym);
}

FARPROC GetProcAddress(HMODULE module, LPCWSTR procName) {
  if (!procName || IS_INTRESOURCE(procName)) return pl_fail(ERROR_PROC_NOT_FOUND, nullptr);
  std::string narrow;
  for (const wchar_t* p = procName; *p; p++) {
    // Below 128 the cast to char keeps the character; any other name is reported as not found.
    if (*p >= 128) return pl_fail(ERROR_PROC_NOT_FOUND, nullptr);
    narrow += (char)*p;
  }
  return GetProcAddressA(module, narrow.c_str());
}

HMODULE GetModuleHandle(LPCWSTR name) {
  if (!name) return self_module();
  std::wstring b = fold(base_name(name));
  std::lock_guard<std::mutex> g(g_lock);
  // Only the folded base counts, so "foo" and "\x\Foo.dll" find the same module. The reference
  // count is left alone.
  for (auto& [dl, entry] : loaded())
    if (entry.second->base == b) return entry.first;
  return pl_fail(ERROR_MOD_NOT_FOUND, nullptr);
}

DWORD GetModuleFileName(HMODULE module, LPWSTR buf, DWORD size) {
  std::wstring path;
  if (!module || module == g_self) {
    const char* exe = getenv("TERMINAL_EXE_PATH");
    if (exe && *exe) {
      path = pl_from_utf8(exe);
    } else {
      char host[4096];
      ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
      std::wstring ce = n > 0 ? pl_ce_path(std::string(host, (size_t)n)) : L"";
      path = ce.empty() ? L"\\Windows\\" + pl_from_utf8(pl_program_name()) + L".exe" : ce;
    }
  } else {
    auto m = get_module(module);
    if (!m) return 0;
    path = m->cePath;
  }
  if (!buf || size == 0) return pl_fail(ERROR_INSUFFICIENT_BUFFER, 0);
  // The terminator needs a place too. "\Windows\a.exe" has 14 characters: with size 14, 13 are
  // copied and 14 is returned; with size 15 it fits and 14 is returned again. Only the last error
  // tells the two apart, which is why success sets it as well.
  if (path.size() >= size) {
    wmemcpy(buf, path.c_str(), size - 1);
    buf[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  wmemcpy(buf, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return (DWORD)path.size();
}
