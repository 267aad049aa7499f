// The media graph as programs use it: created through the component library
// (which loads the media library on demand), built from real files, driven
// through its interfaces on the manual platform clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <png.h>

// As programs include the platform and its media framework.
#include <windows.h>
#include <dshow.h>

#include "media_memory_testing.h"
#include "media_screen_testing.h"
#include "media_testing.h"
#include "pl_comobj.h"
#include "pl_display.h"
#include "pl_dshow.h"
#include "pl_gdi.h"
#include "pl_kernel.h"
#include "pl_platform.h"
#include "pl_surface.h"
#include "pl_user.h"
#include "pl_winserver.h"

using namespace media_test;

namespace {

// Plays fixture files through a media graph and checks what a program can observe: positions,
// events, window state, screen pixels, the log and memory. Most tests call Build, which renders
// one file and fills the fixture's interface references; tests that need a fresh graph per case
// create their own. Time moves only when a test advances the manual clock, so positions come out
// exact, except in the one test that switches to the scaled clock. Clock, screen overlay and log
// are shared by the whole process, so a test must leave the clock settings as it found them.
// Positions are in 100 ns units, 10000 to the millisecond.
const REFERENCE_TIME kMs = 10000;

// Makes a hidden 10 x 10 popup that the caller destroys. The static initialiser registers the
// window class on the first call only, because registering the same name again would fail and
// return a zero atom.
HWND host_window() {
  static ATOM cls = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = L"MediaTestHost";
    return RegisterClass(&wc);
  }();
  EXPECT_NE(0, cls);
  return CreateWindowEx(0, L"MediaTestHost", L"host", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Holds one graph and three more interfaces of that same object. A test that builds a second graph
// must reset all four references first, or the old graph lives on behind the ones that remain.
class MediaGraph : public ::testing::Test {
 protected:
  // The clock goes manual before any graph exists, so no real time can slip into a position. If
  // the assertion fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    pl_clock_set_manual(true);
  }
  // Lets go of every reference before CoUninitialize. The graph ends only with its last reference,
  // so all four must be gone before the overlay check below means anything.
  void TearDown() override {
    seeking.reset();
    events.reset();
    control.reset();
    graph.reset();
    // A released graph lets its video plane go: no picture stays on the screen.
    PlOverlay overlay;
    EXPECT_FALSE(pl_overlay_view(&overlay));
    pl_overlay_close(&overlay);
    pl_clock_set_manual(false);
    CoUninitialize();
  }
  // A graph with the file rendered; the test fails when it cannot be built.
  void Build(const std::string& fixture) {
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.vout()));
    ASSERT_EQ(S_OK, graph->RenderFile(place_fixture(fixture).c_str(), nullptr));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.vout()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEventEx, events.vout()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaSeeking, seeking.vout()));
  }
  // Starts from -1 so that a call which writes nothing cannot pass for position 0.
  REFERENCE_TIME Position() {
    REFERENCE_TIME p = -1;
    EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&p));
    return p;
  }
  Ref<IGraphBuilder> graph;
  Ref<IMediaControl> control;
  Ref<IMediaEventEx> events;
  Ref<IMediaSeeking> seeking;
};

// ---- component objects -------------------------------------------------------------------------

TEST_F(MediaGraph, EveryInterfaceOfTheGraphSharesOneCountAndOneIdentity) {
  Build("clip.avi");
  // COM's identity rule: asking any interface of an object for IUnknown must give the same
  // pointer. The loop goes from the graph to each interface and from there back to IUnknown, and
  // compares the result with the pointer the graph itself gave.
  const IID* iids[] = {&IID_IUnknown,    &IID_IFilterGraph,  &IID_IGraphBuilder, &IID_IMediaControl,
                       &IID_IMediaEvent, &IID_IMediaEventEx, &IID_IMediaSeeking, &IID_IVideoWindow,
                       &IID_IBasicVideo, &IID_IBasicAudio,   &IID_IDispatch,     &IID_IMediaEventSink};
  Ref<IUnknown> identity;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IUnknown, identity.vout()));
  for (const IID* iid : iids) {
    IUnknown* p = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(*iid, reinterpret_cast<void**>(&p))) << std::hex << iid->Data1;
    IUnknown* back = nullptr;
    ASSERT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(identity.p, back) << std::hex << iid->Data1;
    // One count behind every interface: two more references, then back.
    ULONG before = p->AddRef();
    // If p->AddRef returned 7, this must return 8; an interface with a count of its own would
    // answer with some unrelated number. The four releases that follow undo the two AddRefs and
    // the two queries, so each round leaves the count as it was.
    EXPECT_EQ(before + 1, identity->AddRef());
    identity->Release();
    p->Release();
    back->Release();
    p->Release();
  }
  // Starts non-null, so the check for nullptr proves that a refused query clears the out
  // parameter.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, graph->QueryInterface(IID_IPin, &none));
  EXPECT_EQ(nullptr, none);
}

// Finds the demultiplexer by name in a rendered graph, then checks its interfaces, how its pin
// counts references, and what pin and filter tell about themselves.
TEST_F(MediaGraph, FiltersAndPinsAnswerTheirInterfacesAndCountOnTheFilter) {
  Build("clip.avi");
  Ref<IBaseFilter> demux;
  ASSERT_EQ(S_OK, graph->FindFilterByName(L"Alchemy AVI Demux Filter", demux.out()));
  for (const IID* iid : {&IID_IUnknown, &IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter, &IID_IMediaSeeking}) {
    IUnknown* p = nullptr;
    ASSERT_EQ(S_OK, demux->QueryInterface(*iid, reinterpret_cast<void**>(&p))) << std::hex << iid->Data1;
    p->Release();
  }
  Ref<IPin> pin;
  ASSERT_EQ(S_OK, demux->FindPin(L"Video 0", pin.out()));
  // A pin keeps its filter alive.
  ULONG filterRefs = demux->AddRef();
  demux->Release();
  pin->AddRef();
  // A filter with 4 references gives filterRefs = 5, and the Release brings it back to 4. The
  // pin's AddRef must raise the filter's own count to 5, so this AddRef returns 6, which is
  // filterRefs + 1.
  EXPECT_EQ(filterRefs + 1, demux->AddRef());
  demux->Release();
  pin->Release();
  PIN_INFO info{};
  ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter*>(demux.p), info.pFilter);
  EXPECT_EQ(PINDIR_OUTPUT, info.dir);
  // QueryPinInfo hands out the filter with a new reference, as QueryFilterInfo does the graph
  // below; the caller has to release both, or the graph outlives the test.
  info.pFilter->Release();
  FILTER_INFO fi{};
  ASSERT_EQ(S_OK, demux->QueryFilterInfo(&fi));
  EXPECT_STREQ(L"Alchemy AVI Demux Filter", fi.achName);
  ASSERT_NE(nullptr, fi.pGraph);
  fi.pGraph->Release();
}

TEST_F(MediaGraph, AnUnknownClassIsNotRegistered) {
  const CLSID none = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  void* p = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(none, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
  EXPECT_EQ(nullptr, p);
}

// ---- graphs built from files -------------------------------------------------------------------

struct PinExpect {
  // One expected pin connection. The format decides how check_pin reads the format block, and so
  // what the code is compared with; a video code of 0 leaves the compression unchecked.
  const wchar_t* filter;
  const wchar_t* pin;
  GUID format;  // FORMAT_VideoInfo, FORMAT_MPEGVideo or FORMAT_WaveFormatEx
  DWORD code;   // compression code (video) or wave format tag (audio)
};

// One file and the connections it must produce. The video flag also sets the expected number of
// filters, 5 or 3, and whether the window and picture interfaces answer at all.
struct FileCase {
  const char* file;
  bool video;
  std::vector<PinExpect> pins;
};

// Packs four characters with the first in the lowest byte, the order biCompression uses: "XVID"
// gives 0x44495658. The string must have at least four characters, plain ASCII ones.
DWORD fourcc(const char* s) { return DWORD(s[0]) | DWORD(s[1]) << 8 | DWORD(s[2]) << 16 | DWORD(s[3]) << 24; }

// The media type of a named pin's connection: its format and its code.
void check_pin(IGraphBuilder* graph, const PinExpect& e) {
  SCOPED_TRACE(testing::Message() << "filter " << std::wstring(e.filter).size() << " pin");
  Ref<IBaseFilter> f;
  ASSERT_EQ(S_OK, graph->FindFilterByName(e.filter, f.out()));
  // Pins are found by name the way programs look them up: enumerate, compare names.
  Ref<IEnumPins> pins;
  ASSERT_EQ(S_OK, f->EnumPins(pins.out()));
  ASSERT_EQ(S_OK, pins->Reset());
  IPin* found = nullptr;
  IPin* p = nullptr;
  // Asking for one pin at a time allows the count argument to be null. The pin that matches keeps
  // its reference and ends the loop; the others are released as they go by.
  while (!found && pins->Next(1, &p, nullptr) == S_OK) {
    PIN_INFO info{};
    ASSERT_EQ(S_OK, p->QueryPinInfo(&info));
    info.pFilter->Release();
    if (wcscmp(info.achName, e.pin) == 0)
      found = p;
    else
      p->Release();
  }
  ASSERT_NE(nullptr, found);
  AM_MEDIA_TYPE mt{};
  // Fills mt with a format block that belongs to the caller. That is why the pin can be released
  // before the block is read, and why FreeMediaType has to run at the end.
  ASSERT_EQ(S_OK, found->ConnectionMediaType(&mt));
  found->Release();
  EXPECT_TRUE(mt.formattype == e.format);
  ASSERT_NE(nullptr, mt.pbFormat);
  if (e.format == FORMAT_WaveFormatEx) {
    // The size is checked before the copy. A longer block is accepted, since a WAVEFORMATEX may be
    // followed by extra bytes of its codec.
    ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
    WAVEFORMATEX wf;
    memcpy(&wf, mt.pbFormat, sizeof wf);
    EXPECT_EQ(e.code, wf.wFormatTag);
    EXPECT_GT(wf.nSamplesPerSec, 0u);
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
  } else {
    ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER vih;
    // One read serves both video formats, because the block of FORMAT_MPEGVideo begins with a
    // VIDEOINFOHEADER.
    memcpy(&vih, mt.pbFormat, sizeof vih);
    if (e.code) {
      EXPECT_EQ(e.code, vih.bmiHeader.biCompression);
    }
    EXPECT_EQ(160, vih.bmiHeader.biWidth);
    EXPECT_EQ(120, vih.bmiHeader.biHeight);
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Video);
  }
  FreeMediaType(mt);
  // FreeMediaType must also clear the pointer, so that a second call on the same structure has
  // nothing left to free.
  EXPECT_EQ(nullptr, mt.pbFormat);
}

TEST_F(MediaGraph, FilesBuildTheNamedFiltersWithTheirStreamsMediaTypes) {
  const FileCase cases[] = {
      {"clip.avi",
       true,
       {{L"Alchemy AVI Demux Filter", L"Video 0", FORMAT_VideoInfo, fourcc("XVID")},
        {L"Alchemy AVI Demux Filter", L"Audio 1", FORMAT_WaveFormatEx, 0x55},
        {L"Alchemy MP3 Decoder Filter", L"Output", FORMAT_WaveFormatEx, 0x55}}},
      {"clip.wmv",
       true,
       {{L"ASF ICM Handler", L"Output", FORMAT_VideoInfo, fourcc("WMV2")},
        {L"ASF ACM Handler", L"Output", FORMAT_WaveFormatEx, 0x161}}},
      {"clip.mpg",
       true,
       {{L"MPEG-I Stream Splitter", L"Video", FORMAT_MPEGVideo, 0},
        {L"MPEG-I Stream Splitter", L"Audio", FORMAT_WaveFormatEx, 0x50}}},
      {"clip_ps.mpg",
       true,
       {{L"Alchemy Program Stream Demux Filter", L"Video", FORMAT_VideoInfo, 0},
        {L"Alchemy Program Stream Demux Filter", L"Audio", FORMAT_WaveFormatEx, 0x50}}},
      {"clip.mp4",
       true,
       {{L"Alchemy MPEG-4 Demux Filter", L"Video", FORMAT_VideoInfo, fourcc("mp4v")},
        {L"Alchemy MPEG-4 Demux Filter", L"Audio", FORMAT_WaveFormatEx, 0xFF},
        {L"Alchemy MPEG AAC Decoder Filter", L"Output", FORMAT_WaveFormatEx, 0xFF}}},
      {"tone.mp3",
       false,
       {{L"MPEG-I Stream Splitter", L"Audio", FORMAT_WaveFormatEx, 0x55},
        {L"Alchemy MP3 Decoder Filter", L"Output", FORMAT_WaveFormatEx, 0x55}}},
      // The album picture in the tag is no video.
      {"tone_cover.mp3",
       false,
       {{L"MPEG-I Stream Splitter", L"Audio", FORMAT_WaveFormatEx, 0x55},
        {L"Alchemy MP3 Decoder Filter", L"Output", FORMAT_WaveFormatEx, 0x55}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.file);
    // The other three references were dropped at the end of the previous round, so this ends the
    // previous graph before Build makes the next.
    graph.reset();
    Build(c.file);
    for (const PinExpect& e : c.pins) check_pin(graph.p, e);
    Ref<IVideoWindow> window;
    Ref<IBasicVideo> video;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicVideo, video.vout()));
    // 5 is neither OATRUE nor OAFALSE, so a get_Visible that succeeds without writing is not
    // mistaken for an answer by anyone reading the value.
    LONG visible = 5, w = 0, h = 0;
    if (c.video) {
      EXPECT_EQ(S_OK, window->get_Visible(&visible));
      EXPECT_EQ(S_OK, video->GetVideoSize(&w, &h));
      EXPECT_EQ(160, w);
      EXPECT_EQ(120, h);
    } else {
      // A sound-only graph has no video window: that is how programs tell.
      EXPECT_EQ(E_NOINTERFACE, window->get_Visible(&visible));
      EXPECT_EQ(E_NOINTERFACE, video->GetVideoSize(&w, &h));
    }
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    // As the files tell it: the MPEG streams start late and come out shorter.
    EXPECT_GE(duration / kMs, 1500);
    EXPECT_LE(duration / kMs, 2150);
    // Enumerating the graph sees every filter once, the reader first.
    Ref<IEnumFilters> all;
    ASSERT_EQ(S_OK, graph->EnumFilters(all.out()));
    IBaseFilter* f[8] = {};
    ULONG n = 0;
    // Fewer than the eight filters asked for are there, hence S_FALSE; n tells how many slots were
    // filled, and each of those carries a reference.
    EXPECT_EQ(S_FALSE, all->Next(8, f, &n));
    EXPECT_EQ(c.video ? 5u : 3u, n);  // reader, decoder(s), renderer(s)
    for (ULONG i = 0; i < n; i++) f[i]->Release();
    control.reset();
    events.reset();
    seeking.reset();
  }
}

TEST_F(MediaGraph, FindFilterByNameMissesNamesNotInTheGraph) {
  Build("tone.mp3");
  // A non-null start proves that a failed search clears the pointer, so a caller who tests only
  // the pointer is not misled.
  IBaseFilter* f = reinterpret_cast<IBaseFilter*>(1);
  EXPECT_EQ(VFW_E_NOT_FOUND, graph->FindFilterByName(L"Alchemy AVI Demux Filter", &f));
  EXPECT_EQ(nullptr, f);
}

// ---- state, position and events on the manual clock ------------------------------------------------

TEST_F(MediaGraph, PauseHoldsRunAdvancesSeeksMoveAndTheEndCompletes) {
  Build("clip.avi");
  OAFilterState s = -1;
  ASSERT_EQ(S_OK, control->Pause());
  // Pausing may finish later than the call returns. This waits up to 5 s for the paused state to
  // be reached before the clock is moved.
  ASSERT_EQ(S_OK, control->GetState(5000, &s));
  EXPECT_EQ(State_Paused, s);
  pl_clock_advance(700);
  EXPECT_EQ(0, Position());

  ASSERT_EQ(S_OK, control->Run());
  pl_clock_advance(500);
  // Only running time counts. The clock moves 700 ms paused, 500 running and 400 paused again, and
  // the position reads 0, 500 and 500; a graph that counted the pauses would end at 1600.
  EXPECT_EQ(500 * kMs, Position());
  ASSERT_EQ(S_OK, control->Pause());
  pl_clock_advance(400);
  EXPECT_EQ(500 * kMs, Position());

  // The rows build on one another: 300 absolute, then 900 further gives 1200, then 5000 back would
  // be -3800 and stops at 0. Changing the order changes the expected values of the relative rows.
  struct Seek {
    REFERENCE_TIME to;
    DWORD flags;
    REFERENCE_TIME expect;
  } seeks[] = {
      {300 * kMs, AM_SEEKING_AbsolutePositioning, 300 * kMs},
      {900 * kMs, AM_SEEKING_RelativePositioning, 1200 * kMs},
      {-5000 * kMs, AM_SEEKING_RelativePositioning, 0},
      {1500 * kMs, AM_SEEKING_AbsolutePositioning, 1500 * kMs},
  };
  for (const Seek& k : seeks) {
    // SetPositions takes a pointer it may write through, so it gets a copy and the table stays as
    // it is.
    REFERENCE_TIME to = k.to;
    EXPECT_EQ(S_OK, seeking->SetPositions(&to, k.flags, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_EQ(k.expect, Position());
    // Lets the paused graph settle after each seek before the next one is made.
    EXPECT_EQ(S_OK, control->GetState(5000, &s));
  }
  LONGLONG duration = 0;
  seeking->GetDuration(&duration);
  // A seek of 100 s lands far past the end of the clip and is cut to the duration, as a negative
  // one is cut to 0.
  REFERENCE_TIME far = 100000 * kMs;
  EXPECT_EQ(S_OK, seeking->SetPositions(&far, AM_SEEKING_AbsolutePositioning, nullptr, 0));
  EXPECT_EQ(duration, Position());

  REFERENCE_TIME back = 1500 * kMs;
  seeking->SetPositions(&back, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  ASSERT_EQ(S_OK, control->Run());
  EXPECT_TRUE(wait_for_code(events.p, EC_COMPLETE, 50));
  // After the completion the position stays at the duration, even though the graph has not been
  // stopped.
  EXPECT_EQ(duration, Position());
  // One completion only.
  pl_clock_advance(2000);
  LONG code;
  LONG_PTR p1, p2;
  // With a timeout of 0 an empty queue answers E_ABORT at once, which shows that 2 s more of
  // running raised no second completion.
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
  ASSERT_EQ(S_OK, control->Stop());
  EXPECT_EQ(S_OK, control->GetState(0, &s));
  EXPECT_EQ(State_Stopped, s);
}

TEST_F(MediaGraph, SeekingTellsItsCapabilitiesAndStopsAtAStopPosition) {
  Build("clip.wmv");
  DWORD caps = 0;
  ASSERT_EQ(S_OK, seeking->GetCapabilities(&caps));
  const DWORD need = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                     AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
  EXPECT_EQ(need, caps & need);
  // CheckCapabilities reads the mask and writes back the part that is supported: S_OK when all of
  // it is, S_FALSE when some is, E_FAIL when none is. Forwards together with play-backwards
  // therefore leaves forwards alone.
  struct {
    DWORD ask;
    HRESULT hr;
    DWORD left;
  } checks[] = {{AM_SEEKING_CanSeekBackwards, S_OK, AM_SEEKING_CanSeekBackwards},
                {AM_SEEKING_CanSeekForwards | AM_SEEKING_CanPlayBackwards, S_FALSE, AM_SEEKING_CanSeekForwards},
                {AM_SEEKING_CanPlayBackwards, E_FAIL, 0}};
  for (auto& c : checks) {
    DWORD v = c.ask;
    EXPECT_EQ(c.hr, seeking->CheckCapabilities(&v)) << c.ask;
    EXPECT_EQ(c.left, v) << c.ask;
  }
  EXPECT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  const GUID frames = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
  // A time format the graph does not offer must be refused here, because a caller who believed it
  // accepted would misread every later position.
  EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&frames));

  // Playing stops, complete, at the stop position.
  REFERENCE_TIME start = 200 * kMs, stop = 700 * kMs;
  ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  REFERENCE_TIME gotStop = 0;
  EXPECT_EQ(S_OK, seeking->GetStopPosition(&gotStop));
  EXPECT_EQ(stop, gotStop);
  uint64_t t0 = pl_clock_now_ms();
  ASSERT_EQ(S_OK, control->Run());
  // Playing from 200 to 700 takes 500 ms, so 499 leaves the position one millisecond short and no
  // event may be waiting yet.
  pl_clock_advance(499);
  LONG code;
  LONG_PTR p1, p2;
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
  // The completion comes as the clock reaches the stop, not the file's end.
  ASSERT_TRUE(wait_for_code(events.p, EC_COMPLETE, 1));
  // The files test puts a duration at 1500 ms or more, so from 200 the file's own end is at least
  // 1300 ms away. Less than 1000 ms gone by means the stop position ended it.
  EXPECT_LT(pl_clock_now_ms() - t0, 1000u);
  EXPECT_EQ(stop, Position());
}

// Each graph is let go after its completion without a Stop, so the loop also covers releasing a
// graph that is still in the running state.
TEST_F(MediaGraph, EveryFixturePlaysToItsEnd) {
  for (const char* file :
       {"clip.avi", "clip.wmv", "clip.mpg", "clip_ps.mpg", "clip.mp4", "tone.mp3", "tone_cover.mp3"}) {
    SCOPED_TRACE(file);
    graph.reset();
    Build(file);
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_TRUE(wait_for_code(events.p, EC_COMPLETE, 100));
    control.reset();
    events.reset();
    seeking.reset();
  }
}

TEST_F(MediaGraph, TheNotifyWindowGetsItsMessageForEachEvent) {
  Build("tone.mp3");
  HWND wnd = host_window();
  ASSERT_NE(nullptr, wnd);
  const UINT kMsg = WM_USER + 13;
  // Flags of 0 keep notification on; the second half of the test turns it off with
  // AM_MEDIAEVENT_NONOTIFY.
  ASSERT_EQ(S_OK, events->SetNotifyFlags(0));
  ASSERT_EQ(S_OK, events->SetNotifyWindow(reinterpret_cast<OAHWND>(wnd), kMsg, 77));
  ASSERT_EQ(S_OK, control->Run());
  LONG_PTR p1 = -1;
  ASSERT_TRUE(wait_for_code(events.p, EC_COMPLETE, 100, &p1));
  // The first parameter of EC_COMPLETE is a result code, S_OK for a normal end.
  EXPECT_EQ(S_OK, p1);
  MSG m{};
  // Reading the event does not take the window message away: the two travel separately. The filter
  // on window and number keeps other messages out, and lParam must bring back the 77 given above.
  ASSERT_TRUE(PeekMessage(&m, wnd, kMsg, kMsg, PM_REMOVE));
  EXPECT_EQ(77, m.lParam);
  EXPECT_EQ(0u, m.wParam);
  // With notification off no message comes, the event still does.
  REFERENCE_TIME zero = 0;
  // The graph is still running after its completion, so seeking to the start is enough to play
  // again and no second Run is needed.
  seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0);
  events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
  ASSERT_TRUE(wait_for_code(events.p, EC_COMPLETE, 100));
  EXPECT_FALSE(PeekMessage(&m, wnd, kMsg, kMsg, PM_REMOVE));
  // Takes the window off the graph before it is destroyed, so no later event is sent to a dead
  // handle.
  events->SetNotifyWindow(0, 0, 0);
  DestroyWindow(wnd);
}

TEST_F(MediaGraph, AGoneNotifyWindowLosesNoEvent) {
  Build("tone.mp3");
  HWND wnd = host_window();
  ASSERT_EQ(S_OK, events->SetNotifyWindow(reinterpret_cast<OAHWND>(wnd), WM_USER + 13, 0));
  // Destroyed after the graph has been told of it and before playing starts: the message has
  // nowhere to go, yet the completion must still reach the queue.
  DestroyWindow(wnd);
  ASSERT_EQ(S_OK, control->Run());
  EXPECT_TRUE(wait_for_code(events.p, EC_COMPLETE, 100));
}

TEST_F(MediaGraph, GetEventWaitsOnThePlatformClock) {
  Build("clip.avi");
  LONG code;
  LONG_PTR p1, p2;
  EXPECT_EQ(E_ABORT, events->GetEvent(&code, &p1, &p2, 0));
  ASSERT_EQ(S_OK, control->Run());
  // The clip lasts 2 s of terminal time: a wait of 60 s is given that time
  // by the clock moving on, and returns the completion.
  pl_clock_set_manual(false);
  // At 50 times normal speed the 2 s clip takes about 40 ms of real time, and even the full wait
  // of 60 s would take 1.2 s.
  pl_clock_set_scale(50);
  EXPECT_EQ(S_OK, events->GetEvent(&code, &p1, &p2, 60000));
  EXPECT_EQ(EC_COMPLETE, code);
  // TearDown resets only the manual mode, so the scale has to go back to 1 here or later tests
  // would run on a fast clock.
  pl_clock_set_scale(1);
}

// Each round drops its last references while the graph plays, with no Stop before. The clock
// stands 0, 100 and 200 ms into the clip, so playback is interrupted at different points.
TEST_F(MediaGraph, ReleasingAPlayingGraphJoinsItsThreads) {
  for (int i = 0; i < 3; i++) {
    Ref<IGraphBuilder> g;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()));
    ASSERT_EQ(S_OK, g->RenderFile(place_fixture("clip.avi").c_str(), nullptr));
    Ref<IMediaControl> c;
    g->QueryInterface(IID_IMediaControl, c.vout());
    c->Run();
    pl_clock_advance(100 * i);
  }
  // Leaks (threads, frames, FFmpeg contexts) are reported by the sanitizer at exit.
}

// ---- the picture on the screen -----------------------------------------------------------------

TEST_F(MediaGraph, APictureShowsThroughTheKeyColourInTheVideoWindow) {
  Build("clip.avi");
  // The player's window, painted with the overlay key colour as players do.
  HWND wnd = host_window();
  ASSERT_NE(nullptr, wnd);
  // Covers the 800 x 480 area that the screenshots below index as y * 800 + x, so each sampled
  // point lies on this window.
  SetWindowPos(wnd, nullptr, 0, 0, 800, 480, SWP_SHOWWINDOW);
  uint32_t key = pl_display_overlay_key();
  // The key is laid out as 0xRRGGBB while a COLORREF keeps red in the lowest byte, so the channels
  // are taken apart and put together by RGB. A brush with red and blue swapped would not match the
  // key.
  COLORREF keyRef = RGB((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
  HDC dc = GetDC(wnd);
  HBRUSH brush = CreateSolidBrush(keyRef);
  RECT all{0, 0, 800, 480};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(wnd, dc);

  Ref<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
  ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(wnd)));
  ASSERT_EQ(S_OK, window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  // The rectangle covers x 100 to 419 and y 60 to 299. The points tested below are its centre
  // (260, 180) and one pixel in from two corners; (50, 30) and (421, 300) lie outside it.
  ASSERT_EQ(S_OK, window->SetWindowPosition(100, 60, 320, 240));
  OAFilterState s;
  ASSERT_EQ(S_OK, control->Pause());
  // The first picture must be ready before the screenshot is taken.
  ASSERT_EQ(S_OK, control->GetState(5000, &s));

  std::vector<uint32_t> px = screenshot();
  // Compared with a tolerance of 24, since lossy coding and scaling do not keep the colour exact.
  const uint32_t film = 0x2060C0;  // the fixture's flat colour
  for (auto [x, y] : {std::pair{260, 180}, {101, 61}, {418, 298}})
    EXPECT_TRUE(near_colour(px[y * 800 + x], film, 24)) << x << "," << y << " " << std::hex << px[y * 800 + x];
  // Key colour outside the video window shows the empty overlay.
  EXPECT_EQ(0u, px[30 * 800 + 50]);
  EXPECT_EQ(0u, px[300 * 800 + 421]);

  // Moved: the picture follows; stopped: it is gone and the key colour shows as painted.
  ASSERT_EQ(S_OK, window->SetWindowPosition(400, 200, 160, 120));
  px = screenshot();
  EXPECT_TRUE(near_colour(px[260 * 800 + 480], film, 24));
  // This was the centre of the old rectangle. Reading 0 shows that the picture left no copy behind
  // when it moved.
  EXPECT_EQ(0u, px[180 * 800 + 260]);
  // Hidden, the window shows nothing; shown again, the last picture returns.
  ASSERT_EQ(S_OK, window->put_Visible(OAFALSE));
  // The value here is the key colour itself, not the 0 seen outside the picture earlier. While the
  // overlay shows, key pixels are replaced by it; once hidden, the painted key is visible as it
  // is.
  EXPECT_EQ(key, screenshot()[260 * 800 + 480]);
  ASSERT_EQ(S_OK, window->put_Visible(OATRUE));
  // The graph is paused, so no new picture is due: the one last shown has to have been kept for
  // this.
  EXPECT_TRUE(near_colour(screenshot()[260 * 800 + 480], film, 24));
  ASSERT_EQ(S_OK, control->Stop());
  px = screenshot();
  EXPECT_EQ(key, px[260 * 800 + 480]);
  DestroyWindow(wnd);
}

TEST_F(MediaGraph, TheVideoWindowKeepsWhatTheProgramSetsAndShowsItselfOnPause) {
  Build("clip.avi");
  Ref<IVideoWindow> window;
  Ref<IBasicVideo> video;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IVideoWindow, window.vout()));
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicVideo, video.vout()));
  // The window starts at the picture's native size, hidden until the graph pauses.
  LONG l, t, w, h, v = 7;
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  // Comparing whole vectors checks the four numbers in one go and prints all of them when one is
  // wrong.
  EXPECT_EQ((std::vector<LONG>{0, 0, 160, 120}), (std::vector<LONG>{l, t, w, h}));
  EXPECT_EQ(S_OK, window->get_Visible(&v));
  EXPECT_EQ(OAFALSE, v);

  HWND owner = host_window();
  OAHWND got = 0;
  LONG style = 0;
  EXPECT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner)));
  EXPECT_EQ(S_OK, window->put_WindowStyle(0x46000000));
  EXPECT_EQ(S_OK, window->put_MessageDrain(reinterpret_cast<OAHWND>(owner)));
  EXPECT_EQ(S_OK, window->SetWindowPosition(80, 0, 640, 480));
  EXPECT_EQ(S_OK, window->get_Owner(&got));
  EXPECT_EQ(reinterpret_cast<OAHWND>(owner), got);
  EXPECT_EQ(S_OK, window->get_MessageDrain(&got));
  EXPECT_EQ(reinterpret_cast<OAHWND>(owner), got);
  EXPECT_EQ(S_OK, window->get_WindowStyle(&style));
  EXPECT_EQ(0x46000000, style);
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ((std::vector<LONG>{80, 0, 640, 480}), (std::vector<LONG>{l, t, w, h}));
  // Changes the width alone: the height stays 480, with no attempt to keep the picture's
  // proportions.
  EXPECT_EQ(S_OK, window->put_Width(320));
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ((std::vector<LONG>{80, 0, 320, 480}), (std::vector<LONG>{l, t, w, h}));
  // A negative width is refused, and the old rectangle stays: the destination read next still
  // measures 320 x 480.
  EXPECT_EQ(E_INVALIDARG, window->SetWindowPosition(0, 0, -1, 10));
  // The picture fills the window unless told otherwise.
  ASSERT_EQ(S_OK, video->GetDestinationPosition(&l, &t, &w, &h));
  EXPECT_EQ((std::vector<LONG>{0, 0, 320, 480}), (std::vector<LONG>{l, t, w, h}));
  EXPECT_EQ(S_OK, video->IsUsingDefaultDestination());
  EXPECT_EQ(S_OK, window->NotifyOwnerMessage(reinterpret_cast<OAHWND>(owner), WM_MOVE, 0, 0));

  OAFilterState s;
  ASSERT_EQ(S_OK, control->Pause());
  ASSERT_EQ(S_OK, control->GetState(5000, &s));
  EXPECT_EQ(S_OK, window->get_Visible(&v));
  // No put_Visible was called in this test; pausing the graph showed the window.
  EXPECT_EQ(OATRUE, v);
  // The property takes OATRUE or OAFALSE and refuses other numbers such as 5.
  EXPECT_EQ(E_INVALIDARG, window->put_Visible(5));
  // Clears the owner while its handle is still valid, ahead of destroying that window.
  window->put_Owner(0);
  DestroyWindow(owner);
}

// ---- basic audio ---------------------------------------------------------------------------------

TEST_F(MediaGraph, VolumeTakesHundredthsOfADecibelFromSilenceToFull) {
  Build("clip.avi");
  Ref<IBasicAudio> audio;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IBasicAudio, audio.vout()));
  // The rows run in order on one graph, so "after" depends on the rows before it: 1 and -10001 lie
  // just outside the range and leave the -10000 set previously.
  struct {
    LONG set;
    HRESULT hr;
    LONG after;
  } cases[] = {{-600, S_OK, -600},
               {0, S_OK, 0},
               {-10000, S_OK, -10000},
               {1, E_INVALIDARG, -10000},
               {-10001, E_INVALIDARG, -10000},
               {-2000, S_OK, -2000}};
  for (auto& c : cases) {
    EXPECT_EQ(c.hr, audio->put_Volume(c.set)) << c.set;
    // Starts at 1, a volume that can never be set, so a getter that writes nothing is noticed.
    LONG v = 1;
    EXPECT_EQ(S_OK, audio->get_Volume(&v));
    EXPECT_EQ(c.after, v) << c.set;
  }
}

// ---- bad input -----------------------------------------------------------------------------------

TEST_F(MediaGraph, DamagedFilesFailCleanlyOrPlayToAnEnd) {
  std::string avi = fixture_bytes("clip.avi");
  std::string scrambled = avi;
  // Leaves the first 2000 bytes whole so the file can still be recognised, then changes every 97th
  // byte. XOR with a non-zero value alters each byte it touches.
  for (size_t i = 2000; i < scrambled.size(); i += 97) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  std::string noise(20000, '\0');
  // Computed rather than random, so each run tests the same bytes; index 1, for example, gives
  // 7919 >> 3 = 989, cut to 0xDD.
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>((i * 7919u) >> 3);
  struct {
    const char* what;
    std::string bytes;
    bool mayOpen;  // false: RenderFile must fail
  } cases[] = {
      {"empty", "", false},
      {"text", "this is not a film\r\n", false},
      {"noise", noise, false},
      {"header only", avi.substr(0, 600), false},
      {"cut in the middle", avi.substr(0, avi.size() / 2), true},
      {"scrambled data", scrambled, true},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring path = L"\\SDMMC\\bad" + std::to_wstring(n++) + L".avi";
    put_file(path, c.bytes);
    // A graph of its own for each case, so the check for an empty graph after a failure sees
    // nothing from an earlier file.
    Ref<IGraphBuilder> g;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()));
    HRESULT hr = g->RenderFile(path.c_str(), nullptr);
    if (!c.mayOpen) {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
      Ref<IEnumFilters> all;
      g->EnumFilters(all.out());
      IBaseFilter* f = nullptr;
      EXPECT_EQ(S_FALSE, all->Next(1, &f, nullptr)) << "a failed RenderFile leaves nothing in the graph";
      continue;
    }
    // mayOpen permits a failure as well; only a file that did open has to play to an end.
    if (FAILED(hr)) continue;
    Ref<IMediaControl> c2;
    Ref<IMediaEventEx> ev;
    g->QueryInterface(IID_IMediaControl, c2.vout());
    g->QueryInterface(IID_IMediaEventEx, ev.vout());
    ASSERT_EQ(S_OK, c2->Run());
    LONG code = 0;
    LONG_PTR p1, p2;
    bool ended = false;
    while (!ended && wait_event(ev.p, &code, &p1, &p2, 100)) ended = code == EC_COMPLETE || code == EC_ERRORABORT;
    EXPECT_TRUE(ended);
  }
  Ref<IGraphBuilder> g;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()));
  // A path that does not exist has its own error code, distinct from a file that is there but
  // cannot be played.
  EXPECT_EQ(VFW_E_NOT_FOUND, g->RenderFile(L"\\SDMMC\\missing.wmv", nullptr));
  // A Korean file name is a file name like any other, in the graph and in the log.
  put_file(L"\\SDMMC\\영화.avi", avi);
  EXPECT_EQ(S_OK, g->RenderFile(L"\\SDMMC\\영화.avi", nullptr));
  put_file(L"\\SDMMC\\망가진.avi", "not a film");
  EXPECT_TRUE(FAILED(g->RenderFile(L"\\SDMMC\\망가진.avi", nullptr)));
  EXPECT_EQ(E_POINTER, g->RenderFile(nullptr, nullptr));
}

// Reads the whole log afresh on each call. When the file cannot be opened the result is empty, and
// count_of then finds nothing in it.
std::string log_text() {
  std::ifstream in(pl_run_dir() + "/log/media_graph_test.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Files whose pictures are far larger than the terminal plays (made by
// fixtures/make_oversized.sh; each once took a playing graph past a gigabyte):
// refused at RenderFile when the file states the size, ended with
// EC_ERRORABORT and one log line when only a decoded picture shows it; the
// memory stays bounded either way.
TEST_F(MediaGraph, PicturesLargerThanTheLimitAreRefusedOrEndPlayback) {
  struct {
    const char* file;
    HRESULT render;  // S_OK: plays until a larger picture comes
  } cases[] = {
      {"oversized/oversized_tkhd.mp4", VFW_E_UNSUPPORTED_STREAM},
      {"oversized/oversized.avi", VFW_E_UNSUPPORTED_STREAM},
      {"oversized/oversized.ts", VFW_E_UNSUPPORTED_STREAM},
      {"oversized/grows.ts", S_OK},
      {"oversized/grows_mpeg4.ts", S_OK},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    long before = resident_mb("VmRSS:");
    // The peak is reset before the graph is made; otherwise the highest use of an earlier case
    // would be charged to this one. The final check takes the peak less the resident size read
    // just before.
    reset_peak_memory();
    // The log keeps growing from case to case, so the lines already there are counted first and
    // the check asks for exactly one more.
    size_t logged = count_of(log_text(), "pixels the terminal");
    Ref<IGraphBuilder> g;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.vout()));
    // Drops the directory, turning "oversized/grows.ts" into "grows.ts". Widening it character by
    // character on the next line holds for ASCII names only.
    std::string name = std::string(c.file).substr(std::string(c.file).find('/') + 1);
    std::wstring path = L"\\SDMMC\\" + std::wstring(name.begin(), name.end());
    put_file(path, fixture_bytes(c.file));
    ASSERT_EQ(c.render, g->RenderFile(path.c_str(), nullptr));
    if (c.render == S_OK) {
      Ref<IMediaControl> run;
      Ref<IMediaEventEx> ev;
      ASSERT_EQ(S_OK, g->QueryInterface(IID_IMediaControl, run.vout()));
      ASSERT_EQ(S_OK, g->QueryInterface(IID_IMediaEventEx, ev.vout()));
      ASSERT_EQ(S_OK, run->Run());
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0, reason = 0;
      // The code is tested before the next wait, so the loop leaves with the ending event still in
      // code and its first parameter in reason. It also ends when no further event comes, and the
      // check on code then fails.
      while (code != EC_COMPLETE && code != EC_ERRORABORT && wait_event(ev.p, &code, &p1, &p2, 100)) {
        reason = p1;
        ev->FreeEventParams(code, p1, p2);
      }
      EXPECT_EQ(EC_ERRORABORT, code);
      // Event parameters are pointer-sized, so the value is cut back to an HRESULT before it is
      // compared.
      EXPECT_EQ(VFW_E_UNSUPPORTED_STREAM, static_cast<HRESULT>(reason));
      run->Stop();
    }
    EXPECT_EQ(logged + 1, count_of(log_text(), "pixels the terminal")) << "one log line names the limit";
    // Under the sanitizers freed memory is held back a while, so the bound
    // is loose; unbounded, these files take more than a gigabyte.
    EXPECT_LT(resident_mb("VmHWM:") - before, 400);
  }
}

}  // namespace
