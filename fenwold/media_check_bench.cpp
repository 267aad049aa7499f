// The pre-check over a folder of 1,000 media files, beside ffprobe on the
// same files (when it is installed): the check reads a few headers of each
// file, a full probe opens and parses the whole container.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffprobe_runner.h"
#include "media_check.h"
#include "media_samples_testing.h"
#include "pl_platform.h"

namespace {

namespace fs = std::filesystem;

const int kFiles = 1000;

// The real sample files, copied round-robin into one folder of 1,000.
struct MediaFolder {
  std::string root;
  std::vector<std::wstring> cePaths;
  std::vector<std::string> hostPaths;

  MediaFolder() {
    // A writable array, because mkdtemp puts the real name over the X characters.
    char templ[] = "/tmp/fenwold_bench_XXXXXX";
    root = mkdtemp(templ);
    // Has to precede pl_fs_dir, so that the folder is made under the temporary root.
    pl_set_root_dir(root);
    const std::string dir = pl_fs_dir() + "/SDMMC/Media";
    fs::create_directories(dir);
    std::vector<fs::path> sources;
    for (const auto& e : fs::directory_iterator(FENWOLD_FIXTURES)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".smi" && ext != ".sh") sources.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting gives file i the same source on each run.
    std::sort(sources.begin(), sources.end());
    for (int i = 0; i < kFiles; ++i) {
      const fs::path& src = sources[i % sources.size()];
      // The number keeps names unique; the extension must stay, as CheckMediaFile chooses its
      // check by it.
      const std::string name = std::to_string(i) + src.extension().string();
      fs::copy_file(src, dir + "/" + name, fs::copy_options::overwrite_existing);
      hostPaths.push_back(dir + "/" + name);
      cePaths.push_back(L"\\SDMMC\\Media\\" + std::wstring(name.begin(), name.end()));
    }
  }
  ~MediaFolder() { fs::remove_all(root); }
};

// Built on the first call and shared by both benchmarks, outside their timed loops.
MediaFolder& Folder() {
  static MediaFolder folder;
  return folder;
}

void BM_PreCheckFolder(benchmark::State& state) {
  MediaFolder& folder = Folder();
  for (auto _ : state) {
    int passed = 0;
    for (const std::wstring& path : folder.cePaths) {
      int isVideo = 0;
      // The first pass may rewrite the codec fields of DivX copies; later passes then read them as
      // Xvid. Files with AC3 audio return MEDIA_OK_AC3 and are not counted.
      if (CheckMediaFile(path.c_str(), &isVideo) == MEDIA_OK) ++passed;
    }
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PreCheckFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfprobeFolder(benchmark::State& state) {
  MediaFolder& folder = Folder();
  // One untimed run finds out whether ffprobe can be started at all.
  if (RunProbe(folder.hostPaths.front()) < 0) {
    state.SkipWithError("ffprobe is not installed");
    return;
  }
  for (auto _ : state) {
    int ok = 0;
    for (const std::string& path : folder.hostPaths)
      if (RunProbe(path) == 0) ++ok;
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
// Wall time, since the work is done in child processes; one iteration already starts 1,000 of
// them.
BENCHMARK(BM_FfprobeFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
