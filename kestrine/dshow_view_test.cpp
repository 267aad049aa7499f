// The DirectShow view over the platform's media graph with a stand-in
// demultiplexer registered under the real filter's class: the volume curve,
// the rectangle clamp, a tune that builds and runs the graph and reports the
// picture, and the request generations.
#include <gtest/gtest.h>

#include <pl_platform.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "dshow_view.h"
#include "dshow_view_math.h"
#include "media_filter.h"
#include "nx3420_driver.h"
#include "nxlib.h"
#include "nxlib_testing.h"
#include "player_testing.h"
#include "shared/nx_demux.h"
#include "sim_tuner.h"

namespace {

// Stands in for the demultiplexer: two output pins (video, sound), the
// private interface, and the video-ready event once the graph runs.
class FakeDemux final : public plm::Filter, public INxDemux {
 public:
  static std::atomic<int> created, runs;
  static std::atomic<int> outputMode;
  FakeDemux() : Filter(CLSID_NxTsDemux) {
    AM_MEDIA_TYPE v{};
    v.majortype = MEDIATYPE_Video;
    v.formattype = FORMAT_VideoInfo;
    v.cbFormat = sizeof(VIDEOINFOHEADER);
    auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *vih = VIDEOINFOHEADER{};
    vih->bmiHeader.biWidth = 320;
    vih->bmiHeader.biHeight = 240;
    v.pbFormat = reinterpret_cast<BYTE*>(vih);
    AddPin(L"Video", PINDIR_OUTPUT)->SetMediaType(v);
    FreeMediaType(v);
    AM_MEDIA_TYPE a{};
    a.majortype = MEDIATYPE_Audio;
    AddPin(L"Audio", PINDIR_OUTPUT)->SetMediaType(a);
    created++;
  }
  static HRESULT Create(REFIID iid, void** out) {
    auto* f = new FakeDemux;
    HRESULT hr = f->Filter::QueryInterface(iid, out);
    f->Filter::Release();
    return hr;
  }
  // IUnknown of the private interface goes to the filter's.
  PLM_FILTER_UNKNOWN
  HRESULT GetVersion(DWORD*) override { return E_NOTIMPL; }
  HRESULT CheckStream(int32_t) override { return S_OK; }
  HRESULT GetOutputMode(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetOutputMode(int32_t mode) override {
    outputMode = mode;
    return S_OK;
  }
  HRESULT SetCaptureMode(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT GetStreamInfo(int32_t*) override { return E_NOTIMPL; }
  HRESULT Control(int32_t code, void*, int32_t, void* out, int32_t outSize) override {
    if (code != NXDEMUX_CTRL_STREAM_READY || outSize < 4) return E_INVALIDARG;
    *static_cast<DWORD*>(out) = 3;
    return S_OK;
  }
  HRESULT Raise(LONG sub, LONG_PTR p2 = 0) { return NotifyEvent(EC_NXDEMUX_EVENT, sub, p2); }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_INxDemux) return E_NOINTERFACE;
    *out = static_cast<INxDemux*>(this);
    Filter::AddRef();
    return S_OK;
  }
  HRESULT OnRun(FILTER_STATE, REFERENCE_TIME) override {
    runs++;
    g_last = this;
    Raise(NXDEMUX_EVENT_VIDEO_READY);
    return S_OK;
  }
  HRESULT OnStop(FILTER_STATE) override {
    if (g_last == this) g_last = nullptr;
    return S_OK;
  }

 public:
  static std::atomic<FakeDemux*> g_last;
};
std::atomic<int> FakeDemux::created{0}, FakeDemux::runs{0}, FakeDemux::outputMode{-1};
std::atomic<FakeDemux*> FakeDemux::g_last{nullptr};

TEST(DShowViewMath, VolumeCurveFromLevelToHundredthsOfADecibel) {
  const std::pair<int32_t, LONG> cases[] = {{1000, 0}, {500, -600}, {0, -9640}, {5, -9640}, {2000, 0}, {-50, -9640}};
  for (auto [level, db] : cases) EXPECT_EQ(DShowVolumeForLevel(level), db) << level;
  EXPECT_EQ(VolumeDbToAmplitude(0), 65535);
  EXPECT_EQ(VolumeDbToAmplitude(-965), 0);
  EXPECT_EQ(AmplitudeToDb(0), -964);
}

TEST(DShowViewMath, RectangleIsClampedToTheScreen) {
  const struct {
    RECT in, out;
  } cases[] = {
      {{0, 0, 900, 600}, {0, 0, 800, 480}},
      {{800, 480, 900, 600}, {0, 0, 800, 480}},
      {{-5, -5, -1, -1}, {0, 0, 800, 480}},
      {{480, 0, 800, 240}, {480, 0, 800, 240}},
  };
  for (const auto& c : cases) {
    RECT r = ClampVideoRect(c.in, 800, 480);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({c.out.left, c.out.top, c.out.right, c.out.bottom}));
  }
}

std::vector<WPARAM> g_notes;
LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NXLIB_NOTIFY) {
    g_notes.push_back(w);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

class DShowView : public ::testing::Test {
 protected:
  SimTuner tuner;
  HWND owner = nullptr;
  void SetUp() override {
    UseFreshPlayerFolder();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pl_com_register_class(CLSID_NxTsDemux, FakeDemux::Create);
    ASSERT_TRUE(
        tuner.LoadScenario("rf 30|0|0|0\nensemble 184736|MBC\nservice KBS 1|0|0x3333|544|0\n"
                           "service MY MBC|0|0x2222|544|0\n"));
    sim_tuner_install(&tuner);
    nxlib_SetMessenger(nullptr);
    nxlib_SetView(NxDShowView());
    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"DShowOwner";
    RegisterClass(&wc);
    owner = CreateWindow(L"DShowOwner", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_notes.clear();
    ASSERT_EQ(libnx3420_init(), 1);
    // The view waits 3 s of the platform clock for its window: at the
    // fast clock that is a few host milliseconds, too short on a busy
    // machine, so the view starts on the real clock.
    pl_clock_set_scale(1);
    ASSERT_EQ(nxlib_InitApp(owner, WM_NXLIB_NOTIFY), 1);
    pl_clock_set_scale(50);
    EXPECT_EQ(libnx_dshow_GraphState(), 1);
  }
  void TearDown() override {
    nxlib_ReleaseApp();
    Pump([] { return std::count(g_notes.begin(), g_notes.end(), NX_MSG_APP_RELEASED) > 0; });
    EXPECT_EQ(libnx_dshow_GraphState(), 0);  // the viewer thread has ended
    nxlib_SetView(nullptr);
    sim_tuner_install(nullptr);
    DestroyWindow(owner);
  }
  bool Pump(const std::function<bool()>& done) { return PumpMessagesUntil(done); }
  int Count(int code) { return (int)std::count(g_notes.begin(), g_notes.end(), (WPARAM)code); }
  int RowOf(const char* label) {
    for (int r = 0; r < nxlib_GetChannelCount(); r++)
      if (strcmp(nxlib_GetChannelAt(r)->label, label) == 0) return r;
    return -1;
  }
  void Scan() {
    nxlib_SetRegion(0);
    nxlib_RequestScanAll();
    ASSERT_TRUE(Pump([&] { return Count(NX_MSG_SCAN_END) > 0; }));
    ASSERT_TRUE(Pump([&] { return nxlib_GetSnr() != 0; }));  // the RF poll has seen the signal
  }
};

TEST_F(DShowView, TuneBuildsAndRunsTheGraphAndReportsThePicture) {
  Scan();
  nxlib_TuneChannel(RowOf("MY MBC"));
  ASSERT_TRUE(Pump([&] { return Count(NX_MSG_VIDEO_READY) > 0; }));
  EXPECT_EQ(libnx_dshow_GraphState(), 3);
  DWORD flags = 0;
  EXPECT_EQ(DSHOW_DEMUX_GET_STREAM_READY(&flags), S_OK);
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(DisableVideo(1), S_OK);
  EXPECT_EQ(FakeDemux::outputMode.load(), 1);
  EXPECT_EQ(DisableVideo(0), S_OK);
  EXPECT_EQ(FakeDemux::outputMode.load(), 2);
}

TEST_F(DShowView, OfTwoQuickStartsOnlyTheNewerPlaysAndOldEventsAreDropped) {
  Scan();
  int runs = FakeDemux::runs;
  nxlib_TuneChannel(RowOf("KBS 1"));
  nxlib_TuneChannel(RowOf("MY MBC"));
  ASSERT_TRUE(Pump([&] { return Count(NX_MSG_VIDEO_READY) > 0 && tuner.lastTunedSid() == 0x2222; }));
  ASSERT_TRUE(Pump([&] { return libnx_dshow_GraphState() == 3; }));
  EXPECT_EQ(FakeDemux::runs - runs, 1);

  // A newer request makes events of the running graph stale.
  int ready = Count(NX_MSG_VIDEO_READY);
  NxDShowView()->SetRequestGeneration(1000);
  FakeDemux* f = FakeDemux::g_last;
  ASSERT_NE(f, nullptr);
  f->Raise(NXDEMUX_EVENT_VIDEO_READY);
  f->Raise(NXDEMUX_EVENT_SIGNAL, 1);  // signal reports are never stale
  ASSERT_TRUE(Pump([&] { return Count(NX_MSG_SVC_WEAK_SIGNAL) > 0; }));
  EXPECT_EQ(Count(NX_MSG_VIDEO_READY), ready);
}

TEST_F(DShowView, DemultiplexerEventsBecomeNotifications) {
  Scan();
  nxlib_TuneChannel(RowOf("MY MBC"));
  ASSERT_TRUE(Pump([&] { return Count(NX_MSG_VIDEO_READY) > 0 && libnx_dshow_GraphState() == 3; }));
  FakeDemux* f = FakeDemux::g_last;
  ASSERT_NE(f, nullptr);
  const struct {
    LONG sub;
    LONG_PTR p2;
    int code;
  } cases[] = {
      {NXDEMUX_EVENT_AUDIO_READY, 0, NX_MSG_AUDIO_READY},
      {NXDEMUX_EVENT_CAPTION_READY, 0, NX_MSG_CAPTION_READY},
      {NXDEMUX_EVENT_SLS_READY, 0, NX_MSG_DAB_SLS_READY},
      {NXDEMUX_EVENT_CAPTURE_READY, 0, NX_MSG_CAPTURE_READY},
      {NXDEMUX_EVENT_SIGNAL, 0, NX_MSG_SVC_GOOD_SIGNAL},
      {NXDEMUX_EVENT_SIGNAL, 1, NX_MSG_SVC_WEAK_SIGNAL},
      // Last: the library answers these by tuning again, which replaces the graph.
      {NXDEMUX_EVENT_EMPTY_DATA, 0, NX_MSG_EMPTY_DATA},
  };
  f->Filter::AddRef();  // raised events need the filter, even after the graph lets it go
  for (const auto& c : cases) {
    int before = Count(c.code);
    f->Raise(c.sub, c.p2);
    EXPECT_TRUE(Pump([&] { return Count(c.code) > before; })) << c.sub;
  }
  f->Filter::Release();
}

}  // namespace
