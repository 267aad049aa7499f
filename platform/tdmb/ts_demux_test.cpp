// The demultiplexer filter in a graph, reading the simulated tuner's TS ring
// as the player's graph does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <windows.h>
#include <pl_comobj.h>
#include <pl_dshow.h>
#include <pl_platform.h>
#include <pl_surface.h>

#include "shared/nx3420_ioctl.h"
#include "shared/nx_demux.h"
#include "sim_ts_picture.h"
#include "sim_tuner.h"

namespace {

const char* kScenario =
    "rf 30|0|0|0\n"
    "ensemble 181280|KBS\n"
    "service KBS1 TV|0|0x1111|544|0\n"
    "service KBS2 TV|0|0x1112|544|0\n"
    "service KBS Radio|1|0x1113|128|0\n";

template <class T>
struct Ref {
  T* p = nullptr;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  void** vout() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};

class TsDemuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tuner.LoadScenario(kScenario));
    sim_tuner_install(&tuner);
    reg = RegisterDevice(L"NXI", 1, NX_DRIVER_DLL, 0);
    ASSERT_NE(reg, nullptr);
    player = CreateFile(NX_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NxTsDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.vout()));
    ASSERT_EQ(S_OK, graph->AddFilter(filter.p, NX_DEMUX_FILTER_NAME));
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_INxDemux, demux.vout()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEventEx, events.vout()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.vout()));
  }
  void TearDown() override {
    if (control.p) control->Stop();
    control.reset();
    events.reset();
    demux.reset();
    filter.reset();
    graph.reset();
    CoUninitialize();
    if (player != INVALID_HANDLE_VALUE) CloseHandle(player);
    if (reg) DeregisterDevice(reg);
    sim_tuner_install(nullptr);
  }

  void Tune(int32_t type, int32_t sid) {
    NxSetChannelRequest req{};
    req.frequency = 181280;
    req.type = type;
    req.sid = sid;
    req.withVideo = 1;
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(player, IOCTL_NX_SET_CHANNEL, &req, sizeof req, nullptr, 0, &n, nullptr));
  }
  void TsControl(int32_t op, const void* data = nullptr, int32_t length = 0) {
    NxTsControlRequest req{};
    req.op = op;
    req.data = const_cast<void*>(data);
    req.length = length;
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(player, IOCTL_NX_TS_CONTROL, &req, sizeof req, nullptr, 0, &n, nullptr));
  }
  // Renders both pins and runs the graph, the picture at 0, 0, 320 x 240.
  void RenderAndRun() {
    Ref<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(reinterpret_cast<IEnumPins**>(pins.vout())));
    IPin* pin[2] = {};
    ULONG got = 0;
    ASSERT_EQ(S_OK, pins->Next(2, pin, &got));
    EXPECT_EQ(S_OK, graph->Render(pin[0]));
    EXPECT_EQ(S_OK, graph->Render(pin[1]));
    pin[0]->Release();
    pin[1]->Release();
    Ref<IVideoWindow> window;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
    ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 320, 240));
    ASSERT_EQ(S_OK, control->Run());
  }
  // Waits for the filter's event with sub-code sub (and value, unless -1);
  // the sub-codes seen before it go to seen.
  bool WaitFor(int32_t sub, LONG_PTR value = -1, uint64_t ms = 15000) {
    const uint64_t until = GetTickCount() + ms;
    while (GetTickCount() < until) {
      LONG code;
      LONG_PTR p1, p2;
      if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
      events->FreeEventParams(code, p1, p2);
      if (code != EC_NXDEMUX_EVENT) continue;
      seen.push_back((int32_t)p1);
      if (p1 == sub && (value == -1 || p2 == value)) return true;
    }
    return false;
  }

  SimTuner tuner;
  HANDLE reg = nullptr;
  HANDLE player = INVALID_HANDLE_VALUE;
  Ref<IGraphBuilder> graph;
  Ref<IBaseFilter> filter;
  Ref<INxDemux> demux;
  Ref<IMediaEventEx> events;
  Ref<IMediaControl> control;
  std::vector<int32_t> seen;
};

TEST_F(TsDemuxTest, AnEmptyRingFailsTheStreamCheck) { EXPECT_EQ(E_FAIL, demux->CheckStream(0)); }

TEST_F(TsDemuxTest, ATelevisionServicePlaysSoundThenPictureUnderTheKeyColour) {
  Tune(0, 0x1111);
  ASSERT_EQ(S_OK, demux->CheckStream(0));
  RenderAndRun();
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_VIDEO_READY));
  EXPECT_NE(std::find(seen.begin(), seen.end(), NXDEMUX_EVENT_AUDIO_READY), seen.end());
  int32_t flags = 0;
  EXPECT_EQ(S_OK, demux->Control(NXDEMUX_CTRL_STREAM_READY, nullptr, 0, &flags, 4));
  EXPECT_EQ(3, flags);
  EXPECT_EQ(E_INVALIDARG, demux->Control(NXDEMUX_CTRL_STREAM_READY, nullptr, 0, &flags, 2));

  // The service's own colour on the overlay, above the moving bar.
  PlOverlay overlay;
  ASSERT_TRUE(pl_overlay_view(&overlay));
  const uint32_t want = sim_ts_clip_colour("KBS1 TV");
  uint32_t px = overlay.surface.pixels[60 * overlay.surface.stride + 160];
  for (int shift : {16, 8, 0})
    EXPECT_NEAR(int((want >> shift) & 0xFF), int((px >> shift) & 0xFF), 24) << std::hex << want << " " << px;
  // The label and the time in white above and below it.
  for (const RECT& band : {kSimTsLabelRect, kSimTsTimeRect}) {
    int white = 0;
    for (int y = band.top; y < band.bottom; y++)
      for (int x = band.left; x < band.right; x++)
        white += (overlay.surface.pixels[y * overlay.surface.stride + x] & 0xE0E0E0) == 0xE0E0E0;
    EXPECT_GT(white, 100) << band.top;
  }

  // Sound only: the picture leaves the overlay.
  EXPECT_EQ(S_OK, demux->SetOutputMode(1));
  EXPECT_FALSE(pl_overlay_showing(&overlay));
  pl_overlay_close(&overlay);
}

// True once the overlay's pixel above the bar (of a picture whose box
// starts at x) shows colour (0x00RRGGBB).
bool OverlayShows(uint32_t want, uint64_t ms = 10000, int x = 0) {
  bool seen = false;
  for (const DWORD until = GetTickCount() + (DWORD)ms; !seen && GetTickCount() < until; Sleep(20)) {
    // The renderer makes its plane with its first picture.
    PlOverlay overlay;
    if (!pl_overlay_view(&overlay)) continue;
    uint32_t px = overlay.surface.pixels[60 * overlay.surface.stride + x + 160];
    pl_overlay_close(&overlay);
    seen = true;
    for (int shift : {16, 8, 0}) seen = seen && std::abs(int((want >> shift) & 0xFF) - int((px >> shift) & 0xFF)) <= 24;
  }
  return seen;
}

TEST_F(TsDemuxTest, ATuneToAnotherServiceWhileDecodingShowsThatService) {
  const uint32_t one = sim_ts_clip_colour("KBS1 TV"), two = sim_ts_clip_colour("KBS2 TV");
  int apart = 0;
  for (int shift : {16, 8, 0})
    apart = std::max(apart, std::abs(int((one >> shift) & 0xFF) - int((two >> shift) & 0xFF)));
  ASSERT_GT(apart, 48) << "the two services must look different";
  Tune(0, 0x1111);
  RenderAndRun();
  ASSERT_TRUE(OverlayShows(one));
  // The ring starts over with the other service's stream, mid-packet for
  // the reader.
  Tune(0, 0x1112);
  EXPECT_TRUE(OverlayShows(two));
}

TEST_F(TsDemuxTest, ARadioServiceIsSoundOnly) {
  Tune(1, 0x1113);
  ASSERT_EQ(S_OK, demux->CheckStream(0));
  RenderAndRun();
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_AUDIO_READY));
  int32_t streams = 0;
  EXPECT_EQ(S_OK, demux->GetStreamInfo(&streams));
  EXPECT_EQ(1, streams);
}

TEST_F(TsDemuxTest, VideoOffThenTheIconsPlaceKeepsThePictureOff) {
  // The icon view: video off, then the video rectangle moves and the owner
  // is told; the emptied picture is never drawn again. Video back on: the
  // next picture shows at the new place.
  const uint32_t colour = sim_ts_clip_colour("KBS1 TV");
  Tune(0, 0x1111);
  RenderAndRun();
  ASSERT_TRUE(OverlayShows(colour));
  ASSERT_EQ(S_OK, demux->SetOutputMode(1));
  Ref<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
  EXPECT_EQ(S_OK, window->SetWindowPosition(480, 0, 320, 240));
  EXPECT_EQ(S_OK, window->NotifyOwnerMessage(0, WM_MOVE, 0, 0));
  EXPECT_EQ(S_OK, window->put_Visible(OATRUE));
  PlOverlay overlay;
  ASSERT_TRUE(pl_overlay_view(&overlay));
  EXPECT_FALSE(pl_overlay_showing(&overlay));
  pl_overlay_close(&overlay);
  ASSERT_EQ(S_OK, demux->SetOutputMode(2));
  EXPECT_TRUE(OverlayShows(colour, 10000, 480));
}

TEST_F(TsDemuxTest, TheReceptionAtTheStartIsReportedGoodOrWeak) {
  // Whatever an earlier tune left behind, the filter tells the reception
  // it finds when it starts: good as well as weak.
  const struct {
    int snr;
    LONG_PTR weak;
  } cases[] = {{30, 0}, {3, 1}};
  bool rendered = false;
  for (const auto& c : cases) {
    tuner.SetRf(c.snr, c.weak ? 2000000 : 0, c.weak ? 100000 : 0, c.weak ? 1000 : 0);
    Tune(0, 0x1111);
    seen.clear();
    if (!rendered) {
      RenderAndRun();
      rendered = true;
    } else {
      ASSERT_EQ(S_OK, control->Run());
    }
    EXPECT_TRUE(WaitFor(NXDEMUX_EVENT_SIGNAL, c.weak)) << c.snr;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), NXDEMUX_EVENT_SIGNAL), 1) << c.snr;
    control->Stop();
  }
}

TEST_F(TsDemuxTest, SignalFollowsTheTunersRf) {
  Tune(0, 0x1111);
  RenderAndRun();
  tuner.SetRf(3, 2000000, 100000, 1000);
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_SIGNAL, 1));
  tuner.SetRf(30, 0, 0, 0);
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_SIGNAL, 0));
}

// What goes wrong in the ring while the filter plays, and the event it gives.
struct RingFault {
  const char* name;
  const char* statement;  // to the tuner, once the picture plays
  int32_t event;
};

class TsDemuxFaults : public TsDemuxTest, public ::testing::WithParamInterface<RingFault> {};

TEST_P(TsDemuxFaults, TheFilterReportsAndKeepsGoing) {
  Tune(0, 0x1111);
  RenderAndRun();
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_VIDEO_READY));
  if (std::string(GetParam().statement) == "stop") {
    int32_t type = 0;
    DWORD n = 0;
    ASSERT_TRUE(DeviceIoControl(player, IOCTL_NX_STOP_STREAM, &type, 4, nullptr, 0, &n, nullptr));
  } else {
    ASSERT_TRUE(tuner.Command(GetParam().statement));
  }
  ASSERT_TRUE(WaitFor(GetParam().event));
  // A tune afterwards plays again.
  tuner.Command("ts_stall 0");
  TsControl(NX_TS_RESET);
  Tune(0, 0x1111);
  ASSERT_EQ(S_OK, control->Stop());
  ASSERT_EQ(S_OK, control->Run());
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_VIDEO_READY));
}

INSTANTIATE_TEST_SUITE_P(Ring, TsDemuxFaults,
                         ::testing::Values(RingFault{"stall", "ts_stall 1", NXDEMUX_EVENT_EMPTY_DATA},
                                           RingFault{"stop", "stop", NXDEMUX_EVENT_EMPTY_DATA},
                                           RingFault{"garbage", "ts_garbage 600000", NXDEMUX_EVENT_RESTART_NEEDED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TsDemuxTest, CaptureWritesTheBytesTheRingCarried) {
  // The service broadcasts a file of the user's, so the bytes are known.
  SimTsClip clip = sim_ts_make_clip("Own clip", false, 1);
  ASSERT_FALSE(clip.bytes.empty());
  const std::string own = pl_root_dir() + "/own.ts";
  std::ofstream(own, std::ios::binary).write(reinterpret_cast<const char*>(clip.bytes.data()), clip.bytes.size());
  ASSERT_TRUE(tuner.Command("ts_file 0x1111|" + own));
  const wchar_t path[] = L"\\SDMMC\\capture.ts";
  std::string host;
  ASSERT_TRUE(pl_map_path(path, &host));
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  Tune(0, 0x1111);
  TsControl(NX_TS_CAPTURE_START, path, (int32_t)(wcslen(path) * 2));
  ASSERT_EQ(S_OK, demux->SetCaptureMode(1, 0, 0));
  ASSERT_EQ(S_OK, demux->CheckStream(0));
  RenderAndRun();
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_CAPTURE_READY));
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_VIDEO_READY));
  TsControl(NX_TS_CAPTURE_STOP);
  std::ifstream in(host, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(file.size(), 188u);
  for (size_t i = 0; i < file.size(); i++) ASSERT_EQ(clip.bytes[i % clip.bytes.size()], file[i]) << "at byte " << i;
}

TEST_F(TsDemuxTest, ReleasingWhileTheReaderRunsJoinsIt) {
  Tune(0, 0x1111);
  RenderAndRun();
  ASSERT_TRUE(WaitFor(NXDEMUX_EVENT_AUDIO_READY));
  // No stop: the graph's release stops the filter and its thread.
  control.reset();
  events.reset();
  demux.reset();
  filter.reset();
  graph.reset();
}

}  // namespace
