// Costs of the platform core's frequent calls.
#include <benchmark/benchmark.h>

#include "pl_platform.h"
#include "windows.h"

// Times frequent platform calls with Google Benchmark. Each function prepares its objects and
// buffers before the loop, so that the loop measures the calls alone. DoNotOptimize keeps a result
// in use so that the compiler can't drop the work. The registry and file benchmarks leave their
// key and file behind when they end.
static void BM_EventSetWait(benchmark::State& state) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    // The event resets itself: the wait takes the signal just set, so each pass starts
    // unsignalled.
    SetEvent(e);
    benchmark::DoNotOptimize(WaitForSingleObject(e, 0));
  }
  CloseHandle(e);
}
BENCHMARK(BM_EventSetWait);

static void BM_NamedMutexWaitRelease(benchmark::State& state) {
  HANDLE m = CreateMutex(nullptr, FALSE, L"core_bench_mutex");
  for (auto _ : state) {
    benchmark::DoNotOptimize(WaitForSingleObject(m, 0));
    ReleaseMutex(m);
  }
  CloseHandle(m);
}
BENCHMARK(BM_NamedMutexWaitRelease);

static void BM_AnsiToWide(benchmark::State& state) {
  const char line[] =
      "\xB8\xF0\xB8\xAE\xBD\xBA_\xC0\xB8\xB6\xE6"
      "b 0123456789";  // Korean and digits
  wchar_t out[64];
  // The length -1 converts up to and including the terminating zero.
  for (auto _ : state) benchmark::DoNotOptimize(MultiByteToWideChar(CP_ACP, 0, line, -1, out, 64));
}
BENCHMARK(BM_AnsiToWide);

static void BM_Wsprintf(benchmark::State& state) {
  wchar_t buf[1024];
  for (auto _ : state) benchmark::DoNotOptimize(wsprintf(buf, L"[E] %s %d 0x%08X\r\n", L"modem", 42, 0xBEEF));
}
BENCHMARK(BM_Wsprintf);

static void BM_RegQueryValue(benchmark::State& state) {
  HKEY k;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  DWORD v = 7;
  RegSetValueEx(k, L"Value", 0, REG_DWORD, (const BYTE*)&v, 4);
  for (auto _ : state) {
    // The query writes the value's length here, so the buffer size is set anew each pass.
    DWORD size = 4;
    benchmark::DoNotOptimize(RegQueryValueEx(k, L"Value", nullptr, nullptr, (LPBYTE)&v, &size));
  }
  RegCloseKey(k);
}
BENCHMARK(BM_RegQueryValue);

static void BM_CreateFileClose(benchmark::State& state) {
  CreateDirectory(L"\\Temp", nullptr);
  HANDLE h = CreateFile(L"\\Temp\\bench.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  for (auto _ : state) {
    // Asked in another case than it was created in, so the lookup must ignore case.
    h = CreateFile(L"\\temp\\BENCH.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CloseHandle(h);
  }
}
BENCHMARK(BM_CreateFileClose);

BENCHMARK_MAIN();
