// The browser's folder scan and the players' file listing over a folder of
// 10,000 audio files, against a plain listing of the same folder (readdir),
// readdir with one statx per entry (the least any listing that reports sizes
// and times costs: what "ls -l" does) and the platform's own find loop. The device root is a temporary folder.
// Each scan is measured three ways: warm (the folder unchanged since the
// last scan), after one file of it changed, and cold (the folder moved
// away and back, so nothing of it is known).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <pl_platform.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ambrel.h"
#include "browser_folder.h"

namespace {

const wchar_t* const kFolder = L"\\SDMMC\\Bench";
const wchar_t* const kCurrent = L"\\SDMMC\\Bench\\track05000.mp3";
constexpr int kFiles = 10000;
std::string g_host;

void MakeFolder() {
  CreateDirectory(L"\\SDMMC", nullptr);
  CreateDirectory(kFolder, nullptr);
  pl_map_path(kFolder, &g_host);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/track%05d.mp3", i);
    std::ofstream(g_host + name) << "x";
  }
}

enum Before { kWarm, kOneChanged, kCold };

// Readies the folder for the next scan as before says (outside the timing).
void Prepare(benchmark::State& state, Before before) {
  if (before == kWarm) return;
  state.PauseTiming();
  if (before == kOneChanged) {
    std::ofstream(g_host + "/track00042.mp3", std::ios::app) << "x";
  } else {
    std::string away = g_host + ".away";
    if (std::rename(g_host.c_str(), away.c_str()) != 0 || std::rename(away.c_str(), g_host.c_str()) != 0)
      state.SkipWithError("cannot move the folder");
  }
  state.ResumeTiming();
}

void BM_Readdir(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* d = opendir(g_host.c_str());
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_ReaddirStatx(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    DIR* d = opendir(g_host.c_str());
    while (dirent* e = readdir(d)) {
      struct statx sx;
      if (statx(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) continue;
      names.push_back(e->d_name);
      sizes.push_back(sx.stx_size);
    }
    closedir(d);
    benchmark::DoNotOptimize(names.data());
    benchmark::DoNotOptimize(sizes.data());
  }
}

void BM_PlatformFind(benchmark::State& state, Before before) {
  for (auto _ : state) {
    Prepare(state, before);
    std::vector<std::wstring> names;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(L"\\SDMMC\\Bench\\*", &fd);
    do names.push_back(fd.cFileName);
    while (FindNextFile(h, &fd));
    FindClose(h);
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_GetFileList(benchmark::State& state, Before before) {
  TList<wchar_t*> list;
  for (auto _ : state) {
    Prepare(state, before);
    int index = CollectFileList(BROWSER_TYPE_AUDIO, kCurrent, &list);
    if (index != 5000 || list.GetCount() != kFiles) state.SkipWithError("wrong listing");
  }
  ClearPathList(&list);
}

void BM_BrowserScan(benchmark::State& state, Before before) {
  TBrowserFilter filter(BrowserExtensionSet(BROWSER_TYPE_AUDIO));
  for (auto _ : state) {
    Prepare(state, before);
    TEntryList entries;
    ScanFolder(kFolder, filter, &entries);
    if (entries.GetCount() != kFiles) state.SkipWithError("wrong scan");
    FreeEntries(&entries);
  }
}

BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirStatx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlatformFind, warm, kWarm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlatformFind, one_changed, kOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlatformFind, cold, kCold)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetFileList, warm, kWarm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetFileList, one_changed, kOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetFileList, cold, kCold)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserScan, warm, kWarm)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserScan, one_changed, kOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserScan, cold, kCold)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/ambrel_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  pl_set_root_dir(tmpl);
  MakeFolder();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
