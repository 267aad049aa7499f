// Reading the tags of 1,000 tagged MP3 files: this library's reader against
// TagLib on the same files (when TagLib is there).
#include <benchmark/benchmark.h>
#include <pl_platform.h>

#include <string>
#include <vector>

#include "mp3_tag_reader.h"
#include "mp3_testing.h"

#ifdef HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/tag.h>
#endif

namespace {

constexpr int kFiles = 1000;

// Writes the files once and keeps two names for each at the same index: the device path for this
// library's reader and the mapped host path for TagLib.
struct Corpus {
  std::vector<std::wstring> cePaths;
  std::vector<std::string> hostPaths;
  Corpus() {
    using namespace mp3test;
    CreateDirectory(L"\\SDMMC", nullptr);
    CreateDirectory(L"\\SDMMC\\bench", nullptr);
    for (int i = 0; i < kFiles; ++i) {
      // The picture is 2,048 filler bytes, so each tag has a picture frame to get through but no
      // real image.
      Bytes frames = Cat({Text("TIT2", Str("Title " + std::to_string(i))), Text("TPE1", Str("Artist")),
                          Text("TALB", Str("Album")), Text("TYER", Str("2001")), Text("TCON", Str("Rock")),
                          Apic("image/jpeg", Str("cover"), Bytes(2048, 0x5A))});
      V1 v{"Title", "Artist", "Album", "2001", "comment", 0, 7, 17};
      std::wstring ce = L"\\SDMMC\\bench\\song" + std::to_wstring(i) + L".mp3";
      Save(ce.c_str(), Cat({Id3v2(frames), Audio(4096), Id3v1(v)}));
      std::string host;
      pl_map_path(ce.c_str(), &host);
      cePaths.push_back(ce);
      hostPaths.push_back(host);
    }
  }
};

Corpus& TheCorpus() {
  // Made on the first call and shared by the benchmarks, which call this before their timed loops
  // so that writing the files is not counted.
  static Corpus corpus;
  return corpus;
}

void BM_SulmetReader(benchmark::State& state) {
  Corpus& c = TheCorpus();
  TMp3TagReader& reader = Mp3TagReader();
  for (auto _ : state) {
    for (const std::wstring& p : c.cePaths) {
      reader.ParseFile(p.c_str());
      benchmark::DoNotOptimize(reader.m_szTitle[0]);
      // One reader object takes every file, so its tags are cleared before the next one.
      reader.ClearTags();
    }
  }
  // Counts files rather than passes: 3 iterations are 3,000 items.
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SulmetReader)->Unit(benchmark::kMillisecond);

#ifdef HAVE_TAGLIB
void BM_TagLib(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    for (const std::string& p : c.hostPaths) {
      // The false leaves out the audio properties, so TagLib reads only the tags.
      TagLib::FileRef f(p.c_str(), false);
      if (!f.isNull() && f.tag()) benchmark::DoNotOptimize(f.tag()->title().size());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TagLib)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
