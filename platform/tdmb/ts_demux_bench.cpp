// The television stream's cost: from a tune to the first picture on the
// overlay through the demultiplexer (the tuner making the service's stream
// as it plays), against decoding the same stream's first picture straight
// from memory; and the processor time of the filter and the tuner together
// while a service plays, against the wall time.
#include <benchmark/benchmark.h>

#include <ctime>

#include <windows.h>
#include <pl_comobj.h>
#include <pl_dshow.h>
#include <pl_platform.h>

#include "shared/nx3420_ioctl.h"
#include "shared/nx_demux.h"
#include "sim_ts_decode.h"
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
  // The process's first tune loads the fonts and codecs once.
  const DWORD first = GetTickCount();
  rig.Tune();
  state.counters["first_tune_ms"] = GetTickCount() - first;
  for (auto _ : state) {
    // The tune starts the service's stream: its encoders are the tuner's own time.
    const DWORD start = GetTickCount();
    rig.Tune();
    Graph g;
    g.demux->CheckStream(0);
    g.RenderAndRun();
    if (!g.WaitFor(NXDEMUX_EVENT_VIDEO_READY)) state.SkipWithError("no picture");
    state.SetIterationTime((GetTickCount() - start) / 1000.0);
  }
}
BENCHMARK(BM_TuneToFirstPicture)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: the same stream's first picture decoded from memory.
void BM_FirstPictureFromMemory(benchmark::State& state) {
  SimTsClip clip = sim_ts_make_clip("KBS1 TV", false, 2);
  for (auto _ : state) {
    bool got = false;
    sim_ts_decode_pictures(clip.bytes, [&](const AVFrame*) { return !(got = true); });
    if (!got) state.SkipWithError("no picture");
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
