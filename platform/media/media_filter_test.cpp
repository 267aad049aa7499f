// A filter made outside the media library, the way a broadcast
// demultiplexer is: registered by class, added to a graph, rendered, fed
// with pictures it decodes itself, raising its own events and following the
// graph's state.
#include <gtest/gtest.h>

#include <atomic>

extern "C" {
#include <libavformat/avformat.h>
}

#include "file_player.h"
#include "media_decoder.h"
#include "media_filter.h"
#include "media_stream_testing.h"
#include "media_testing.h"
#include "pl_comobj.h"
#include "pl_surface.h"
#include "video_renderer.h"

using namespace media_test;

namespace {

const CLSID CLSID_TestDemux = {0x1A2B3C4D, 0x0001, 0x0002, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
const LONG EC_TEST_EVENT = EC_USER + 1;

AM_MEDIA_TYPE video_type(LONG w, LONG h) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.formattype = FORMAT_VideoInfo;
  mt.cbFormat = sizeof(VIDEOINFOHEADER);
  auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  *vih = VIDEOINFOHEADER{};
  vih->bmiHeader.biWidth = w;
  vih->bmiHeader.biHeight = h;
  mt.pbFormat = reinterpret_cast<BYTE*>(vih);
  return mt;
}

class TestDemux final : public plm::Filter {
 public:
  static std::atomic<int> runs, pauses, stops;
  TestDemux() : Filter(CLSID_TestDemux) {
    AM_MEDIA_TYPE v = video_type(160, 120);
    AddPin(L"Video", PINDIR_OUTPUT)->SetMediaType(v);
    FreeMediaType(v);
    AM_MEDIA_TYPE a{};
    a.majortype = MEDIATYPE_Audio;
    AddPin(L"Audio", PINDIR_OUTPUT)->SetMediaType(a);
  }
  static HRESULT Create(REFIID iid, void** out) {
    auto* f = new TestDemux;
    HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
  }
  // Decodes the first pictures of a file and shows them, as the filter's
  // reader thread would.
  int ShowPicturesOf(const std::string& hostPath, int count) {
    auto sink = DownstreamVideoSink(PinAt(0));
    if (!sink) return -1;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, hostPath.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(fmt, nullptr);
    int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    plm::Decoder dec;
    int shown = 0;
    if (stream >= 0 && dec.Open(fmt->streams[stream]->codecpar, fmt->streams[stream]->time_base)) {
      AVPacket* pkt = av_packet_alloc();
      while (shown < count && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream)
          dec.Decode(pkt, [&](AVFrame* f) {
            if (shown < count && SUCCEEDED(sink->ShowFrame(f))) shown++;
          });
        av_packet_unref(pkt);
      }
      av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return shown;
  }

 protected:
  HRESULT OnRun(FILTER_STATE, REFERENCE_TIME) override {
    runs++;
    return S_OK;
  }
  HRESULT OnPause(FILTER_STATE) override {
    pauses++;
    return S_OK;
  }
  HRESULT OnStop(FILTER_STATE) override {
    stops++;
    return S_OK;
  }
};
std::atomic<int> TestDemux::runs{0}, TestDemux::pauses{0}, TestDemux::stops{0};

TEST(MediaFilter, AnOutsideFilterJoinsAGraphShowsPicturesAndRaisesEvents) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  pl_com_register_class(CLSID_TestDemux, TestDemux::Create);
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()));
  Ref<IBaseFilter> demux;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, demux.vout()));
  ASSERT_EQ(S_OK, graph->AddFilter(demux.p, L".Test Demux Filter"));
  // A second filter under a taken name gets a changed one.
  Ref<IBaseFilter> other;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, other.vout()));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph->AddFilter(other.p, L".Test Demux Filter"));
  EXPECT_EQ(S_OK, graph->RemoveFilter(other.p));
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->RemoveFilter(other.p));

  Ref<IEnumPins> pins;
  ASSERT_EQ(S_OK, demux->EnumPins(pins.out()));
  IPin* pin[2] = {};
  ULONG n = 0;
  ASSERT_EQ(S_OK, pins->Next(2, pin, &n));
  EXPECT_EQ(S_OK, graph->Render(pin[0]));
  EXPECT_EQ(S_OK, graph->Render(pin[1]));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph->Render(pin[0]));
  pin[0]->Release();
  pin[1]->Release();
  Ref<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, graph->FindFilterByName(L"Video Renderer", renderer.out()));
  Ref<IBasicVideo> video;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicVideo, video.vout()));
  LONG w = 0, h = 0;
  EXPECT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(160, w);
  EXPECT_EQ(120, h);

  Ref<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
  ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 320, 240));
  Ref<IMediaControl> control;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.vout()));
  int runs = TestDemux::runs, stops = TestDemux::stops;
  ASSERT_EQ(S_OK, control->Run());
  EXPECT_EQ(runs + 1, TestDemux::runs);

  auto* filter = static_cast<TestDemux*>(demux.p);
  std::string host;
  ASSERT_TRUE(pl_map_path(place_fixture("clip.avi").c_str(), &host));
  EXPECT_EQ(3, filter->ShowPicturesOf(host, 3));
  PlOverlay overlay;
  ASSERT_TRUE(pl_overlay_view(&overlay));
  EXPECT_TRUE(pl_overlay_showing(&overlay));
  uint32_t px = overlay.surface.pixels[120 * overlay.surface.stride + 160];
  EXPECT_NEAR(0x20, int((px >> 16) & 0xFF), 24);
  EXPECT_NEAR(0xC0, int(px & 0xFF), 24);

  // The filter's own event, with its parameters, through the graph's queue.
  Ref<IMediaEventEx> events;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEventEx, events.vout()));
  ASSERT_EQ(S_OK, filter->NotifyEvent(EC_TEST_EVENT, 3, 1));
  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_TEST_EVENT, code);
  EXPECT_EQ(3, p1);
  EXPECT_EQ(1, p2);

  ASSERT_EQ(S_OK, control->Stop());
  EXPECT_EQ(stops + 1, TestDemux::stops);
  EXPECT_FALSE(pl_overlay_showing(&overlay));
  // A picture that comes after the stop stays off the screen.
  EXPECT_EQ(0, filter->ShowPicturesOf(host, 1));
  EXPECT_FALSE(pl_overlay_showing(&overlay));
  pl_overlay_close(&overlay);
  // Out of the graph, the filter has nowhere to raise events.
  ASSERT_EQ(S_OK, graph->RemoveFilter(demux.p));
  EXPECT_EQ(E_UNEXPECTED, filter->NotifyEvent(EC_TEST_EVENT, 0, 0));
  CoUninitialize();
}

TEST(MediaFilter, TheDecoderSkipsDamagedPacketsAndDrainsAtTheEnd) {
  std::string host;
  ASSERT_TRUE(pl_map_path(place_fixture("clip.avi").c_str(), &host));
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(0, avformat_open_input(&fmt, host.c_str(), nullptr, nullptr));
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(stream, 0);
  plm::Decoder dec;
  ASSERT_TRUE(dec.Open(fmt->streams[stream]->codecpar, fmt->streams[stream]->time_base));
  AVPacket* pkt = av_packet_alloc();
  int frames = 0, packets = 0;
  auto count = [&](AVFrame* f) {
    EXPECT_EQ(160, f->width);
    frames++;
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == stream) {
      // Every third packet arrives as garbage.
      if (++packets % 3 == 0)
        for (int i = 0; i < pkt->size; i++) pkt->data[i] = static_cast<uint8_t>(i * 37);
      EXPECT_GE(dec.Decode(pkt, count), 0);
    }
    av_packet_unref(pkt);
  }
  EXPECT_GE(dec.Decode(nullptr, count), 0);
  EXPECT_GE(frames, packets * 2 / 3 - 1);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
}

// A stream read through a custom I/O context (as a broadcast filter reads its
// ring): the player paces it on the platform clock and shows every picture.
TEST(MediaFilter, ThePlayerRunsOverACustomReaderOnThePlatformClock) {
  pl_clock_set_manual(true);
  MemoryStream stream(fixture_bytes("clip.mpg"));
  AVFormatContext* fmt = stream.Open();
  ASSERT_NE(nullptr, fmt);
  int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  std::atomic<int> completes{0};
  auto* renderer = new plm::VideoRenderer;
  {
    plm::FilePlayer player(fmt, video, audio, [&](LONG code, LONG_PTR, LONG_PTR) {
      if (code == EC_COMPLETE) completes++;
    });
    ASSERT_EQ(S_OK, renderer->Run(0));
    player.SetSinks(plm::ComPtr<plm::IPlVideoSink>(renderer), {});
    player.Run();
    // The clock moves one picture's time (40 ms) a step, and on only once
    // the renderer has shown the picture that step made due (or, where a
    // step made none due, after a while): however busy the machine, no
    // picture comes late.
    for (int w = 0; w < 20000 && renderer->FramesShown() == 0; w++)  // the first picture, shown at once
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 1000 && completes == 0; i++) {
      uint64_t shown = renderer->FramesShown();
      pl_clock_advance(40);
      for (int w = 0; w < 2000 && completes == 0 && renderer->FramesShown() == shown; w++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(1, completes.load());
    // 25 pictures a second over the stream's 1.7 s: the few the clip's own
    // time stamps put at one time aside, every one shown.
    EXPECT_GE(renderer->FramesShown(), 40u) << player.Dropped() << " dropped";
    EXPECT_LE(player.MaxQueued(), plm::FilePlayer::kMaxQueued);
  }  // the player joins its thread and closes the reader
  renderer->Stop();
  renderer->Release();
  pl_clock_set_manual(false);
}

}  // namespace
