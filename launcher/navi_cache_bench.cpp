// Navigation-data cache costs on a generated tree:
//  - boot caching of 200 MB in 5,000 files against "cp -r" of the same tree;
//  - a backup run over an unchanged tree of 10,000 files against a plain
//    listing of that tree.
// The device root is a temporary folder, removed at the end.
#include <benchmark/benchmark.h>
#include <pl_platform.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_tree.h"
#include "navi_cache.h"
#include "test_tree.h"

namespace {

namespace fs = std::filesystem;

void ResetMemoryDisk() {
  fs::remove_all(testtree::HostPath(L"\\Wendix"));
  FreeFileInfos(GetNaviFileList());
}

void MakeFlashTree(int files, uint64_t bytes) {
  testtree::WipeFileSystem();
  testtree::Generate(L"\\ResidentFlash\\Zorkel", files, bytes, 2);
}

void BM_BootCaching(benchmark::State& state) {
  MakeFlashTree(5000, 200ull << 20);
  for (auto _ : state) {
    state.PauseTiming();
    ResetMemoryDisk();
    state.ResumeTiming();
    CacheNaviDataToMemoryDisk();
  }
  state.counters["files"] = (double)GetNaviFileList().GetCount();
  state.SetBytesProcessed(state.iterations() * (int64_t)(200ull << 20));
}

void BM_CpR(benchmark::State& state) {
  MakeFlashTree(5000, 200ull << 20);
  std::string from = testtree::HostPath(L"\\ResidentFlash\\Zorkel");
  std::string to = pl_fs_dir() + "/cp_copy";
  std::string cmd = "cp -r '" + from + "' '" + to + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(to);
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
  }
  fs::remove_all(to);
  state.SetBytesProcessed(state.iterations() * (int64_t)(200ull << 20));
}

void BM_BackupUnchanged(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  for (auto _ : state) DoBackup(GetNaviFileList());
  state.counters["checked"] = GetNaviFileList().m_nCheckCount;
  state.counters["copied"] = GetNaviFileList().m_nSuccCount;
}

// The same tree listed: with a record and a debug line per file, as the
// boot does, and bare.
void BM_ListTreeRecords(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  for (auto _ : state) {
    CFileInfoList local;
    GatherFileInfo(local, L"\\Wendix");
  }
}

void BM_ListTreePlain(benchmark::State& state) {
  MakeFlashTree(10000, 10000ull * 256);
  ResetMemoryDisk();
  CacheNaviDataToMemoryDisk();
  size_t files = 0;
  for (auto _ : state) WalkTree(L"\\Wendix", [&files](const std::wstring&, const WIN32_FIND_DATA&) { files++; });
  state.counters["files"] = (double)files / (double)state.iterations();
}

BENCHMARK(BM_BootCaching)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BackupUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListTreeRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ListTreePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/navi_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  pl_set_root_dir(tmpl);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
