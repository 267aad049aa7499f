// The playback class as an outside player uses it: linked from libFenwold,
// driving real graphs of real files, with the messages it posts to the
// player's window, the video window's placement and the subtitles drawn.
#include <gtest/gtest.h>

#include <type_traits>

#include "fenwold.h"
#include "fenwold_codec.h"
#include "fenwold_fixture_testing.h"
#include "fenwold_testing.h"
#include "media_samples_testing.h"
#include "media_screen_testing.h"
#include "pl_platform.h"
#include "pl_winserver.h"

using namespace fenwold_test;

namespace {

TEST_F(Fenwold, PlaysPausesAndCompletesWithItsMessages) {
  ASSERT_EQ(0, Open("tone.mp3", "tone.mp3"));
  EXPECT_FALSE(player.IsVideo());
  EXPECT_EQ(FENWOLD_STOPPED, player.GetState());
  const DWORD duration = player.GetDurationTime();
  EXPECT_NEAR(2000, duration, 100);
  std::vector<Posted> got = TakeMessages(host);
  // Opening without autoplay posts exactly one position message, with position 0 in wParam and the
  // duration in lParam.
  ASSERT_EQ(1, Count(got, WM_PLAYER_POSITION));
  EXPECT_EQ(0u, got[0].wParam);
  EXPECT_EQ(duration, got[0].lParam);

  ASSERT_EQ(S_OK, player.Play());
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(0, player.Play());  // already playing: nothing restarts
  // The position timer reports the time played.
  got.clear();
  bool moved = false;
  // The loop is bounded, so a position stuck below 500 ms fails the test instead of hanging it.
  for (int i = 0; i < 20 && !moved; ++i) {
    ASSERT_TRUE(WaitFor(WM_PLAYER_POSITION, &got, 100));
    moved = got.back().wParam >= 500;
  }
  EXPECT_TRUE(moved);

  ASSERT_EQ(S_OK, player.Pause());
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(0, player.Pause());
  const LONGLONG held = GraphPosition();
  // A whole second passes on the manual clock, and a paused graph must not use any of it.
  pl_clock_advance(1000);
  EXPECT_EQ(held, GraphPosition());

  // Played to the end: one completion, reported once.
  ASSERT_EQ(S_OK, player.Play());
  got.clear();
  ASSERT_TRUE(WaitFor(WM_PLAYER_COMPLETE, &got));
  EXPECT_EQ(FENWOLD_COMPLETE, player.GetState());
  EXPECT_EQ(1, Count(got, WM_PLAYER_COMPLETE));
  pl_clock_advance(2000);
  // An update forced after the end still reports the position, but must not report completion
  // again.
  player.UpdateState();
  got = TakeMessages(host, &player);
  EXPECT_EQ(0, Count(got, WM_PLAYER_COMPLETE));
  EXPECT_EQ(1, Count(got, WM_PLAYER_POSITION));

  // CloseMedia answers 1 when it closed something and 0 when nothing was open.
  EXPECT_EQ(1, player.CloseMedia());
  EXPECT_EQ(FENWOLD_CLOSED, player.GetState());
  EXPECT_STREQ(L"", player.GetMediaFileName());
  EXPECT_EQ(0u, player.GetDurationTime());
  // The first close's messages are drained here, so that the emptiness checked below belongs to
  // the second close alone.
  TakeMessages(host);
  EXPECT_EQ(0, player.CloseMedia());
  EXPECT_TRUE(TakeMessages(host).empty());
}

TEST_F(Fenwold, GraphErrorsArePostedWithTheState) {
  ASSERT_EQ(0, Open("tone.mp3", "errors.mp3"));
  IMediaEventSink* sink = nullptr;
  // The events are injected through the graph's own sink, which puts them on the same queue as
  // those its filters raise. QueryInterface adds a reference, released below.
  ASSERT_EQ(S_OK, player.GetIFenwold()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)));
  TakeMessages(host);
  const LONG codes[] = {EC_ERRORABORT,           EC_PAUSED,         EC_STARVATION,
                        EC_STREAM_ERROR_STOPPED, EC_END_OF_SEGMENT, EC_REPAINT};
  // Six events go in and four errors must come out, so two of these codes pass without a
  // WM_PLAYER_ERROR.
  for (LONG code : codes) sink->Notify(code, 0, 0);
  sink->Release();
  EXPECT_EQ(0, player.OnGraphNotify());
  std::vector<Posted> got = TakeMessages(host);
  EXPECT_EQ(4, Count(got, WM_PLAYER_ERROR));
  for (const Posted& p : got) {
    if (p.msg == WM_PLAYER_ERROR) {
      // The error carries the player's state in wParam; it is stopped because the file was opened
      // without autoplay.
      EXPECT_EQ(static_cast<WPARAM>(FENWOLD_STOPPED), p.wParam);
    }
  }
}

static_assert(!std::is_copy_constructible_v<TFenwold> && !std::is_copy_assignable_v<TFenwold>,
              "a copy would free the graph and the captions twice");

TEST_F(Fenwold, ATimerTickAfterTheNewestPlayerIsGoneDoesNothing) {
  {
    TFenwold newest;  // the timer serves it, not the fixture's player
    ASSERT_EQ(0, Open("tone.mp3", "gone.mp3", 1));
  }
  // Both callbacks are called by hand, as a tick already on its way would arrive after the
  // player's destruction. The fixture's player must go on playing regardless.
  TFenwold::RealTimerProc(host, WM_TIMER, IDT_PLAYER_POSITION, 0);  // freed memory would show here
  TFenwold::RealMMTimerProc(0, 0, 0, 0, 0);
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Fenwold, VolumeFollowsTheLogarithmicLaw) {
  ASSERT_EQ(0, Open("tone.mp3", "volume.mp3"));
  const struct {
    int percent, stored;
    LONG level;
  } cases[] = {{0, 0, -10000}, {1, 1, -2000}, {10, 10, -999}, {50, 50, -301},
               {80, 80, -96},  {100, 100, 0}, {150, 100, 0},  {-1, 0, -10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(S_OK, player.SetVolume(c.percent));
    EXPECT_EQ(c.stored, player.GetVolume());
    // The starting value 1 lies outside the range of levels, so an output left unwritten cannot
    // pass.
    LONG level = 1;
    ASSERT_EQ(S_OK, player.GetIBasicAudio()->get_Volume(&level));
    EXPECT_EQ(c.level, level);
  }
  // Without a graph the volume is kept for the next play.
  TFenwold idle;
  EXPECT_EQ(E_NOINTERFACE, idle.SetVolume(150));
  EXPECT_EQ(100, idle.GetVolume());
}

TEST_F(Fenwold, PreCheckVerdictsDecideWhetherAFileOpens) {
  AviSample noIndex;
  noIndex.index = false;
  const struct {
    std::wstring path;
    HRESULT result;
  } cases[] = {
      {L"\\SDMMC\\missing.wmv", 1},
      {PutSample("noindex.avi", MakeAvi(noIndex)), 15},
      {PlaceText("notes.txt", std::string(5000, 'x')), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    // A refusal comes back as a positive verdict rather than a failing HRESULT, so a caller
    // testing only for negative results would miss it. Autoplay is requested, yet the state must
    // stay closed.
    EXPECT_EQ(c.result, player.OpenMedia(c.path.c_str(), 1, 1));
    EXPECT_EQ(FENWOLD_CLOSED, player.GetState());
    EXPECT_FALSE(player.IsValidMedia());
  }
  // A refused file leaves the open one playing.
  ASSERT_EQ(0, Open("tone.mp3", "keep.mp3", 1));
  EXPECT_EQ(1, player.OpenMedia(L"\\SDMMC\\missing.wmv", 1, 1));
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_STREQ(L"\\SDMMC\\keep.mp3", player.GetMediaFileName());
}

TEST_F(Fenwold, AFailedOpenLeavesNothingBehindForTheNext) {
  std::wstring damaged = PlaceText("damaged.mp3", std::string(6000, '\x5a'));
  // With the last argument 0 the damaged file gets no positive verdict as in the test above; the
  // open itself fails with a negative result.
  HRESULT hr = player.OpenMedia(damaged.c_str(), 1, 0);
  EXPECT_LT(hr, 0);
  EXPECT_FALSE(player.IsValidMedia());
  EXPECT_EQ(nullptr, player.GetIFenwold());
  // The next file opens into a fresh graph (a leaked one shows at exit).
  ASSERT_EQ(0, Open("tone.mp3", "after.mp3", 1));
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Fenwold, SeeksStayInsideTheFile) {
  ASSERT_EQ(0, Open("tone.mp3", "seek.mp3"));
  const DWORD duration = player.GetDurationTime();
  ClockMover mover;  // seeks sleep; a paused graph does not move
  ASSERT_EQ(S_OK, player.Play());
  ASSERT_EQ(0, player.Seek(1200));
  EXPECT_EQ(FENWOLD_PAUSED, player.GetState());  // a seek of a playing file pauses it
  EXPECT_GE(GraphPosition(), 1200);              // it played on for the settling time
  // The player is paused by now, so the same seek lands exactly on 1200.
  ASSERT_EQ(0, player.Seek(1200));
  EXPECT_EQ(1200, GraphPosition());
  // A target past the end is cut to the duration.
  ASSERT_EQ(0, player.Seek(99999));
  EXPECT_EQ(static_cast<LONGLONG>(duration), GraphPosition());

  // Relative moves start from the position now.
  ASSERT_EQ(0, player.Seek(1500));
  player.EnableUpdate(0);
  // The position must still read 1500 with updates switched off.
  EXPECT_EQ(1500u, player.GetPositionTime());
  player.EnableUpdate(1);
  // The moves chain: 1500 - 600 = 900, then 900 + 300 = 1200.
  ASSERT_EQ(0, player.Rewind(600));
  EXPECT_EQ(900, GraphPosition());
  ASSERT_EQ(S_OK, player.Forward(300));
  EXPECT_EQ(1200, GraphPosition());
  ASSERT_EQ(0, player.Rewind(5000));  // past the start: to 0
  EXPECT_EQ(0, GraphPosition());
  ASSERT_EQ(0, player.Stop());
  EXPECT_EQ(FENWOLD_STOPPED, player.GetState());
}

TEST_F(Fenwold, VideoWindowIsPlacedFittedOrFullScreen) {
  ASSERT_EQ(0, Open("clip.avi", "geometry.avi"));  // 160 x 120
  ASSERT_TRUE(player.IsVideo());
  IVideoWindow* window = player.GetIVideoWindow();
  // A rectangle covering the whole 800 x 480 screen counts as full screen, and the video takes all
  // but the last row. One pixel narrower and the 4:3 picture is fitted instead: 480 high makes 640
  // wide, with (799 - 640) / 2 = 79 on the left. The third rectangle is 400 x 200, giving 266 x
  // 200 and a left edge of (400 - 266) / 2 = 67, counted from the rectangle's own corner.
  const struct {
    RECT rect;
    bool full;
    LONG x, y, w, h;
  } cases[] = {
      {{0, 0, 800, 480}, true, 0, 0, 800, 479},
      {{0, 0, 799, 480}, false, 79, 0, 640, 480},
      {{100, 100, 500, 300}, false, 67, 0, 266, 200},
  };
  for (const auto& c : cases) {
    RECT r = c.rect;
    SCOPED_TRACE(r.right);
    ASSERT_EQ(S_OK, player.SetStartPos(r));
    EXPECT_EQ(c.full, player.IsFullScreen() != 0);
    LONG x, y, w, h;
    ASSERT_EQ(S_OK, window->GetWindowPosition(&x, &y, &w, &h));
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.w, w);
    EXPECT_EQ(c.h, h);
  }
  // Without a rectangle the picture is fitted into 800 x 480: 640 wide, so from 80 to 720.
  ASSERT_EQ(S_OK, player.SetVideoKeepRatio(nullptr));
  RECT area;
  player.GetVideoArea(&area);
  EXPECT_EQ(80, area.left);
  EXPECT_EQ(0, area.top);
  EXPECT_EQ(720, area.right);
  EXPECT_EQ(480, area.bottom);
  // Without a video window nothing can be placed.
  TFenwold idle;
  RECT any{0, 0, 800, 480};
  EXPECT_EQ(E_NOINTERFACE, idle.SetStartPos(any));
  EXPECT_EQ(E_FAIL, idle.SetVideoKeepRatio(nullptr));
}

TEST_F(Fenwold, CodecInfoNamesWhatTheGraphDecodes) {
  const struct {
    const char* file;
    const wchar_t* video;
    const wchar_t* audio;
  } cases[] = {
      {"clip.avi", L"XVID", L"MP3"}, {"clip.wmv", L"WMV2", L"WMA"}, {"clip.mpg", L"MPEG-1", L"MPEG Audio"},
      {"clip.mp4", L"mp4v", L"AAC"}, {"tone.mp3", L"", L"MP3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each file opens over the previous one without a close between, so a codec name left from the
    // last graph would show; the song's empty video name checks this after four films.
    ASSERT_EQ(0, Open(c.file, std::string("codec_") + c.file));
    wchar_t video[16], audio[16];
    EXPECT_EQ(S_OK, player.GetMediaCodecInfo(video, 16, audio, 16));
    EXPECT_STREQ(c.video, video);
    EXPECT_STREQ(c.audio, audio);
  }
  // Buffers are written only as far as they go.
  wchar_t small[3] = {L'?', L'?', L'?'}, none[1] = {L'?'};
  EXPECT_EQ(S_OK, player.GetMediaCodecInfo(small, 3, none, 1));
  EXPECT_STREQ(L"", small);
  EXPECT_EQ(L'\0', none[0]);
  ASSERT_EQ(0, Open("clip.avi", "codec_small.avi"));
  EXPECT_EQ(S_OK, player.GetMediaCodecInfo(small, 3, none, 1));
  // Three characters hold XV and the terminator.
  EXPECT_STREQ(L"XV", small);

  std::wstring text;
  ASSERT_TRUE(FilterGraphText(player.GetIFenwold(), &text));
  EXPECT_NE(std::wstring::npos, text.find(L"Alchemy AVI Demux Filter\n")) << std::string(text.begin(), text.end());
  EXPECT_NE(std::wstring::npos, text.find(L" - Video 0 (out)\n"));
  EXPECT_NE(std::wstring::npos, text.find(L" (in)\n"));
  EXPECT_EQ(E_NOINTERFACE, TFenwold().GetMediaCodecInfo(small, 3, none, 1));
}

// ---- subtitles -----------------------------------------------------------------------------------

TEST_F(Fenwold, CaptionsAreDrawnOutlinedOverTheColourKey) {
  PlaceText("captions.smi",
            "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC>Caption drawn\n"
            "<SYNC Start=1000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n");
  const RECT area{100, 380, 700, 470};
  player.SetSubtitleArea2(area, nullptr, host);
  // The subtitle file shares the video's base name and is in place before the open, as is the
  // area. Nothing is played: the caption due at 0 must be drawn by the open itself.
  ASSERT_EQ(0, Open("clip.avi", "captions.avi"));
  ASSERT_TRUE(player.HasSubtitle());
  EXPECT_EQ(0, player.GetSubtitleLang());  // the file's one language is chosen

  AreaCount n = CountArea(host, area);
  EXPECT_GT(n.white, 20);           // the text
  EXPECT_GT(n.black, n.white / 2);  // its outline and shadow
  EXPECT_GT(n.key, (area.right - area.left) * (area.bottom - area.top) / 2);
  // White, black and key are the only colours allowed, so smoothed text edges would fail here.
  EXPECT_EQ(0, n.other);
  // The text stands on the area's bottom, centred: the top rows are key.
  EXPECT_EQ(600, CountArea(host, RECT{100, 380, 700, 381}).key);

  player.EnableSubtitle(0);
  n = CountArea(host, area);
  EXPECT_EQ(0, n.white + n.black);
  player.EnableSubtitle(1);
  EXPECT_GT(CountArea(host, area).white, 20);

  {
    ClockMover mover;
    EXPECT_EQ(1, player.CloseMedia());
  }
  EXPECT_EQ(-1, player.GetSubtitleLang());  // restored at close
  EXPECT_EQ(0, CountArea(host, area).white);
}

TEST_F(Fenwold, PathsTooLongForTheSubtitleNameOpenWithoutSubtitles) {
  // 259 characters ending in ".a": the subtitle name would need 261.
  const std::string name = std::string(250 - 7, 'n') + ".a";
  std::wstring path = PlaceFile(kMedia + "/tone.mp3", std::string(6, 'd') + "/" + name);
  ASSERT_EQ(static_cast<size_t>(MAX_PATH - 1), path.size());
  player.SetVideoWindow(host);
  ASSERT_EQ(0, player.OpenMedia(path.c_str(), 0, 0));
  EXPECT_FALSE(player.HasSubtitle());
  EXPECT_TRUE(player.IsValidMedia());
}

// ---- the player on the screen --------------------------------------------------------------------

TEST_F(Fenwold, FilmAndSongPlayToTheEndOnTheScreen) {
  // This test leaves the manual clock for the running one at twenty times its speed; TearDown sets
  // the scale back.
  pl_clock_set_manual(false);
  pl_clock_set_scale(20);
  // The player paints its window with the key colour, where the film shows.
  HDC dc = GetDC(host);
  HBRUSH key = CreateSolidBrush(kKey);
  RECT all{0, 0, 800, 480};
  FillRect(dc, &all, key);
  DeleteObject(key);
  ReleaseDC(host, dc);
  PlaceText("film.smi", "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC>Welcome aboard\n</BODY></SAMI>\n");
  player.SetSubtitleArea2(RECT{0, 400, 800, 470}, nullptr, host);
  ASSERT_EQ(0, Open("clip.avi", "film.avi", 1));

  std::vector<Posted> got;
  // A step of 0 keeps WaitFor from moving the clock, which runs by itself here.
  ASSERT_TRUE(WaitFor(WM_PLAYER_COMPLETE, &got, 0));
  EXPECT_GT(Count(got, WM_PLAYER_POSITION), 1);
  std::vector<uint32_t> px = media_test::screenshot();
  const uint32_t film = 0x2060C0;  // the clip's flat colour
  // The pixel at column 400, row 200 lies inside the film and above the captions. The tolerance
  // allows for lossy video coding.
  EXPECT_TRUE(media_test::near_colour(px[200 * 800 + 400], film, 24)) << std::hex << px[200 * 800 + 400];
  int white = 0;
  for (int y = 400; y < 470; ++y)
    for (int x = 0; x < 800; ++x) white += px[y * 800 + x] == 0xFFFFFF;
  EXPECT_GT(white, 20);

  got.clear();
  // The song opens over the finished film and must reach its own completion.
  ASSERT_EQ(0, Open("tone.mp3", "song.mp3", 1));
  ASSERT_TRUE(WaitFor(WM_PLAYER_COMPLETE, &got, 0));
  EXPECT_EQ(FENWOLD_COMPLETE, player.GetState());
}

}  // namespace
