// The file player's seeks on clips whose every picture shows its own number:
// after a seek the picture cued is the one due at the target, in every
// container the terminal plays, whether the target is a key picture or lies
// between two.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "file_player.h"
#include "media_stream_testing.h"
#include "media_testing.h"
#include "pl_comobj.h"
#include "pl_dshow.h"

using namespace media_test;

namespace {

const REFERENCE_TIME kMs = 10000;
const REFERENCE_TIME kFrame = 40 * kMs;  // 25 pictures a second

// Reads the number a picture of the counting clips shows: eight columns
// 20 pixels wide, least significant bit on the left, light for 1.
int PictureNumber(const AVFrame* f) {
  int n = 0;
  for (int bit = 0; bit < 8; bit++)
    if (f->data[0][60 * f->linesize[0] + bit * 20 + 10] > 128) n |= 1 << bit;
  return n;
}

// A video sink that keeps the number of the last picture shown.
class NumberSink final : public plm::IPlVideoSink {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  void SetNativeSize(LONG, LONG) override {}
  HRESULT ShowFrame(const AVFrame* f) override {
    std::lock_guard<std::mutex> g(m_);
    last_ = PictureNumber(f);
    shown_++;
    return S_OK;
  }
  void ClearPicture() override {}
  uint64_t FramesShown() override {
    std::lock_guard<std::mutex> g(m_);
    return shown_;
  }
  int Last() {
    std::lock_guard<std::mutex> g(m_);
    return last_;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex m_;
  int last_ = -1;
  uint64_t shown_ = 0;
};

// The player of one counting clip, paused, with the cue reported.
class CountingClip {
 public:
  explicit CountingClip(const std::string& name) {
    std::string host;
    EXPECT_TRUE(pl_map_path(place_fixture(name).c_str(), &host));
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, host.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(fmt, nullptr);
    int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Picture k is due from firstPicture + k pictures' time on, in the
    // player's time (which starts at the file's first stamp).
    AVStream* st = fmt->streams[video];
    firstPicture =
        av_rescale_q(st->start_time, st->time_base, AVRational{1, 10000000}) - av_rescale(fmt->start_time, 10, 1);
    player = std::make_unique<plm::FilePlayer>(fmt, video, -1, [](LONG, LONG_PTR, LONG_PTR) {});
    player->SetSinks(plm::ComPtr<plm::IPlVideoSink>(&sink), {});
    player->SetCuedCallback([this] {
      std::lock_guard<std::mutex> g(m_);
      cues_++;
      cued_.notify_all();
    });
    player->Pause();
    // The first picture is cued on the pause; seeks start after it.
    std::unique_lock<std::mutex> lk(m_);
    cued_.wait_for(lk, std::chrono::seconds(30), [&] { return cues_ > 0; });
  }
  ~CountingClip() { player.reset(); }
  // Seeks and waits for the picture cued there; its number, -1 without one.
  int SeekAndShow(REFERENCE_TIME target) {
    int before;
    {
      std::lock_guard<std::mutex> g(m_);
      before = cues_;
    }
    if (player->Seek(target) != S_OK) return -1;
    std::unique_lock<std::mutex> lk(m_);
    if (!cued_.wait_for(lk, std::chrono::seconds(30), [&] { return cues_ > before; })) return -1;
    return sink.Last();
  }

  REFERENCE_TIME firstPicture = 0;
  NumberSink sink;
  std::unique_ptr<plm::FilePlayer> player;

 private:
  std::mutex m_;
  std::condition_variable cued_;
  int cues_ = 0;
};

TEST(FilePlayerSeek, ShowsThePictureDueAtTheTargetInEveryContainer) {
  // Key pictures are 0, 25, 50, ...; each case names the picture and how
  // far into its time the target lies. Forward and back again, far and
  // near, so that a reader left in the wrong place shows.
  const struct {
    int picture;
    REFERENCE_TIME into;
  } targets[] = {
      {50, 0},          // on a key picture
      {62, 20 * kMs},   // in the middle of a group
      {74, 39 * kMs},   // the last picture before a key picture
      {37, 20 * kMs},   // back, between key pictures
      {125, 0},         // a key picture far ahead
      {137, 1 * kMs},   // just after a picture starts
      {12, 20 * kMs},   // back to the first group
      {0, 0},           // the start
      {144, 20 * kMs},  // near the end
      {99, 20 * kMs},   // back again into the middle
  };
  for (const char* clip : {"count.avi", "count.wmv", "count.mpg", "count_ps.mpg", "count.mp4", "count_nopts.mpg"}) {
    SCOPED_TRACE(clip);
    CountingClip c(clip);
    ASSERT_NE(nullptr, c.player);
    for (const auto& t : targets) {
      const REFERENCE_TIME target = c.firstPicture + t.picture * kFrame + t.into;
      EXPECT_EQ(t.picture, c.SeekAndShow(target)) << "seek to " << target / kMs << " ms";
      EXPECT_EQ(target, c.player->Position());
    }
  }
}

TEST(FilePlayerSeek, IntoThePicturesBeforeAKeyPictureWithoutPtsIsExact) {
  // The key pictures after the first of this MPEG-1 program stream (27,
  // 51, 75, 99 ...) have a DTS only, three pictures before their time:
  // seeks into those three pictures show them, not the key picture.
  CountingClip c("count_nopts.mpg");
  ASSERT_NE(nullptr, c.player);
  for (int picture : {24, 25, 26, 27, 48, 49, 50, 51, 72, 73, 74, 75, 96, 97, 98, 99, 100}) {
    const REFERENCE_TIME target = c.firstPicture + picture * kFrame + 20 * kMs;
    EXPECT_EQ(picture, c.SeekAndShow(target)) << "seek to " << target / kMs << " ms";
  }
}

TEST(FilePlayerSeek, ToTheEndOrPastItShowsTheLastPictureInEveryContainer) {
  for (const char* clip : {"count.avi", "count.wmv", "count.mpg", "count_ps.mpg", "count.mp4", "count_nopts.mpg"}) {
    SCOPED_TRACE(clip);
    CountingClip c(clip);
    ASSERT_NE(nullptr, c.player);
    const REFERENCE_TIME end = c.player->Duration();
    for (REFERENCE_TIME target : {end, end + 10000 * kMs}) {
      EXPECT_EQ(149, c.SeekAndShow(target)) << "seek to " << target / kMs << " ms of " << end / kMs;
      EXPECT_EQ(std::min(target, end), c.player->Position());
      // Back into the film: the pictures there show again.
      EXPECT_EQ(50, c.SeekAndShow(c.firstPicture + 50 * kFrame));
    }
  }
}

TEST(FilePlayerSeek, AFailedSeekLeavesTheFilmWhereItWas) {
  pl_clock_set_manual(true);
  MemoryStream stream(fixture_bytes("count.mpg"));
  AVFormatContext* fmt = stream.Open();
  ASSERT_NE(nullptr, fmt);
  int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  {
    NumberSink sink;
    plm::FilePlayer player(fmt, video, -1, [](LONG, LONG_PTR, LONG_PTR) {});
    player.SetSinks(plm::ComPtr<plm::IPlVideoSink>(&sink), {});
    player.Run();
    // Two seconds in, as the reader has read on; then back to the start,
    // which a reader that cannot seek cannot reach.
    for (int step = 0; step < 50; step++) {
      uint64_t shown = sink.FramesShown();
      pl_clock_advance(40);
      for (int w = 0; w < 2000 && sink.FramesShown() == shown; w++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    player.Pause();
    const REFERENCE_TIME before = player.Position();
    EXPECT_EQ(2000 * kMs, before);
    EXPECT_EQ(E_FAIL, player.Seek(0));
    EXPECT_EQ(before, player.Position()) << "the film is where it was, not at the target";
    player.Stop();
  }  // the player joins its thread and closes the reader
  pl_clock_set_manual(false);
}

// A graph of one file, rendered through the component library as programs
// build it, driven on the manual clock.
struct FileGraph {
  FileGraph() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pl_clock_set_manual(true);
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout());
  }
  ~FileGraph() {
    if (control.p) control->Stop();
    sink.reset();
    seeking.reset();
    events.reset();
    control.reset();
    graph.reset();
    pl_clock_set_manual(false);
    CoUninitialize();
  }
  HRESULT Render(const std::string& fixture) {
    std::string name = fixture.substr(fixture.find_last_of('/') + 1);
    std::wstring path = L"\\SDMMC\\" + std::wstring(name.begin(), name.end());
    put_file(path, fixture_bytes(fixture));
    HRESULT hr = graph->RenderFile(path.c_str(), nullptr);
    if (FAILED(hr)) return hr;
    graph->QueryInterface(IID_IMediaControl, control.vout());
    graph->QueryInterface(IID_IMediaEventEx, events.vout());
    graph->QueryInterface(IID_IMediaSeeking, seeking.vout());
    Ref<IBaseFilter> renderer;
    if (graph->FindFilterByName(L"Video Renderer", renderer.out()) == S_OK)
      renderer->QueryInterface(plm::IID_IPlVideoSink, sink.vout());
    return hr;
  }
  // Runs until the graph completes or aborts; the code that ended it (0: none in time).
  LONG RunToTheEnd(LONG_PTR* reason = nullptr) {
    if (control->Run() != S_OK) return 0;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (code != EC_COMPLETE && code != EC_ERRORABORT) {
      if (!wait_event(events.p, &code, &p1, &p2, 20)) return 0;
      if (reason) *reason = p1;
      events->FreeEventParams(code, p1, p2);
    }
    return code;
  }
  Ref<IGraphBuilder> graph;
  Ref<IMediaControl> control;
  Ref<IMediaEventEx> events;
  Ref<IMediaSeeking> seeking;
  Ref<plm::IPlVideoSink> sink;
};

TEST(FileEnd, AnAviWhoseHeaderClaimsYearsEndsWhereItsDataEnds) {
  // 2.1 s of pictures; the headers claim 2,147,483,647 of them (6.8 years).
  FileGraph g;
  ASSERT_EQ(S_OK, g.Render("lying.avi"));
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, g.seeking->GetDuration(&duration));
  EXPECT_NEAR(2100 * kMs, duration, 100 * kMs);
  EXPECT_EQ(EC_COMPLETE, g.RunToTheEnd());
  REFERENCE_TIME at = 0;
  ASSERT_EQ(S_OK, g.seeking->GetCurrentPosition(&at));
  EXPECT_EQ(duration, at);
}

TEST(PictureLimit, EveryPictureWithinTheLimitPlaysAndOneOverItIsRefused) {
  // 1280 x 720 pixels in any shape: at the limit, within it in shapes whose
  // width libavcodec rounds up past it, and just over it; in two codecs.
  const struct {
    const char* size;
    bool fits;
  } sizes[] = {{"1280x720", true}, {"1200x768", true}, {"1366x674", true}, {"1100x836", true}, {"1282x720", false}};
  for (const char* codec : {".avi", ".mp4"}) {
    for (const auto& c : sizes) {
      std::string file = std::string("edge/") + c.size + codec;
      SCOPED_TRACE(file);
      FileGraph g;
      if (!c.fits) {
        EXPECT_EQ(VFW_E_UNSUPPORTED_STREAM, g.Render(file));
        continue;
      }
      ASSERT_EQ(S_OK, g.Render(file));
      ASSERT_NE(nullptr, g.sink.p);
      // Paused, the first picture is shown; run, the file plays to its end.
      OAFilterState s;
      ASSERT_EQ(S_OK, g.control->Pause());
      ASSERT_EQ(S_OK, g.control->GetState(INFINITE, &s));
      EXPECT_EQ(1u, g.sink->FramesShown());
      EXPECT_EQ(EC_COMPLETE, g.RunToTheEnd());
    }
  }
}

}  // namespace
