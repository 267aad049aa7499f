// Local memory and the emulated memory figures. The object-store division
// is kept in <root>/run/memdiv so that every program of the device agrees;
// its default is a 32 MiB store out of 128 MiB (4 KiB pages).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pl_core.h"
#include "pl_platform.h"

namespace {
const DWORD kPageSize = 4096;
const DWORD kTotalPages = 128u * 1024 * 1024 / kPageSize;
const DWORD kDefaultStorePages = 32u * 1024 * 1024 / kPageSize;
std::mutex g_div_lock;

std::string div_path() { return pl_run_dir() + "/memdiv"; }

DWORD store_pages() {
  DWORD v = kDefaultStorePages;
  if (FILE* f = fopen(div_path().c_str(), "r")) {
    unsigned long x = 0;
    if (fscanf(f, "%lu", &x) == 1 && x > 0 && x < kTotalPages) v = (DWORD)x;
    fclose(f);
  }
  return v;
}
}  // namespace

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
  void* p = (flags & LMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  free(mem);
  return nullptr;
}

void GlobalMemoryStatus(LPMEMORYSTATUS ms) {
  if (!ms) return;
  DWORD ram = (kTotalPages - store_pages()) * kPageSize;
  ms->dwLength = sizeof(MEMORYSTATUS);
  ms->dwMemoryLoad = 40;
  ms->dwTotalPhys = ram;
  ms->dwAvailPhys = ram / 5 * 3;
  ms->dwTotalPageFile = 0;
  ms->dwAvailPageFile = 0;
  ms->dwTotalVirtual = 0x40000000;
  ms->dwAvailVirtual = 0x30000000;
}

BOOL GetSystemMemoryDivision(LPDWORD storePages, LPDWORD ramPages, LPDWORD pageSize) {
  std::lock_guard<std::mutex> g(g_div_lock);
  DWORD s = store_pages();
  if (storePages) *storePages = s;
  if (ramPages) *ramPages = kTotalPages - s;
  if (pageSize) *pageSize = kPageSize;
  return TRUE;
}

// A store that leaves less than 4 MiB of program memory is refused.
DWORD SetSystemMemoryDivision(DWORD storePages) {
  std::lock_guard<std::mutex> g(g_div_lock);
  if (storePages == 0 || storePages >= kTotalPages - 1024) return SYSMEM_FAILED;
  std::string dir = pl_run_dir();
  pl_make_dirs(dir);
  FILE* f = fopen(div_path().c_str(), "w");
  if (!f) return SYSMEM_FAILED;
  fprintf(f, "%lu\n", (unsigned long)storePages);
  fclose(f);
  return SYSMEM_CHANGED;
}
