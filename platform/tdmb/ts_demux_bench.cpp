// The television stream's cost: from a tune to the first picture on the
// overlay through the demultiplexer, against decoding the same stream's
// first picture straight from memory; and the processor time of the filter
// and the tuner together while a service plays, against the wall time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <windows.h>
#include <pl_comobj.h>
#include <pl_dshow.h>
#include <pl_platform.h>

#include "shared/nx3420_ioctl.h"
#include "shared/nx_demux.h"
#include "sim_tuner.h"

namespace {

const char* kScenario = "rf 30|0|0|0\nensemble 181280|KBS\nservice KBS1 TV|0|0x1111|544|0\n";

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Rig {
  SimTuner tuner;
  HANDLE reg = nullptr, player = INVALID_HANDLE_VALUE;
  Rig() {
    tuner.LoadScenario(kScenario);
    sim_tuner_install(&tuner);
    reg = RegisterDevice(L"NXI", 1, NX_DRIVER_DLL, 0);
    player = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  ~Rig() {
    CoUninitialize();
    CloseHandle(player);
    DeregisterDevice(reg);
    sim_tuner_install(nullptr);
  }
  void Tune() {
    NxSetChannelRequest req{};
    req.frequency = 181280;
    req.sid = 0x1111;
    DWORD n = 0;
    DeviceIoControl(player, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n, nullptr);
  }
};

// One graph around the filter, as the player builds it; Run, then waits for
// the filter's event sub (true when it came).
struct Graph {
  IGraphBuilder* graph = nullptr;
  IBaseFilter* filter = nullptr;
  INxDemux* demux = nullptr;
  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  Graph() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&graph);
    CoCreateInstance(CLSID_NxTsDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&filter);
    graph->AddFilter(filter, NX_DEMUX_FILTER_NAME);
    filter->QueryInterface(IID_INxDemux, (void**)&demux);
    graph->QueryInterface(IID_IMediaControl, (void**)&control);
    graph->QueryInterface(IID_IMediaEventEx, (void**)&events);
  }
  void RenderAndRun() {
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin[2] = {};
    ULONG got = 0;
    pins->Next(2, pin, &got);
    for (ULONG i = 0; i < got; i++) {
      graph->Render(pin[i]);
      pin[i]->Release();
    }
    pins->Release();
    control->Run();
  }
  bool WaitFor(int32_t sub) {
    const DWORD until = GetTickCount() + 10000;
    while (GetTickCount() < until) {
      LONG code;
      LONG_PTR p1, p2;
      if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
      events->FreeEventParams(code, p1, p2);
      if (code == EC_NXDEMUX_EVENT && p1 == sub) return true;
    }
    return false;
  }
  ~Graph() {
    control->Stop();
    events->Release();
    control->Release();
    demux->Release();
    filter->Release();
    graph->Release();
  }
};

void BM_TuneToFirstPicture(benchmark::State& state) {
  Rig rig;
  rig.Tune();  // the first tune draws the clip; not part of the filter's time
  for (auto _ : state) {
    rig.Tune();
    const DWORD start = GetTickCount();
    Graph g;
    g.demux->CheckStream(0);
    g.RenderAndRun();
    if (!g.WaitFor(NXDEMUX_EVENT_VIDEO_READY)) state.SkipWithError("no picture");
    state.SetIterationTime((GetTickCount() - start) / 1000.0);
  }
}
BENCHMARK(BM_TuneToFirstPicture)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: the same stream's first picture decoded from memory.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  static int Read(void* o, uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(o);
    size_t n = std::min((size_t)size, m->bytes->size() - m->at);
    if (n == 0) return AVERROR_EOF;
    memcpy(buf, m->bytes->data() + m->at, n);
    m->at += n;
    return (int)n;
  }
};

void BM_FirstPictureFromMemory(benchmark::State& state) {
  SimTsClip clip = sim_ts_make_clip("KBS1 TV", false, 2);
  for (auto _ : state) {
    Memory m{&clip.bytes};
    AVIOContext* io = avio_alloc_context((uint8_t*)av_malloc(16384), 16384, 0, &m, Memory::Read, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->probesize = 64 * 1024;
    fmt->max_analyze_duration = 400000;
    avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr);
    avformat_find_stream_info(fmt, nullptr);
    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[v]->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, fmt->streams[v]->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    while (!got && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == v && avcodec_send_packet(ctx, pkt) >= 0) got = avcodec_receive_frame(ctx, frame) == 0;
      av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}
BENCHMARK(BM_FirstPictureFromMemory)->Unit(benchmark::kMillisecond);

// A service playing for two seconds: processor time of the whole process
// (filter, tuner, renderers) as a share of one core.
void BM_PlayingShareOfOneCore(benchmark::State& state) {
  Rig rig;
  rig.Tune();
  for (auto _ : state) {
    rig.Tune();
    Graph g;
    g.RenderAndRun();
    g.WaitFor(NXDEMUX_EVENT_VIDEO_READY);
    const double cpu0 = cpu_seconds();
    const DWORD wall0 = GetTickCount();
    Sleep(2000);
    state.counters["core_share_percent"] = 100.0 * (cpu_seconds() - cpu0) / ((GetTickCount() - wall0) / 1000.0);
  }
}
BENCHMARK(BM_PlayingShareOfOneCore)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
