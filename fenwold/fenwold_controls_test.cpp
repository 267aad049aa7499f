// The playback class's controls as a user drives them through a player:
// full screen and back, the video fitted to its window, and after every
// seek, rewind, forward and stop the position reported and the caption due
// drawn at once, paused or playing, in the language and colours chosen.
#include <gtest/gtest.h>

#include <functional>

#include "fenwold.h"
#include "fenwold_codec.h"
#include "fenwold_fixture_testing.h"
#include "fenwold_testing.h"
#include "pl_platform.h"
#include "pl_winserver.h"

using namespace fenwold_test;

namespace {

const RECT kCaptions{100, 380, 700, 470};

struct Placed {
  LONG x, y, w, h;
  bool operator==(const Placed& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << p.x << "," << p.y << " " << p.w << "x" << p.h;
}

Placed VideoPlace(TFenwold& player) {
  Placed p{-1, -1, -1, -1};
  EXPECT_EQ(S_OK, player.GetIVideoWindow()->GetWindowPosition(&p.x, &p.y, &p.w, &p.h));
  return p;
}

// A window's place in its parent (on the screen for a top-level window).
Placed WindowPlace(HWND wnd) {
  RECT r{};
  GetWindowRect(wnd, &r);
  POINT corner{r.left, r.top};
  if (HWND parent = GetParent(wnd)) ScreenToClient(parent, &corner);
  return Placed{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
}

Placed AreaPlace(TFenwold& player) {
  RECT r;
  player.GetVideoArea(&r);
  return Placed{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

class FenwoldControls : public Fenwold {
 protected:
  // Opens a fixture of the media graph as \SDMMC\<as> into owner, paused
  // at the start.
  HRESULT OpenInto(HWND owner, const std::string& fixture, const std::string& as) {
    player.SetVideoWindow(owner);
    std::wstring path = PlaceFile(kMedia + "/" + fixture, as);
    ClockMover mover;
    return player.OpenMedia(path.c_str(), 0, 1);
  }
  // The position of the last WM_PLAYER_POSITION waiting; -1 without one.
  LONG LastPosted() {
    LONG last = -1;
    for (const Posted& p : TakeMessages(host, &player))
      if (p.msg == WM_PLAYER_POSITION) last = static_cast<LONG>(p.wParam);
    return last;
  }
  int White() { return CountColour(host, kCaptions, 0xFFFFFF); }
};

TEST_F(FenwoldControls, LeavingFullScreenPutsWindowVideoAndAreaBack) {
  HWND film = CreateWindowEx(0, L"FenwoldTestHost", L"film", WS_CHILD | WS_VISIBLE, 80, 70, 640, 360, host, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(nullptr, film);
  // The film's window is the player's own window, or a child of it as in
  // the terminal's player; the video is fitted into a frame first.
  const struct {
    const char* name;
    HWND owner;
    RECT frame;
  } cases[] = {{"own window", host, {100, 100, 500, 300}}, {"child window", film, {80, 70, 720, 430}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, OpenInto(c.owner, "clip.avi", std::string("full_") + (c.owner == host ? "a" : "b") + ".avi"));
    RECT frame = c.frame;
    ASSERT_EQ(S_OK, player.SetVideoKeepRatio(&frame));
    const Placed window = WindowPlace(c.owner), video = VideoPlace(player), area = AreaPlace(player);
    ASSERT_FALSE(player.IsFullScreen());

    ASSERT_EQ(0, player.SetFullScreen2(1));
    EXPECT_TRUE(player.IsFullScreen());
    EXPECT_EQ((Placed{0, 0, 800, 480}), WindowPlace(c.owner));
    EXPECT_EQ((Placed{0, 0, 800, 479}), VideoPlace(player));
    ASSERT_EQ(0, player.SetFullScreen2(1));  // already full: nothing kept anew
    ASSERT_EQ(0, player.SetFullScreen2(0));
    EXPECT_FALSE(player.IsFullScreen());
    EXPECT_EQ(window, WindowPlace(c.owner));
    EXPECT_EQ(video, VideoPlace(player));
    EXPECT_EQ(area, AreaPlace(player));
    // Twice more, as a user toggles.
    ASSERT_EQ(0, player.SetFullScreen2(1));
    ASSERT_EQ(0, player.SetFullScreen2(0));
    EXPECT_EQ(window, WindowPlace(c.owner));
    EXPECT_EQ(video, VideoPlace(player));
  }
  // Full screen set by placing the video over the screen has nothing to go
  // back to: leaving it fits the 4:3 video into the window.
  RECT screen{0, 0, 800, 480};
  ASSERT_EQ(S_OK, player.SetStartPos(screen));
  ASSERT_TRUE(player.IsFullScreen());
  ASSERT_EQ(0, player.SetFullScreen2(0));
  EXPECT_FALSE(player.IsFullScreen());
  EXPECT_EQ((Placed{80, 0, 640, 480}), VideoPlace(player));
  EXPECT_EQ(E_NOINTERFACE, TFenwold().SetFullScreen2(1));
  DestroyWindow(film);
}

TEST_F(FenwoldControls, VideoFollowsTheWindowItIsSizedToAndTheAreaSet) {
  ASSERT_EQ(0, OpenInto(host, "clip.avi", "size.avi"));
  HWND small =
      CreateWindowEx(0, L"FenwoldTestHost", L"small", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  // OnSize takes the client of the window it is given, not the owner's.
  ASSERT_EQ(S_OK, player.OnSize(small));
  EXPECT_EQ((Placed{0, 0, 200, 100}), VideoPlace(player));
  SetWindowPos(host, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
  ASSERT_EQ(S_OK, player.OnSize(host));
  EXPECT_EQ((Placed{0, 0, 400, 300}), VideoPlace(player));

  player.SetStartVideoArea(RECT{10, 20, 330, 260});
  EXPECT_EQ((Placed{10, 20, 320, 240}), VideoPlace(player));
  EXPECT_EQ((Placed{10, 20, 320, 240}), AreaPlace(player));
  DestroyWindow(small);

  // A song has no video to size; a player without a file keeps its area.
  ASSERT_EQ(0, OpenInto(host, "tone.mp3", "size.mp3"));
  EXPECT_EQ(E_NOINTERFACE, player.OnSize(host));
  TFenwold idle;
  EXPECT_EQ(E_NOINTERFACE, idle.OnSize(host));
  idle.SetStartVideoArea(RECT{1, 2, 3, 4});
  RECT kept;
  idle.GetVideoArea(&kept);
  EXPECT_EQ(800, kept.right);
}

// The counting clip (6 s) with one caption from 0 to 3 s, none to 4 s and
// another from 4 s: each control, paused, reports its position at once and
// shows the caption due there, for one language and for all merged.
TEST_F(FenwoldControls, EveryMoveReportsItsPositionAndDrawsTheCaptionDueAtOnce) {
  PlaceText("moves.smi",
            "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC>First caption\n"
            "<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
            "<SYNC Start=4000><P Class=KRCC>Second caption\n</BODY></SAMI>\n");
  player.SetSubtitleArea2(kCaptions, nullptr, host);
  struct Step {
    const char* name;
    std::function<HRESULT(TFenwold&)> move;
    LONG position;
    bool caption;
  };
  const Step steps[] = {
      {"forward 1 s", [](TFenwold& p) { return p.Forward(1000); }, 1000, true},
      {"forward inside the caption", [](TFenwold& p) { return p.Forward(500); }, 1500, true},
      {"rewind inside the caption", [](TFenwold& p) { return p.Rewind(1000); }, 500, true},
      {"seek between captions", [](TFenwold& p) { return p.Seek(3500); }, 3500, false},
      {"rewind into the caption", [](TFenwold& p) { return p.Rewind(1000); }, 2500, true},
      {"seek to the second", [](TFenwold& p) { return p.Seek(2500); }, 2500, true},
      {"forward 3 s", [](TFenwold& p) { return p.Forward(3000); }, 5500, true},
      {"then rewind 4 s", [](TFenwold& p) { return p.Rewind(4000); }, 1500, true},
      {"stop", [](TFenwold& p) { return p.Stop(); }, 0, true},
  };
  for (int lang : {0, -1}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(0, OpenInto(host, "count.avi", "moves.avi"));
    // A file opened after another takes the area the close left (none): the
    // host places its window again, as players do after each open.
    SetWindowPos(host, nullptr, 0, 0, 800, 480, SWP_NOZORDER);
    player.SetSubtitleLang(lang);
    ClockMover mover;  // the moves sleep; the paused film holds
    LastPosted();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      ASSERT_EQ(S_OK, s.move(player));
      EXPECT_EQ(s.position, LastPosted());
      EXPECT_EQ(static_cast<DWORD>(s.position), player.GetPositionTime());
      EXPECT_EQ(s.caption, White() > 20) << White();
    }
    EXPECT_EQ(FENWOLD_STOPPED, player.GetState());
  }
}

TEST_F(FenwoldControls, AMoveWhilePlayingReportsWhereItPaused) {
  ASSERT_EQ(0, OpenInto(host, "count.avi", "playing.avi"));
  ClockMover mover;
  ASSERT_EQ(S_OK, player.Play());
  ASSERT_EQ(S_OK, player.Forward(1000));
  EXPECT_EQ(FENWOLD_PAUSED, player.GetState());
  LONGLONG now = 0;
  ASSERT_EQ(S_OK, player.GetIMediaSeeking()->GetCurrentPosition(&now));
  EXPECT_GE(now / 10000, 1000);
  EXPECT_EQ(now / 10000, LastPosted());
  EXPECT_EQ(static_cast<DWORD>(now / 10000), player.GetPositionTime());
}

// A film played to its end and then sought is no longer complete: it is
// paused where it was sought, and no second completion is reported.
TEST_F(FenwoldControls, AMoveAfterTheEndLeavesTheFilmPausedThere) {
  ASSERT_EQ(0, OpenInto(host, "clip.avi", "ended.avi"));
  ASSERT_EQ(S_OK, player.Play());
  std::vector<Posted> got;
  ASSERT_TRUE(WaitFor(WM_PLAYER_COMPLETE, &got));
  ASSERT_EQ(FENWOLD_COMPLETE, player.GetState());
  ClockMover mover;
  const struct {
    const char* name;
    std::function<HRESULT(TFenwold&)> move;
    LONG position;
  } moves[] = {{"seek", [](TFenwold& p) { return p.Seek(1500); }, 1500},
               {"rewind", [](TFenwold& p) { return p.Rewind(1000); }, 500},
               {"forward", [](TFenwold& p) { return p.Forward(500); }, 1000}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(S_OK, m.move(player));
    got = TakeMessages(host, &player);
    EXPECT_EQ(0, Count(got, WM_PLAYER_COMPLETE));
    ASSERT_GT(Count(got, WM_PLAYER_POSITION), 0);
    EXPECT_EQ(static_cast<WPARAM>(m.position), got.back().wParam);
    EXPECT_EQ(FENWOLD_PAUSED, player.GetState());
  }
}

// Two languages: the first coloured by its file, the second in the
// player's caption colour; a language chosen shows at once while paused.
TEST_F(FenwoldControls, CaptionLanguageAndColoursShowAtOnce) {
  PlaceText("langs.smi",
            "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC><font color=red>Red words</font>\n"
            "<SYNC Start=0><P Class=ENCC>Plain words\n</BODY></SAMI>\n");
  player.SetSubtitleArea2(kCaptions, nullptr, host);
  player.SetSubtitleColor(0x00FF00);
  ASSERT_EQ(0, OpenInto(host, "clip.avi", "langs.avi"));
  ASSERT_EQ(-1, player.GetSubtitleLang());  // two languages: merged
  const COLORREF red = 0x0000FF, green = 0x00FF00;
  const struct {
    int choose, lang;
    bool red, green;
  } cases[] = {
      {-1, -1, true, false},                       // merged: both texts in the first colour found
      {1, 1, false, true},                         // no colour of its own: the player's
      {0, 0, true, false},   {3, 0, true, false},  // no captions in that language: unchanged
      {7, 0, true, false},                         // no such language
      {-1, -1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choose);
    player.SetSubtitleLang(c.choose);
    EXPECT_EQ(c.lang, player.GetSubtitleLang());
    EXPECT_EQ(c.red, CountColour(host, kCaptions, red) > 20);
    EXPECT_EQ(c.green, CountColour(host, kCaptions, green) > 20);
  }
  // Merged, both lines are drawn: taller than one.
  player.SetSubtitleLang(0);
  int rowsOne = 0, rowsTwo = 0;
  for (int y = kCaptions.top; y < kCaptions.bottom; ++y)
    rowsOne += CountColour(host, RECT{kCaptions.left, y, kCaptions.right, y + 1}, red) > 0;
  player.SetSubtitleLang(-1);
  for (int y = kCaptions.top; y < kCaptions.bottom; ++y)
    rowsTwo += CountColour(host, RECT{kCaptions.left, y, kCaptions.right, y + 1}, red) > 0;
  EXPECT_GT(rowsTwo, rowsOne + 5);
}

// The sync offset moves the time captions are looked up at: position minus
// offset, drawn at once while paused.
TEST_F(FenwoldControls, SyncOffsetShiftsWhichCaptionIsDue) {
  PlaceText("sync.smi",
            "<SAMI><BODY>\n<SYNC Start=1000><P Class=KRCC>In sync\n"
            "<SYNC Start=2000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n");
  player.SetSubtitleArea2(kCaptions, nullptr, host);
  ASSERT_EQ(0, OpenInto(host, "count.avi", "sync.avi"));
  {
    ClockMover mover;
    ASSERT_EQ(0, player.Seek(1500));
  }
  const struct {
    int sync;
    bool caption;
  } cases[] = {{0, true}, {1000, false}, {400, true}, {-400, true}, {-1000, false}, {2000, false}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync);
    player.SetSubtitleSyncTime(c.sync);
    EXPECT_EQ(c.sync, player.GetSubtitleSyncTime());
    EXPECT_EQ(c.caption, White() > 20);
  }
}

// A caption taller than its area is cut to it: nothing is drawn above.
TEST_F(FenwoldControls, ACaptionTallerThanItsAreaStaysInside) {
  std::string many;
  for (int i = 0; i < 12; ++i) many += "Line " + std::to_string(i) + "<br>";
  PlaceText("tall.smi", "<SAMI><BODY>\n<SYNC Start=0><P Class=KRCC>" + many + "\n</BODY></SAMI>\n");
  const RECT area{100, 400, 700, 440};
  HDC dc = GetDC(host);
  HBRUSH mark = CreateSolidBrush(0x123456);
  RECT above{100, 300, 700, 399};
  FillRect(dc, &above, mark);
  DeleteObject(mark);
  ReleaseDC(host, dc);
  player.SetSubtitleArea2(area, nullptr, host);
  ASSERT_EQ(0, OpenInto(host, "clip.avi", "tall.avi"));
  EXPECT_GT(CountColour(host, area, 0xFFFFFF), 20);
  EXPECT_EQ(600 * 99, CountColour(host, above, 0x123456));
}

// The graph report: filters and pins, then the codecs, at most 1023
// characters; ShowFilterGraphInfo fills the codec buffers and shows it.
TEST_F(FenwoldControls, GraphReportNamesTheCodecsAndIsCutToItsBox) {
  const std::wstring graph = L"Filter\n - In (in)\n\n";
  EXPECT_EQ(graph + L"\nVideo Codec: XVID\nAudio Codec: MP3", GraphInfoReport(graph, L"XVID", L"MP3"));
  EXPECT_EQ(graph, GraphInfoReport(graph, nullptr, nullptr));
  const std::wstring longText(2000, L'f');
  std::wstring cut = GraphInfoReport(longText, L"XVID", L"MP3");
  EXPECT_EQ(1023u, cut.size());
  EXPECT_EQ(longText.substr(0, 1023), cut);
  EXPECT_EQ(1023u, GraphInfoReport(std::wstring(1023, L'g'), nullptr, nullptr).size());

  ASSERT_EQ(0, OpenInto(host, "clip.avi", "report.avi"));
  pl_msgbox_set_auto_answer(IDOK);
  wchar_t video[16] = L"?", audio[16] = L"?";
  player.ShowFilterGraphInfo(video, 16, audio, 16);
  EXPECT_STREQ(L"XVID", video);
  EXPECT_STREQ(L"MP3", audio);
  TFenwold idle;
  wchar_t untouched[4] = L"?";
  idle.ShowFilterGraphInfo(untouched, 4, untouched, 4);  // no graph: no box
  EXPECT_STREQ(L"?", untouched);
  pl_msgbox_set_auto_answer(0);
}

}  // namespace
