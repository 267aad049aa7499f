// The media player stand-in in a booted terminal: MEDIA on the home screen
// starts it, the browser opens over it at the media roots, the user goes
// into the SD card's photos and picks a picture, and the picture is on the
// screen; the song with a cover shows its tags; the sample film plays with
// its captions over it.
#include <gtest/gtest.h>
#include <pl_platform.h>

#include <cstdlib>
#include <string>

#include "sample_film.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

const std::wstring kSkin = L"\\ResidentFlash\\Programs\\Media\\Images\\Open\\";

std::string PlayerLog() { return termtest::ReadHostFile(pl_run_dir() + "/standins/Player.log"); }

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

  // The root lists the two media roots: flash first, then the card.
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, RowY(1));  // select the card's media folder
  Tap(400, RowY(1));  // and open it: "Photos", then the files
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

  // BROWSE opens the browser at the picture's folder; up to the card's
  // media folder through the title, then the song with a cover.
  Tap(690, 33);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); }));
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(0), kSkin + L"비디오파일-1p.png", 25, 25); }));
  Tap(400, 50);
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"비디오파일-1.png", 25, 25); }));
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

TEST_F(MediaPlayerTerminal, BrowseToAFilmAndSeeItPlayWithCaptions) {
  const std::string film = "\\SDMMC\\Media\\Night Drive.avi";
  // A player left by an earlier test ends, so that MEDIA starts a fresh one.
  if (Window(L"Player")) termtest::RunTool("send title Player 0x10");
  ASSERT_TRUE(Eventually([] { return !Window(L"Player"); }));
  ASSERT_TRUE(Eventually([] { return Window(L"Tambor"); }));
  ASSERT_NO_FATAL_FAILURE(GoHome());
  Tap(565, 245);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); })) << PlayerLog();

  // The card's media folder: "Photos", "Album Song.mp3", "Chime.wav",
  // "Night Drive.avi" (row 3), its captions, ...
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(1), kSkin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, RowY(1));
  Tap(400, RowY(1));
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(3), kSkin + L"비디오파일-1.png", 25, 25); }));
  Tap(400, RowY(3));  // select the film
  ASSERT_TRUE(Eventually([] { return ScreenShows(IconX, RowY(3), kSkin + L"비디오파일-1p.png", 25, 25); }));
  Tap(400, RowY(3));  // and pick it
  ASSERT_TRUE(Eventually([&] { return PlayerLog().find("film playing with captions: " + film) != std::string::npos; }))
      << PlayerLog();
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); }));

  // The film is fitted into the player's picture area (80, 70)-(720, 430):
  // 4:3 at 480 x 360 from x 160. Its sky fills the upper three fifths; the
  // captions stand on the bottom 70 rows of the area, over the road.
  const RECT sky{400, 150, 440, 190};
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(sky, term::kSampleFilmSky, 24) == 40 * 40; }))
      << FilmStepPixelsNear(sky, term::kSampleFilmSky, 24);
  // It plays to its end, where it stays on its last picture with the last
  // caption (from 3 s, light blue) in place of the first (white).
  EXPECT_TRUE(Eventually([&] { return PlayerLog().find("played to the end: " + film) != std::string::npos; }))
      << PlayerLog();
  const RECT captions{80, 360, 720, 430};
  EXPECT_TRUE(Eventually([&] { return FilmStepPixelsNear(captions, term::kSampleFilmCaption2, 0) > 20; }));
  EXPECT_EQ(FilmStepPixelsNear(captions, 0xFFFFFF, 0), 0);
  EXPECT_EQ(FilmStepPixelsNear(sky, term::kSampleFilmSky, 24), 40 * 40);
}

}  // namespace
