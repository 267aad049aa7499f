// The browser's folder scan and the players' file listing over a folder of
// 10,000 audio files, against a plain listing of the same folder (readdir)
// and the platform's own find loop. The device root is a temporary folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pl_platform.h>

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

void BM_Readdir(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> names;
    DIR* d = opendir(g_host.c_str());
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_PlatformFind(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(L"\\SDMMC\\Bench\\*", &fd);
    do names.push_back(fd.cFileName);
    while (FindNextFile(h, &fd));
    FindClose(h);
    benchmark::DoNotOptimize(names.data());
  }
}

void BM_GetFileList(benchmark::State& state) {
  TList<wchar_t*> list;
  for (auto _ : state) {
    int index = CollectFileList(BROWSER_TYPE_AUDIO, kCurrent, &list);
    if (index != 5000 || list.GetCount() != kFiles) state.SkipWithError("wrong listing");
  }
  ClearPathList(&list);
}

void BM_BrowserScan(benchmark::State& state) {
  TBrowserFilter filter(BrowserExtensionSet(BROWSER_TYPE_AUDIO));
  for (auto _ : state) {
    TEntryList entries;
    ScanFolder(kFolder, filter, &entries);
    if (entries.GetCount() != kFiles) state.SkipWithError("wrong scan");
    FreeEntries(&entries);
  }
}

BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserScan)->Unit(benchmark::kMillisecond);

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
