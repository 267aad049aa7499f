// Opening a local clip with the playback class (pre-check, graph and
// subtitles) beside one ffprobe process on the same file. The class's fixed
// settling sleeps for a video (100 ms before the graph) are waits, not work:
// the video case runs the platform clock fast so that only the work counts;
// the song has no such sleep and runs on the real clock.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fenwold.h"
#include "ffprobe_runner.h"
#include "pl_platform.h"

namespace {

struct Clip {
  std::wstring ce;
  std::string host;
};

// Copies a fixture of the media graph to \SDMMC\ with a caption file beside it.
Clip PlaceClip(const std::string& fixture) {
  Clip c;
  c.ce = L"\\SDMMC\\" + std::wstring(fixture.begin(), fixture.end());
  pl_map_path(c.ce.c_str(), &c.host);
  std::filesystem::create_directories(std::filesystem::path(c.host).parent_path());
  std::filesystem::copy_file(std::string(MEDIA_FIXTURES) + "/" + fixture, c.host,
                             std::filesystem::copy_options::overwrite_existing);
  std::string smi = c.host.substr(0, c.host.find_last_of('.')) + ".smi";
  std::ofstream(smi) << "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC>Welcome aboard\n"
                        "<SYNC Start=1000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
  return c;
}

void BM_OpenMedia(benchmark::State& state, const char* fixture, double clockScale) {
  pl_clock_set_scale(clockScale);
  Clip clip = PlaceClip(fixture);
  TFenwold player;
  for (auto _ : state) {
    HRESULT hr = player.OpenMedia(clip.ce.c_str(), 0, 1);
    state.PauseTiming();
    if (hr != 0) state.SkipWithError("OpenMedia failed");
    player.CloseMedia();
    state.ResumeTiming();
  }
  pl_clock_set_scale(1);
}
BENCHMARK_CAPTURE(BM_OpenMedia, song_mp3, "tone.mp3", 1.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenMedia, film_avi, "clip.avi", 1000.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ffprobe(benchmark::State& state, const char* fixture) {
  Clip clip = PlaceClip(fixture);
  if (RunProbe(clip.host) < 0) {
    state.SkipWithError("ffprobe is not installed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RunProbe(clip.host));
}
BENCHMARK_CAPTURE(BM_Ffprobe, song_mp3, "tone.mp3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ffprobe, film_avi, "clip.avi")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
