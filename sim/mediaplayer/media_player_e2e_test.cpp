// The media player stand-in in a booted terminal: MEDIA on the home screen
// starts it, the browser opens over it at the media roots for films, the
// user browses pictures instead, goes into the SD card's photos and picks a
// picture, and the picture is on the screen; the song with a cover shows
// its tags; the sample film plays with its captions over it; and the film
// is driven by the transport bar: sought, full screen and back, captions
// off and on, another language, played, stopped, stepped, and home.
#include <gtest/gtest.h>
#include <pl_platform.h>
#include <pl_winserver.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sample_film.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

const std::wstring kSkin = L"\\ResidentFlash\\Programs\\Media\\Images\\Open\\";

std::string PlayerLog() { return termtest::ReadHostFile(pl_run_dir() + "/standins/Player.log"); }

// The log written since offset from.
std::string PlayerLogSince(size_t from) {
  std::string all = PlayerLog();
  return from < all.size() ? all.substr(from) : std::string();
}

// The number after the last "<what> " in the log since from, -1 without one.
long LoggedMs(size_t from, const std::string& what) {
  std::string log = PlayerLogSince(from);
  size_t at = log.rfind(what + " ");
  return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + what.size() + 1, nullptr, 10);
}

// The title row's browse buttons and the transport bar's controls.
constexpr int kPicturesX = 470, kSongsX = 600, kTitleY = 33;
constexpr int kBarY = 442;  // the position bar, from x 20 to 780
int BarX(double share) { return 20 + static_cast<int>(760 * share); }
constexpr int kButtonsY = 465;
int ButtonX(int i) { return 8 + 98 * i + 46; }  // play/pause, stop, rewind, forward, full, captions, language, home

// Centre of row r's icon and a point on row r's text.
constexpr int IconX = 135;
int RowY(int r) { return 82 + 64 * r + 32; }

class MediaPlayerTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TERMINAL_TIME_SCALE", "10", 1);
    ASSERT_NO_FATAL_FAILURE(BootRestrictedTerminal());
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(MediaPlayerTerminal, BrowseToAPictureAndASong) {
  // The call program comes up on its start timer; then home, then MEDIA.
  ASSERT_TRUE(Eventually([] { return Foreground(L"Tambor"); }));
  ASSERT_NO_FATAL_FAILURE(GoHome());
  Tap(565, 245);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); })) << PlayerLog();
  // The browser opened for films: closed, and opened for pictures.
  Tap(48, 60);
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); })) << PlayerLog();
  Tap(kPicturesX, kTitleY);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); })) << PlayerLog();

  // The root lists the two media roots: flash first, then the card.
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, RowY(1));  // select the card's media folder
  Tap(400, RowY(1));  // and open it: "Photos", then the pictures
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"비디오파일-1.png", 25, 25); }));
  Tap(48, 414);  // the open button enters the selected "Photos"
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(0), kSkin + L"비디오파일-1p.png", 25, 25); }));
  Tap(400, RowY(1));  // "Hills.png"
  Tap(400, RowY(1));
  ASSERT_TRUE(Eventually([] {
    return PlayerLog().find("picture \\SDMMC\\Media\\Photos\\Hills.png 480x360") != std::string::npos;
  })) << PlayerLog();
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); }));
  // Shown fitted and centred in the player's picture area (80, 70)-(720, 430).
  for (auto [px, py] : {std::pair{20, 20}, std::pair{240, 300}, std::pair{400, 80}})
    EXPECT_TRUE(Eventually([=] {
      return ScreenShows(160 + px, 70 + py, L"\\SDMMC\\Media\\Photos\\Hills.png", px, py);
    })) << px
        << "," << py;

  // NEXT slides in the folder's next picture (after the last, the first).
  Tap(690, 453);
  ASSERT_TRUE(Eventually([] {
    return PlayerLog().find("picture \\SDMMC\\Media\\Photos\\Harbour.png 576x360") != std::string::npos;
  })) << PlayerLog();
  EXPECT_TRUE(Eventually([] { return ScreenShows(400, 250, L"\\SDMMC\\Media\\Photos\\Harbour.png", 320, 200); }));

  // SONGS opens the browser at the media roots (the picture is no song);
  // into the card's media folder, then the song with a cover.
  Tap(kSongsX, kTitleY);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); }));
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, RowY(1));
  Tap(400, RowY(1));
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"음표아이콘.png", 25, 25); }));
  Tap(400, RowY(1));  // "Album Song.mp3"
  Tap(400, RowY(1));
  EXPECT_TRUE(Eventually([] {
    return PlayerLog().find("song tags shown: \\SDMMC\\Media\\Album Song.mp3") != std::string::npos &&
           PlayerLog().find("song playing: \\SDMMC\\Media\\Album Song.mp3") != std::string::npos;
  })) << PlayerLog();
}

// ---- the film ------------------------------------------------------------------------------------

// Polls cond until it holds or 30 s of wall time have passed (a poll that
// takes a screenshot runs the control tool, so polls are not counted).
// On a fresh screenshot, the number of pixels of r within tolerance of
// colour (0x00RRGGBB) in each channel; -1 without a screenshot.
int FilmStepPixelsNear(const RECT& r, uint32_t colour, int tolerance) {
  std::string shot = pl_fs_dir() + "/media_e2e_film.png";
  if (termtest::RunTool("screenshot " + shot).code != 0) return -1;
  Picture screen(pl_ce_path(shot));
  if (!screen.ok) return -1;
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p = screen.At(x, y);
      bool near = true;
      for (int shift : {0, 8, 16})
        near = near && std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) <= tolerance;
      n += near;
    }
  return n;
}

// Starts the player afresh from the home screen and picks the sample film;
// from is the log's length before, where the film's lines start.
void OpenTheFilm(size_t* from) {
  const std::string film = "\\SDMMC\\Media\\Night Drive.avi";
  // A player left by an earlier test ends, so that MEDIA starts a fresh one.
  if (Window(L"Player")) termtest::RunTool("send title Player 0x10");
  ASSERT_TRUE(Eventually([] { return !Window(L"Player"); }));
  ASSERT_TRUE(Eventually([] { return Window(L"Tambor"); }));
  *from = PlayerLog().size();
  ASSERT_NO_FATAL_FAILURE(GoHome());
  Tap(565, 245);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); })) << PlayerLog();

  // The card's media folder lists for films only "Photos" and "Night
  // Drive.avi": not its captions, nor songs or pictures.
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, RowY(1));
  Tap(400, RowY(1));
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"비디오파일-1.png", 25, 25); }));
  EXPECT_FALSE(ScreenShows(IconX, RowY(2), kSkin + L"비디오파일-1.png", 25, 25));
  Tap(400, RowY(1));  // select the film
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"비디오파일-1p.png", 25, 25); }));
  Tap(400, RowY(1));  // and pick it
  const size_t since = *from;
  ASSERT_TRUE(Eventually([&] {
    return PlayerLogSince(since).find("film playing with captions: " + film) != std::string::npos;
  })) << PlayerLog();
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); }));
}

TEST_F(MediaPlayerTerminal, BrowseToAFilmAndSeeItPlayWithCaptions) {
  const std::string film = "\\SDMMC\\Media\\Night Drive.avi";
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenTheFilm(&from));

  // The film is fitted into the player's picture area (80, 70)-(720, 430):
  // 4:3 at 480 x 360 from x 160. Its sky fills the upper three fifths; the
  // captions stand on the bottom 70 rows of the area, over the road.
  const RECT sky{400, 150, 440, 190};
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }))
      << FilmStepPixelsNear(sky, term::kSampleFilmSky, 24);
  // It plays to its end, where it stays on its last picture with the last
  // caption (from 3 s, light blue) in place of the first (white).
  EXPECT_TRUE(Eventually([&] { return PlayerLogSince(from).find("played to the end: " + film) != std::string::npos; }))
      << PlayerLog();
  const RECT captions{80, 360, 720, 430};
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(captions, term::kSampleFilmCaption2, 0) > 20; }));
  EXPECT_EQ(FilmStepPixelsNear(captions, 0xFFFFFF, 0), 0);
  EXPECT_EQ(FilmStepPixelsNear(sky, term::kSampleFilmSky, 24), 40 * 40);
}

// The transport bar drives the film; after every control the caption due
// at the new position is on the screen at once (the film is 6 s long: a
// white caption from 0.5 s, a light blue one from 3 s).
TEST_F(MediaPlayerTerminal, TheTransportBarDrivesTheFilmWithItsCaptions) {
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenTheFilm(&from));
  const RECT captions{80, 360, 720, 430}, fullCaptions{0, 410, 800, 480};
  const RECT sky{400, 150, 440, 190}, outside{20, 100, 60, 140};
  auto white = [](const RECT& r) { return FilmStepPixelsNear(r, 0xFFFFFF, 0); };
  auto blue = [](const RECT& r) { return FilmStepPixelsNear(r, term::kSampleFilmCaption2, 0); };
  auto logged = [&](const std::string& line) {
    return Eventually([&] { return PlayerLogSince(from).find(line) != std::string::npos; });
  };
  // A tap share of the way along the bar: the film is paused near wantMs,
  // the caption shown is the one of colour shown and not the other's.
  auto seekByBar = [&](double share, long wantMs, uint32_t shown, uint32_t other) {
    from = PlayerLog().size();
    Tap(BarX(share), kBarY);
    ASSERT_TRUE(Eventually([&] { return LoggedMs(from, "sought by the bar to") >= 0; })) << PlayerLog();
    EXPECT_NEAR(wantMs, LoggedMs(from, "sought by the bar to"), 100);
    EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(captions, shown, 0) > 20; }));
    EXPECT_EQ(0, FilmStepPixelsNear(captions, other, 0));
  };

  // A tap a quarter along the bar: the film pauses at 1.5 s, under the white caption.
  ASSERT_NO_FATAL_FAILURE(seekByBar(0.25, 1500, 0xFFFFFF, term::kSampleFilmCaption2));

  // Full screen: the film covers the screen, its caption on the bottom;
  // a tap on the film brings the window back, the caption with it. The
  // film stays paused: the caption is still the white one.
  Tap(ButtonX(4), kButtonsY);
  ASSERT_TRUE(logged("full screen on")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(outside, term::kSampleFilmSky, 24) == 40 * 40; }));
  EXPECT_TRUE(Eventually([&] { return white(fullCaptions) > 20; }));
  Tap(400, 200);
  ASSERT_TRUE(logged("full screen off")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(outside, term::kSampleFilmSky, 24) == 0; }));
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }));
  EXPECT_TRUE(Eventually([&] { return white(captions) > 20; }));
  EXPECT_EQ(0, blue(captions));

  // Three quarters along: 4.5 s, the light blue caption in place of the white.
  ASSERT_NO_FATAL_FAILURE(seekByBar(0.75, 4500, term::kSampleFilmCaption2, 0xFFFFFF));

  // Captions off and on; the language: all merged (the film's one), then it again.
  Tap(ButtonX(5), kButtonsY);
  ASSERT_TRUE(logged("captions off")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return blue(captions) == 0; }));
  Tap(ButtonX(5), kButtonsY);
  ASSERT_TRUE(logged("captions on")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return blue(captions) > 20; }));
  Tap(ButtonX(6), kButtonsY);
  ASSERT_TRUE(logged("caption language -1")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return blue(captions) > 20; }));
  Tap(ButtonX(6), kButtonsY);
  ASSERT_TRUE(logged("caption language 0")) << PlayerLog();

  // Played from there to the end; stopped: back at 0, where no caption is
  // due; forward 2 s: the white caption; rewound to 0 again.
  Tap(ButtonX(0), kButtonsY);
  ASSERT_TRUE(Eventually([&] { return LoggedMs(from, "playing from") >= 4400; })) << PlayerLog();
  ASSERT_TRUE(logged("played to the end")) << PlayerLog();
  Tap(ButtonX(1), kButtonsY);
  ASSERT_TRUE(logged("stopped at 0 ms")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return white(captions) == 0 && blue(captions) == 0; }));
  Tap(ButtonX(3), kButtonsY);
  ASSERT_TRUE(logged("forwarded to 2000 ms")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return white(captions) > 20; }));
  Tap(ButtonX(2), kButtonsY);
  ASSERT_TRUE(logged("rewound to 0 ms")) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return white(captions) == 0; }));

  // HOME: the Launcher's home screen comes to the front.
  Tap(ButtonX(7), kButtonsY);
  ASSERT_TRUE(logged("home asked of the Launcher")) << PlayerLog();
  EXPECT_TRUE(Eventually([] { return Foreground(L"LAUNCHER"); }));
}

// ---- the film and the TV on one screen ---------------------------------------------------------

// The TV plays in its normal view, in front (the restricted terminal's
// Launcher starts no player: it is started here, as the TV entry would).
bool TvInFront() { return Foreground(L"KESTRINE") && pl_ws_video_pixels() > 0; }

// Each program's picture shows only in its own windows: the film's area
// holds the film or nothing, never the TV playing behind it; and a paused
// film whose window comes back to the front shows its picture again.
TEST_F(MediaPlayerTerminal, TheTvBehindAFilmNeverShowsInItsAreaAndThePausedFilmComesBack) {
  if (!Running(L"Kestrine.exe")) {
    ASSERT_TRUE(Start(L"\\ResidentFlash\\Programs\\Kestrine.exe"));
  }
  ASSERT_TRUE(Eventually(TvInFront)) << pl_ws_video_pixels();
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenTheFilm(&from));
  const RECT film{170, 80, 630, 350};  // the film's picture above its captions
  const int filmPixels = (film.right - film.left) * (film.bottom - film.top);
  const RECT sky{400, 150, 440, 190};
  auto logged = [&](const std::string& line) {
    return Eventually([&] { return PlayerLogSince(from).find(line) != std::string::npos; });
  };
  ASSERT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }));

  // STOP: the film's area is dark (the key colour), while the TV plays on
  // behind the player; looked at a few times, as the TV draws on.
  Tap(ButtonX(1), kButtonsY);
  ASSERT_TRUE(logged("stopped at 0 ms")) << PlayerLog();
  ASSERT_TRUE(Eventually([&] { return FilmStepPixelsNear(film, 0x000000, 16) == filmPixels; }))
      << FilmStepPixelsNear(film, 0x000000, 16) << " of " << filmPixels;
  for (int look = 0; look < 3; look++) EXPECT_EQ(filmPixels, FilmStepPixelsNear(film, 0x000000, 16)) << look;
  EXPECT_TRUE(Running(L"Kestrine.exe"));

  // PLAY: the film plays to its end; a tap on the bar: the film pauses
  // there, its picture shown; HOME, then MEDIA: the player is in front
  // again and its paused picture with it.
  from = PlayerLog().size();
  Tap(ButtonX(0), kButtonsY);
  ASSERT_TRUE(logged("played to the end")) << PlayerLog();
  Tap(BarX(0.25), kBarY);
  ASSERT_TRUE(logged("sought by the bar to")) << PlayerLog();
  ASSERT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }));
  Tap(ButtonX(7), kButtonsY);
  ASSERT_TRUE(logged("home asked of the Launcher")) << PlayerLog();
  ASSERT_TRUE(Eventually([] { return Foreground(L"LAUNCHER"); }));
  Tap(565, 245);
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); })) << PlayerLog();
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }))
      << FilmStepPixelsNear(sky, term::kSampleFilmSky, 24);
}

// ---- films at their ends, exact seeks, the picture limit -------------------------------------

// Places a media fixture in the card's media folder; its CE path.
std::wstring PlaceOnCard(const std::string& fixture) {
  std::string name = fixture.substr(fixture.find_last_of('/') + 1);
  std::wstring ce = L"\\SDMMC\\Media\\" + std::wstring(name.begin(), name.end());
  std::string host;
  EXPECT_TRUE(pl_map_path(ce.c_str(), &host));
  std::ifstream in(std::string(MEDIA_FIXTURES) + "/" + fixture, std::ios::binary);
  EXPECT_TRUE(in.good()) << fixture;
  std::ofstream(host, std::ios::binary) << in.rdbuf();
  return ce;
}

// Has the player open a file as if chosen in its browser (its test record);
// from is the log's length before.
void OpenInThePlayer(const std::wstring& ce, size_t* from) {
  if (!Window(L"Player")) {
    // The call program comes up on its start timer, over whatever is in
    // front: after it, home, then MEDIA.
    ASSERT_TRUE(Eventually([] { return Window(L"Tambor"); }));
    ASSERT_NO_FATAL_FAILURE(GoHome());
    Tap(565, 245);
    ASSERT_TRUE(Eventually([] { return Window(L"Player"); }));
    if (Window(L"AMBREL")) Tap(48, 60);  // the browser it opens for films: closed
    ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); })) << PlayerLog();
  }
  *from = PlayerLog().size();
  HWND player = FindWindow(L"Player", nullptr);
  ASSERT_NE(nullptr, player);
  COPYDATASTRUCT cds{0x4F50, static_cast<DWORD>((ce.size() + 1) * sizeof(wchar_t)), const_cast<wchar_t*>(ce.c_str())};
  ASSERT_EQ(TRUE, SendMessage(player, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
}

// The number a counting clip's picture shows on the screen (fitted 4:3 at
// 480 x 360 from (160, 70): eight columns 60 pixels wide, least significant
// on the left, light for 1); -1 without a screenshot.
int ShownNumber() {
  std::string shot = pl_fs_dir() + "/media_e2e_number.png";
  if (termtest::RunTool("screenshot " + shot).code != 0) return -1;
  Picture screen(pl_ce_path(shot));
  if (!screen.ok) return -1;
  int n = 0;
  for (int bit = 0; bit < 8; bit++)
    if ((screen.At(160 + 60 * bit + 30, 250) & 0xFF) > 128) n |= 1 << bit;
  return n;
}

TEST_F(MediaPlayerTerminal, ASeekPastTheEndShowsTheLastPictureInEveryContainer) {
  // Paused at a quarter, then forward 2 s at a time, the last step past the
  // end: the film's last picture (149) is on the screen.
  for (const char* clip : {"count.avi", "count.wmv", "count.mpg", "count_ps.mpg"}) {
    SCOPED_TRACE(clip);
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(OpenInThePlayer(PlaceOnCard(clip), &from));
    ASSERT_TRUE(Eventually([&] { return PlayerLogSince(from).find("film playing: ") != std::string::npos; }))
        << PlayerLog();
    Tap(BarX(0.25), kBarY);
    ASSERT_TRUE(Eventually([&] { return LoggedMs(from, "sought by the bar to") >= 0; })) << PlayerLog();
    for (int step = 1; step <= 3; step++) {
      Tap(ButtonX(3), kButtonsY);
      ASSERT_TRUE(Eventually([&] {
        std::string log = PlayerLogSince(from);
        int n = 0;
        for (size_t at = log.find("forwarded to"); at != std::string::npos; at = log.find("forwarded to", at + 1)) n++;
        return n >= step;
      })) << PlayerLog();
    }
    EXPECT_TRUE(Eventually([] { return ShownNumber() == 149; })) << ShownNumber();
  }
}

TEST_F(MediaPlayerTerminal, AnAviWhoseHeaderClaimsYearsPlaysToTheEndOfItsData) {
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenInThePlayer(PlaceOnCard("lying.avi"), &from));
  EXPECT_TRUE(Eventually([&] {
    return PlayerLogSince(from).find("played to the end: \\SDMMC\\Media\\lying.avi") != std::string::npos;
  })) << PlayerLog();
}

TEST_F(MediaPlayerTerminal, SeeksBeforeAKeyPictureWithoutPtsShowThePictureDueThere) {
  // The key pictures after the first have a DTS only (27, 51, 75 ...); the
  // bar's seeks around them show the picture due at the position the
  // player reports (its first picture 22 ms into the file, 40 ms each).
  size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(OpenInThePlayer(PlaceOnCard("count_nopts.mpg"), &from));
  ASSERT_TRUE(Eventually([&] { return PlayerLogSince(from).find("film playing: ") != std::string::npos; }))
      << PlayerLog();
  int checked = 0;
  for (int x : {149, 154, 159, 165, 273, 278, 283, 288, 396, 401, 407, 412}) {
    from = PlayerLog().size();
    Tap(x, kBarY);
    ASSERT_TRUE(Eventually([&] { return LoggedMs(from, "sought by the bar to") >= 0; })) << PlayerLog();
    long at = LoggedMs(from, "sought by the bar to") - 22;
    if (at < 0 || at % 40 < 2 || at % 40 > 38) continue;  // too near a picture's start to tell
    const int want = static_cast<int>(at / 40);
    EXPECT_TRUE(Eventually([&] { return ShownNumber() == want; })) << at + 22 << " ms: " << ShownNumber();
    checked++;
  }
  EXPECT_GE(checked, 8);
}

TEST_F(MediaPlayerTerminal, FilmsAtThePictureLimitsEdgeAreRefusedWithTheirReasonNeverPlayedBlank) {
  // The playback library's check takes no film over 721 x 577 pixels, below
  // the graph's own limit (1280 x 720 pixels in any shape, played by the
  // graph itself at its edge: media_file_player_test): each of these is
  // refused at once with the resolution's error, never played without
  // pictures.
  for (const char* size : {"1280x720", "1200x768", "1366x674", "1100x836", "1282x720"}) {
    SCOPED_TRACE(size);
    size_t from = 0;
    const std::string name = std::string(size) + ".avi";
    ASSERT_NO_FATAL_FAILURE(OpenInThePlayer(PlaceOnCard("edge/" + name), &from));
    EXPECT_TRUE(Eventually([&] {
      return PlayerLogSince(from).find("could not be played (14): \\SDMMC\\Media\\" + name) != std::string::npos;
    })) << PlayerLog();
    EXPECT_EQ(std::string::npos, PlayerLogSince(from).find("film playing")) << PlayerLog();
  }
}

}  // namespace
