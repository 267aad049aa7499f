// The player's speed, in the program's own process against the simulated
// tuner (which has no lock delay: a tune hands over a quarter second of
// stream at once):
// - from a tap on a channel row to that channel's first picture on the
//   overlay; the view's deliberate wait before it builds a graph (one
//   second, measured from its own trace lines) is reported apart and left
//   out of the iteration time, which is the program's own time;
// - the processor share of the whole program (window, tuner library, view,
//   demultiplexer, decoders, renderers) while a channel plays.
// Baseline in the same run: the same service's clip decoded from a file,
// its first picture and the share of a core its decoding takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <pl_platform.h>

#include "dshow_view.h"
#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_trace.h"
#include "player.h"
#include "player_skin.h"
#include "sim_tuner.h"

namespace {

const char kScenario[] =
    "rf 30|0|0|0\nensemble 184736|MBC\nservice KBS 1|0|0x3333|544|0\nservice MY MBC|0|0x2222|544|0\n";

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When the view's trace lines around its deliberate wait came.
struct WaitStamps {
  std::mutex lock;
  double start = 0, released = 0, open = 0;
  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    start = released = open = 0;
  }
  // The wait between the start command's graph release and the open.
  double WaitMs() {
    std::lock_guard<std::mutex> g(lock);
    double from = released > start ? released : start;
    return start && open > from ? open - from : 0;
  }
};
WaitStamps g_stamps;

void StampTrace(const char* line) {
  auto is = [&](const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; };
  double now = NowMs();
  std::lock_guard<std::mutex> g(g_stamps.lock);
  if (is("NxLib> CMD_EVENT: Start"))
    g_stamps.start = now;
  else if (is("NxLib> DShow: Released"))
    g_stamps.released = now;
  else if (is("NxLib> DSHOW_OPEN()"))
    g_stamps.open = now;
}

// Runs the window's messages until done() holds or seconds pass.
bool Pump(const std::function<bool()>& done, double seconds = 30) {
  const double end = NowMs() + seconds * 1000;
  while (!done()) {
    if (NowMs() > end) return false;
    MSG msg;
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}

// The player program started as the terminal starts it, once its first
// scan is done and "MY MBC" plays.
struct Player {
  SimTuner tuner;
  HWND hwnd = nullptr;
  bool ok = false;
  Player() {
    CreateDirectory(L"\\ResidentFlash", nullptr);
    CreateDirectory(L"\\ResidentFlash\\Programs", nullptr);
    CreateDirectory(L"\\ResidentFlash\\Programs\\Files", nullptr);
    nxlib_SetModulePath(L"\\ResidentFlash\\Programs\\Kestrine.exe");
    nxlib_InitFileNames();
    tuner.LoadScenario(kScenario);
    sim_tuner_install(&tuner);
    ResetPlayerState();
    g_player.driverReady = libnx3420_init();
    nxlib_SetView(NxDShowView());
    hwnd = CreatePlayerWindow(nullptr, SW_SHOW);
    if (!hwnd) return;
    nxlib_SetTraceSink(StampTrace);  // the window installed its own
    ok = Pump([&] { return g_player.created && g_player.scanState == 0 && g_player.covered == 0; }, 60);
  }
  ~Player() {
    if (hwnd) {
      OnCallAppSend(hwnd, 5, 0);  // the call program's exit code
      Pump([&] { return !IsWindow(hwnd); }, 30);
    }
    nxlib_SetTraceSink(nullptr);
    sim_tuner_install(nullptr);
    ResetPlayerState();
  }
  // Keeps the window's messages running for ms (the program's own loop).
  void Run(double ms) {
    const double end = NowMs() + ms;
    Pump([&] { return NowMs() >= end; }, ms / 1000 + 1);
  }
  // A tap on list row `row` (0 = first row of the page).
  void TapRow(int row) {
    const SkinButton& b = g_skinButtons[SKIN_ROW_LIST_FIRST + row];
    LPARAM at = MAKELPARAM(b.x + b.width / 2, b.y + b.height / 2);
    PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessage(hwnd, WM_LBUTTONUP, 0, at);
  }
};

void BM_TapOnChannelRowToFirstPicture(benchmark::State& state) {
  Player p;
  if (!p.ok) {
    state.SkipWithError("the player did not start playing");
    return;
  }
  // The simulated tuner draws a service's clip at its first tune: each
  // channel plays once before the taps are timed.
  const int other = g_player.current == 0 ? 1 : 0;
  p.TapRow(other);
  if (!Pump([&] { return g_player.current == other && g_player.covered == 0; }, 20)) {
    state.SkipWithError("no picture after the first tap");
    return;
  }
  double total = 0, waits = 0, worst = 0;
  int n = 0;
  for (auto _ : state) {
    // The view keeps a graph 2 s after its Run: tap only once that is over.
    p.Run(2300);
    const int row = g_player.current == 0 ? 1 : 0;
    g_stamps.Clear();
    const double t0 = NowMs();
    p.TapRow(row);
    bool shown = Pump([&] { return g_player.current == row && g_player.covered == 0; }, 20);
    const double t1 = NowMs();
    if (!shown) {
      state.SkipWithError("no picture after the tap");
      break;
    }
    const double wait = g_stamps.WaitMs();
    total += t1 - t0;
    waits += wait;
    worst = std::max(worst, t1 - t0 - wait);
    n++;
    state.SetIterationTime((t1 - t0 - wait) / 1000.0);
  }
  if (n) {
    state.counters["with_view_wait_ms"] = total / n;
    state.counters["view_wait_ms"] = waits / n;
    state.counters["worst_own_ms"] = worst;
  }
}
BENCHMARK(BM_TapOnChannelRowToFirstPicture)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlayingChannelShareOfOneCore(benchmark::State& state) {
  Player p;
  if (!p.ok) {
    state.SkipWithError("the player did not start playing");
    return;
  }
  p.Run(2000);  // past the first picture's start-up
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(), wall0 = NowMs();
    p.Run(4000);
    const double share = 100.0 * (CpuSeconds() - cpu0) / ((NowMs() - wall0) / 1000.0);
    state.counters["core_share_percent"] = share;
    if (g_player.covered) state.SkipWithError("the picture went away while playing");
  }
}
BENCHMARK(BM_PlayingChannelShareOfOneCore)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline: the service's clip decoded from a file, sound and picture.
// Iteration time: to the first picture; counter: the processor share that
// decoding the clip's seconds takes.
void BM_BaselineClipDecodedFromFile(benchmark::State& state) {
  const int kSeconds = 2;
  SimTsClip clip = sim_ts_make_clip("MY MBC", false, kSeconds);
  std::string path = pl_root_dir() + "/bench_clip.ts";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || clip.bytes.empty()) {
    if (f) fclose(f);
    state.SkipWithError("no clip");
    return;
  }
  fwrite(clip.bytes.data(), 1, clip.bytes.size(), f);
  fclose(f);
  double shareSum = 0;
  int n = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds(), t0 = NowMs();
    double firstPicture = 0;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("clip does not open");
      break;
    }
    avformat_find_stream_info(fmt, nullptr);
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
      const AVCodec* codec = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
      if (!codec) continue;
      decoders[i] = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(decoders[i], fmt->streams[i]->codecpar);
      if (avcodec_open2(decoders[i], codec, nullptr) < 0) avcodec_free_context(&decoders[i]);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      AVCodecContext* d = decoders[pkt->stream_index];
      if (d && avcodec_send_packet(d, pkt) >= 0) {
        while (avcodec_receive_frame(d, frame) == 0)
          if (!firstPicture && d->codec_type == AVMEDIA_TYPE_VIDEO) firstPicture = NowMs() - t0;
      }
      av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (AVCodecContext*& d : decoders) avcodec_free_context(&d);
    avformat_close_input(&fmt);
    shareSum += 100.0 * (CpuSeconds() - cpu0) / kSeconds;
    n++;
    state.SetIterationTime(firstPicture / 1000.0);
  }
  if (n) state.counters["decode_share_percent"] = shareSum / n;
  remove(path.c_str());
}
BENCHMARK(BM_BaselineClipDecodedFromFile)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
