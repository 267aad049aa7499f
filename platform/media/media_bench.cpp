// The media graph's costs, each against a baseline in the same run:
//   - RenderFile and the first picture on the overlay, against one ffprobe
//     process reading the same file;
//   - decoding and scaling 800 x 480 pictures: the share of one core that
//     30 pictures a second take, against the same decoding without scaling;
//   - playing the 800 x 480 clip in real time: the process's share of a core,
//     the most pictures ever queued and those dropped as late;
//   - the memory a playing graph takes above its idle memory, for files of
//     at most 1 MB: the largest pictures the graph plays (1280 x 720 H.264
//     with 16 reference pictures), and the files whose pictures are over the
//     limit, against the committed 800 x 480 clip;
//   - the cost of one picture drawn by the video renderer into a video window
//     on a screen of a dozen windows, against scaling the same picture into
//     a buffer of the same size.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "file_source.h"
#include "media_decoder.h"
#include "media_filter.h"
#include "pl_comobj.h"
#include "pl_dshow.h"
#include "pl_platform.h"
#include "pl_user.h"
#include "scaler.h"

namespace {

const char* kClip = MEDIA_FIXTURES "/wide.avi";

// A device root of the benchmark's own, gone at exit.
struct BenchRoot {
  std::string dir;
  BenchRoot() {
    char templ[] = "/tmp/media_bench_XXXXXX";
    dir = mkdtemp(templ);
    pl_set_root_dir(dir);
  }
  ~BenchRoot() {
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
  }
};
BenchRoot g_root;

// The clip placed on the device once; its CE path.
const wchar_t* device_clip() {
  static bool placed = [] {
    std::string host;
    pl_map_path(L"\\SDMMC\\wide.avi", &host);
    std::string dir = host.substr(0, host.find_last_of('/'));
    if (system(("mkdir -p '" + dir + "'").c_str()) != 0) return false;
    std::ifstream in(kClip, std::ios::binary);
    std::ofstream(host, std::ios::binary) << in.rdbuf();
    return true;
  }();
  return placed ? L"\\SDMMC\\wide.avi" : L"";
}

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double wall_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~Com() { CoUninitialize(); }
};

// A new graph with the clip rendered, or null (the benchmark then fails).
IGraphBuilder* render_clip(benchmark::State& state) {
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  if (graph && SUCCEEDED(graph->RenderFile(device_clip(), nullptr))) return graph;
  state.SkipWithError("RenderFile failed");
  if (graph) graph->Release();
  return nullptr;
}

void BM_RenderFileAndFirstPicture(benchmark::State& state) {
  Com com;
  for (auto _ : state) {
    IGraphBuilder* graph = render_clip(state);
    if (!graph) break;
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Pause();
    OAFilterState s;
    control->GetState(INFINITE, &s);  // returns once the first picture is on the overlay
    control->Release();
    graph->Release();
  }
}
BENCHMARK(BM_RenderFileAndFirstPicture)->Unit(benchmark::kMillisecond);

// Baseline: one ffprobe process reading the same file's streams.
void BM_FfprobeProcess(benchmark::State& state) {
  for (auto _ : state) {
    if (pl_host_run({"ffprobe", "-v", "quiet", "-show_streams", kClip}) < 0) {
      state.SkipWithError("no ffprobe");
      break;
    }
  }
}
BENCHMARK(BM_FfprobeProcess)->Unit(benchmark::kMillisecond);

// A busier 800 x 480 clip than the committed one (every pixel moves, fine
// detail), made with the ffmpeg program into the benchmark's root; "" when
// that fails.
std::string busy_clip() {
  static std::string path = [] {
    std::string p = g_root.dir + "/busy.avi";
    std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x480:r=30:d=2 -c:v mpeg4 "
        "-q:v 4 -g 30 '" +
        p + "'";
    return system(cmd.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

// Decodes every picture of a clip (range 1: 0 the committed colour bars,
// 1 the busy clip), scaled to the full screen (range 0: 1) or not scaled
// (0, the baseline). Range 2 picks the scaling context: 0 one kept for the
// clip (as the renderer does), 1 sws_getCachedContext asked for each
// picture (the comparison: it builds a context every time for BGR0).
// cpu_at_30fps: the share of one core that 30 such pictures a second take.
void BM_DecodeAndScale800x480(benchmark::State& state) {
  bool scale = state.range(0) != 0;
  bool askEachPicture = state.range(2) != 0;
  std::string clip = state.range(1) ? busy_clip() : std::string(kClip);
  AVFormatContext* fmt = nullptr;
  if (clip.empty() || avformat_open_input(&fmt, clip.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(fmt, nullptr) < 0) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  std::vector<uint32_t> screen(800 * 480);
  plm::Scaler scaler;
  SwsContext* cached = nullptr;
  int64_t pictures = 0;
  double cpu = 0;
  for (auto _ : state) {
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD);
    plm::Decoder dec;
    dec.Open(fmt->streams[stream]->codecpar, fmt->streams[stream]->time_base);
    AVPacket* pkt = av_packet_alloc();
    double c0 = cpu_seconds();
    auto show = [&](AVFrame* f) {
      pictures++;
      if (!scale) return;
      SwsContext* sws = askEachPicture ? cached = sws_getCachedContext(
                                             cached, f->width, f->height, static_cast<AVPixelFormat>(f->format), 800,
                                             480, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr)
                                       : scaler.For(f->width, f->height, f->format, 800, 480);
      uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(screen.data())};
      int stride[4] = {800 * 4};
      sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream) dec.Decode(pkt, show);
      av_packet_unref(pkt);
    }
    dec.Decode(nullptr, show);
    cpu += cpu_seconds() - c0;
    av_packet_free(&pkt);
  }
  state.counters["pictures"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
  state.counters["cpu_at_30fps_pct"] = pictures ? cpu / pictures * 30 * 100 : 0;
  sws_freeContext(cached);
  avformat_close_input(&fmt);
}
BENCHMARK(BM_DecodeAndScale800x480)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// Plays the clip through the graph in real time into a full-screen video
// window. cpu_pct: the process's share of one core while it plays.
void BM_PlayInRealTime(benchmark::State& state) {
  Com com;
  double cpu = 0, wall = 0;
  size_t maxQueued = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    IGraphBuilder* graph = render_clip(state);
    if (!graph) break;
    IMediaControl* control = nullptr;
    IMediaEventEx* events = nullptr;
    IVideoWindow* window = nullptr;
    IBaseFilter* reader = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window));
    graph->FindFilterByName(L"Alchemy AVI Demux Filter", &reader);
    window->SetWindowPosition(0, 0, 800, 480);
    double c0 = cpu_seconds(), w0 = wall_seconds();
    control->Run();
    LONG code = 0;
    LONG_PTR p1, p2;
    while (code != EC_COMPLETE && SUCCEEDED(events->GetEvent(&code, &p1, &p2, 10000))) {
    }
    cpu += cpu_seconds() - c0;
    wall += wall_seconds() - w0;
    if (auto* source = dynamic_cast<plm::FileSource*>(reader)) {
      maxQueued = std::max(maxQueued, source->Player().MaxQueued());
      dropped += source->Player().Dropped();
    }
    reader->Release();
    window->Release();
    events->Release();
    control->Release();
    graph->Release();
  }
  state.counters["cpu_pct"] = wall > 0 ? cpu / wall * 100 : 0;
  state.counters["max_queued"] = static_cast<double>(maxQueued);
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_PlayInRealTime)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of at most 1 MB that makes the graph hold as many of the largest
// pictures it plays as a stream may ask for: 1280 x 720 H.264 with 16
// reference pictures and B-pictures, made with the ffmpeg program into the
// benchmark's root; "" when that fails.
std::string limit_clip() {
  static std::string path = [] {
    std::string p = g_root.dir + "/limit.mp4";
    std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=4 -c:v libx264 "
        "-preset veryfast -crf 40 -refs 16 -bf 8 -pix_fmt yuv420p -x264-params log-level=error:level=5.1 -fs 1000000 "
        "'" +
        p + "'";
    return system(cmd.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

long resident_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
  return -1;
}

// Plays a file through the graph on a fast clock (range 0: 0 the committed
// 800 x 480 clip, 1 the largest pictures the graph plays, 2.. the files over
// the picture limit) until it ends or aborts. peak_above_idle_mb: the most
// resident memory while it was rendered and played, above the memory of the
// process with an empty graph; file_kb: the file's size.
void BM_PeakMemoryAboveIdle(benchmark::State& state) {
  static const char* const kFiles[] = {"",
                                       "",
                                       MEDIA_FIXTURES "/oversized/oversized_tkhd.mp4",
                                       MEDIA_FIXTURES "/oversized/oversized.avi",
                                       MEDIA_FIXTURES "/oversized/oversized.ts",
                                       MEDIA_FIXTURES "/oversized/grows.ts",
                                       MEDIA_FIXTURES "/oversized/grows_mpeg4.ts"};
  size_t which = static_cast<size_t>(state.range(0));
  std::string file = which == 0 ? std::string(kClip) : which == 1 ? limit_clip() : std::string(kFiles[which]);
  std::string host;
  pl_map_path(L"\\SDMMC\\peak.bin", &host);
  std::ifstream in(file, std::ios::binary);
  if (file.empty() || !in || system(("mkdir -p '" + host.substr(0, host.find_last_of('/')) + "'").c_str()) != 0) {
    state.SkipWithError("no file");
    return;
  }
  std::ofstream(host, std::ios::binary) << in.rdbuf();
  Com com;
  pl_clock_set_scale(100);
  long peak = 0;
  HRESULT render = S_OK;
  LONG ended = 0;
  for (auto _ : state) {
    IGraphBuilder* graph = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
    long idle = resident_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak counts from here
    render = graph->RenderFile(L"\\SDMMC\\peak.bin", nullptr);
    if (SUCCEEDED(render)) {
      IMediaControl* control = nullptr;
      IMediaEventEx* events = nullptr;
      graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
      graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
      control->Run();
      LONG code = 0;
      LONG_PTR p1, p2;
      while (code != EC_COMPLETE && code != EC_ERRORABORT && SUCCEEDED(events->GetEvent(&code, &p1, &p2, 60000))) {
      }
      ended = code;
      control->Stop();
      events->Release();
      control->Release();
    }
    peak = std::max(peak, resident_kb("VmHWM:") - idle);
    graph->Release();
  }
  pl_clock_set_scale(1);
  state.counters["peak_above_idle_mb"] = peak / 1024.0;
  state.counters["file_kb"] = static_cast<double>(std::ifstream(file, std::ios::ate | std::ios::binary).tellg()) / 1024;
  state.counters["rendered"] = SUCCEEDED(render) ? 1 : 0;
  state.counters["aborted"] = ended == EC_ERRORABORT ? 1 : 0;
}
BENCHMARK(BM_PeakMemoryAboveIdle)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One picture of the 800 x 480 clip drawn full screen (range 0: 0 scaled
// into a buffer, the baseline; 1 through the video renderer into a video
// window, with a dozen other windows on the screen as on the terminal).
// cpu_us_per_picture: the process's processor time for one picture (the
// window server runs in the process, so its share counts too);
// wall_us_per_picture: the wall time.
void BM_DrawPicture(benchmark::State& state) {
  Com com;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, kClip, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  plm::Decoder dec;
  dec.Open(fmt->streams[stream]->codecpar, fmt->streams[stream]->time_base);
  AVFrame* picture = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  while (!picture->data[0] && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == stream) dec.Decode(pkt, [&](AVFrame* f) { av_frame_ref(picture, f); });
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  // The screen: a dozen windows of other programs' kinds, the video window's
  // owner in front.
  static std::vector<HWND> windows = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"MediaBenchWindow";
    RegisterClass(&wc);
    std::vector<HWND> made;
    for (int i = 0; i < 12; i++)
      made.push_back(CreateWindowEx(0, L"MediaBenchWindow", L"window", WS_POPUP | (i % 3 ? WS_VISIBLE : 0), 0, 0, 800,
                                    480, nullptr, nullptr, nullptr, nullptr));
    ShowWindow(made.back(), SW_SHOW);
    SetForegroundWindow(made.back());
    return made;
  }();
  std::vector<uint32_t> screen(800 * 480);
  plm::Scaler scaler;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IBaseFilter* renderer = nullptr;
  plm::IPlVideoSink* sink = nullptr;
  if (state.range(0)) {
    graph = render_clip(state);
    if (!graph) return;
    IVideoWindow* window = nullptr;
    graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window));
    window->put_Owner(reinterpret_cast<OAHWND>(windows.back()));
    window->SetWindowPosition(0, 0, 800, 480);
    window->Release();
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Pause();
    OAFilterState s;
    control->GetState(INFINITE, &s);
    graph->FindFilterByName(L"Video Renderer", &renderer);
    if (renderer) renderer->QueryInterface(plm::IID_IPlVideoSink, reinterpret_cast<void**>(&sink));
    if (!sink) state.SkipWithError("no video renderer");
  }
  int64_t pictures = 0;
  double w0 = wall_seconds(), c0 = cpu_seconds();
  for (auto _ : state) {
    if (sink) {
      sink->ShowFrame(picture);
    } else if (!state.range(0)) {
      SwsContext* sws = scaler.For(picture->width, picture->height, picture->format, 800, 480);
      uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(screen.data())};
      int stride[4] = {800 * 4};
      sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, stride);
    }
    pictures++;
  }
  state.counters["cpu_us_per_picture"] = pictures ? (cpu_seconds() - c0) / pictures * 1e6 : 0;
  state.counters["wall_us_per_picture"] = pictures ? (wall_seconds() - w0) / pictures * 1e6 : 0;
  if (sink) sink->Release();
  if (renderer) renderer->Release();
  if (control) {
    control->Stop();
    control->Release();
  }
  if (graph) graph->Release();
  av_frame_free(&picture);
}
BENCHMARK(BM_DrawPicture)->Arg(0)->Arg(1)->MinTime(2.0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
