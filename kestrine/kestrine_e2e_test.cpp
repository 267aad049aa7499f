// The player in the emulated terminal, booted by the control tool: the TV
// entry of the home screen starts it, and a second start ends at once; the
// last channel's picture under the key colour, the volume's round trip
// through the Launcher, a weak signal on the antenna and the traffic
// records at the navigation program; every view change in every order
// with a picture playing; the TV entry after the traffic-only start and
// after EXIT; a refused tune that leaves no weak flag behind; a film played
// after the TV shows only its own pixels.
#include <gtest/gtest.h>
#include <pl_imagekit.h>
#include <pl_platform.h>
#include <pl_process.h>
#include <pl_surface.h>
#include <pl_text.h>
#include <pl_winserver.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sample_film.h"
#include "scratch_root.h"
#include "sim_ts_picture.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

// The default scenario's ensembles and traffic units with a steady good
// reception and no refused tune, so that only the tests change the signal.
std::string SteadyTunerScenario() {
  std::ifstream in(TUNER_DEFAULT_SCENARIO);
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("rf_at", 0) != 0 && line.rfind("tune_fail", 0) != 0) out += line + "\n";
  return out;
}

// The Launcher's starts of the player, oldest first: true for a start for
// traffic data only.
std::vector<bool> KestrineStarts() {
  const std::string log = termtest::ReadHostFile(pl_run_dir() + "/log/Launcher.log");
  const std::string line = "started \\ResidentFlash\\Programs\\Kestrine.exe";
  std::vector<bool> starts;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
    starts.push_back(log.compare(at + line.size(), 5, " TPEG") == 0);
  return starts;
}

class KestrineTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TERMINAL_TIME_SCALE", "10", 1);
    ASSERT_TRUE(scratch::reset());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    std::ofstream(pl_root_dir() + "/config/tuner.scenario") << SteadyTunerScenario();
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(KestrineTerminal, TvEntryStartsThePlayerAndASecondStartEnds) {
  // The navigation stand-in comes up by the Launcher's timer: wait for it,
  // then bring the home screen over it.
  ASSERT_TRUE(Eventually([] { return Window(L"LAUNCHER") && Window(L"Plovan_ipc"); }));
  ASSERT_NO_FATAL_FAILURE(termtest::GoHome());
  const size_t startsBefore = KestrineStarts().size();
  ASSERT_EQ(termtest::RunTool("tap 410 245").code, 0);  // the "dmb" entry
  // A tap while the Launcher's traffic-only start is still making its window
  // finds no window to ask for the normal view, so the Launcher starts a
  // second player; that one only brings the first (hidden) to the front and
  // ends. The user taps again once the first has its window; so does this
  // test, seeing exactly that: a start by the tap after a traffic-only start.
  ASSERT_TRUE(Eventually([&] { return KestrineStarts().size() > startsBefore || Window(L"KESTRINE"); }));
  std::vector<bool> starts = KestrineStarts();
  if (starts.size() > startsBefore && !starts.back() && starts.front() && !Window(L"KESTRINE")) {
    ASSERT_TRUE(Eventually([] { return FindWindow(L"KESTRINE", L"KESTRINE") != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(termtest::GoHome());
    ASSERT_EQ(termtest::RunTool("tap 410 245").code, 0);
  }
  EXPECT_TRUE(Eventually([] { return Running(L"Kestrine.exe") && Window(L"KESTRINE"); }));
  // The navigation stand-in heard the start (608) and, when the tap started
  // the player (not the Launcher's traffic-only start before it), the
  // normal view (711 with 4, then 503).
  std::string launcherLog;
  size_t first = std::string::npos;
  EXPECT_TRUE(Eventually([&] {  // the Launcher logs the start after making it
    launcherLog = termtest::ReadHostFile(pl_run_dir() + "/log/Launcher.log");
    first = launcherLog.find("started \\ResidentFlash\\Programs\\Kestrine.exe");
    return first != std::string::npos;
  }));
  ASSERT_NE(first, std::string::npos) << launcherLog;
  bool byTap = launcherLog.compare(first + 44, 5, " TPEG") != 0;
  auto zorkel = [] { return termtest::ReadHostFile(pl_run_dir() + "/standins/Zorkel.log"); };
  EXPECT_TRUE(Eventually([&] {
    std::string log = zorkel();
    return log.find("msg=0x052D wParam=0x260 lParam=0x0") != std::string::npos &&
           (!byTap ||
            log.find("msg=0x052D wParam=0x2C7 lParam=0x4\nPlovan_ipc msg=0x052D wParam=0x1F7") != std::string::npos);
  })) << zorkel();

  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(L"\\ResidentFlash\\Programs\\Kestrine.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 200000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // The first player is left alone (its window may be hidden: a traffic-only
  // start by the Launcher's timer can be the one that holds the mutex).
  EXPECT_TRUE(Running(L"Kestrine.exe"));
  EXPECT_NE(FindWindow(L"KESTRINE", nullptr), nullptr);
}

// ---- the player playing in the terminal --------------------------------------

const wchar_t kPlayerImages[] = L"\\Residentflash\\Programs\\Images\\dmb\\";
const RECT kVideoArea{0, 57, 514, 399};  // the normal view's picture
const RECT kAntennaArea{247, 20, 289, 42};

std::string KestrineLog() { return termtest::ReadHostFile(pl_run_dir() + "/log/Kestrine.log"); }
std::string ZorkelLog() { return termtest::ReadHostFile(pl_run_dir() + "/standins/Zorkel.log"); }

// Pixels (0x00RRGGBB) of a picture file drawn at its own size.
struct PixelPicture {
  explicit PixelPicture(const std::wstring& cePath) {
    CImageKit kit;
    if (!kit.Load(cePath.c_str())) return;
    width = (int)kit.GetWidth();
    height = (int)kit.GetHeight();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) {
      DeleteDC(dc);
      return;
    }
    HGDIOBJ old = SelectObject(dc, bmp);
    kit.Draw(dc, 0, 0);
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    px.assign(p, p + (size_t)width * height);
    for (uint32_t& v : px) v &= 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  bool ok() const { return !px.empty(); }
  uint32_t At(int x, int y) const { return px[(size_t)y * width + x]; }
  int width = 0, height = 0;
  std::vector<uint32_t> px;
};

// The terminal's screen now.
PixelPicture ScreenNow() {
  std::string shot = pl_fs_dir() + "/kestrine_shot.png";
  if (!pl_ws_screenshot(shot.c_str())) return PixelPicture(L"");
  return PixelPicture(pl_ce_path(shot));
}

// The screen's area at r holds the picture exactly.
bool AreaShows(const PixelPicture& screen, const RECT& r, const PixelPicture& pic) {
  if (!screen.ok() || !pic.ok()) return false;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++)
      if (screen.At(x, y) != pic.At(x - r.left, y - r.top)) return false;
  return true;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Share of a grid over the upper three quarters of the video area (the
// service's moving bar runs along the bottom quarter) that shows colour.
double VideoShare(const PixelPicture& screen, uint32_t colour) {
  if (!screen.ok()) return 0;
  int hits = 0, all = 0;
  const int bottom = kVideoArea.top + (kVideoArea.bottom - kVideoArea.top) * 3 / 4;
  for (int y = kVideoArea.top + 10; y < bottom; y += 16)
    for (int x = kVideoArea.left + 10; x < kVideoArea.right - 10; x += 16, all++)
      hits += Near(screen.At(x, y), colour, 40);
  return (double)hits / all;
}

// The visible windows, top first, for a failure's message.
std::string VisibleWindows() {
  std::vector<PlWindowInfo> windows;
  pl_ws_list_windows(&windows);
  std::string out;
  for (const PlWindowInfo& w : windows) {
    if (!w.visible) continue;
    char line[160];
    snprintf(line, sizeof line, "%ls %ldx%ld%s\n", w.className.c_str(), (long)(w.rect.right - w.rect.left),
             (long)(w.rect.bottom - w.rect.top), w.foreground ? " foreground" : "");
    out += line;
  }
  return out;
}

// Polls cond for up to `seconds`.
bool Within(int seconds, const std::function<bool()>& cond) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
       std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// The player's window (its rectangle in *at, its handle in *hwnd and whether
// it is shown in *visible when asked), or false when it has none.
bool PlayerWindow(RECT* at, HWND* hwnd = nullptr, bool* visible = nullptr) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == L"KESTRINE") {
      *at = w.rect;
      if (hwnd) *hwnd = w.hwnd;
      if (visible) *visible = w.visible;
      return true;
    }
  return false;
}

// The player's normal view fills the screen in front.
bool PlayerViewInFront() {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == L"KESTRINE" && w.visible)
      return w.foreground && w.rect.right - w.rect.left == 800 && w.rect.bottom - w.rect.top == 480;
  return false;
}

// Brings the player's normal view to the front through the home screen's
// TV entry, again and again while another program (the call program's
// start, the navigation's) comes up over it. A player in another view is
// asked for the normal one first; one that the Launcher's timer started
// for traffic data only (no window to show) is ended first, as the
// navigation ends it. False after two minutes.
bool ShowPlayerView() {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < end) {
    if (PlayerViewInFront()) return true;
    RECT at{};
    HWND player = nullptr;
    if (PlayerWindow(&at, &player) && at.right - at.left != 800) {
      bool trafficOnly = at.right == at.left;
      termtest::RunTool(trafficOnly ? "send title KESTRINE 0x52C 103 0" : "send title KESTRINE 0x52C 302 0");
      // This player's end, not "no player": the Launcher's timer may start
      // the next traffic-only player before a poll sees none running.
      if (trafficOnly)
        Within(30, [&] {
          HWND now = nullptr;
          return !PlayerWindow(&at, &now) || now != player;
        });
      continue;
    }
    if (termtest::RunTool("send title Launcher 0x52C 106 0").code != 0) continue;
    pl_ws_tap(410, 245);  // the "dmb" entry
    Within(10, PlayerViewInFront);
  }
  return PlayerViewInFront();
}

// How many clicks the player has sounded.
int PlayerClicks() {
  std::string log = termtest::ReadHostFile(pl_run_dir() + "/log/sound.log");
  int n = 0;
  for (size_t at = log.find("Programs\\click.wav"); at != std::string::npos;
       at = log.find("Programs\\click.wav", at + 1))
    n++;
  return n;
}

// A tap on the player's view that it takes as a click (it sounds one):
// tapped again while the button debounce of the click before drops it, or
// another program came up over the player.
bool PlayerClick(int x, int y) {
  for (int tries = 0; tries < 20; tries++) {
    if (!ShowPlayerView()) return false;
    int before = PlayerClicks();
    pl_ws_tap(x, y);
    if (Within(1, [&] { return PlayerClicks() > before; })) return true;
  }
  return false;
}

// Polls the screen until check holds for it (a minute at most, unless
// told); the player's view is brought back first whenever it is not in
// front.
bool ScreenEventually(const std::function<bool(const PixelPicture&)>& check, int seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!ShowPlayerView()) {
      // Said here: the caller's report is of the screen, which was not looked at.
      ADD_FAILURE() << "the player's normal view did not come to the front\n" << VisibleWindows();
      return false;
    }
    if (check(ScreenNow()) && PlayerViewInFront()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The television services of the scenario with their pictures' colours.
std::vector<std::pair<std::string, uint32_t>> TelevisionServices() {
  std::vector<std::pair<std::string, uint32_t>> services;
  std::istringstream scenario(SteadyTunerScenario());
  for (std::string line; std::getline(scenario, line);) {
    if (line.rfind("service ", 0) != 0) continue;
    std::string label = line.substr(8, line.find('|') - 8);
    if (line.find("|0|", label.size() + 8) == label.size() + 8) services.push_back({label, sim_ts_clip_colour(label)});
  }
  return services;
}

TEST_F(KestrineTerminal, LastChannelPlaysUnderTheKeyColour) {
  // The player tunes its last channel: that service's picture (its own
  // colour) shows where the player paints the key colour.
  const auto services = TelevisionServices();
  ASSERT_FALSE(services.empty());
  std::string best;
  double share = 0;
  bool screenRead = false;
  uint32_t centre = 0;
  EXPECT_TRUE(ScreenEventually([&](const PixelPicture& screen) {
    share = 0;
    screenRead = screen.ok();
    if (screenRead) centre = screen.At((kVideoArea.left + kVideoArea.right) / 2, kVideoArea.top + 20);
    for (const auto& [label, colour] : services) {
      double s = VideoShare(screen, colour);
      if (s > share) std::tie(share, best) = std::tie(s, label);
    }
    return share >= 0.6;
  })) << "closest service "
      << best << ", share of its colour " << share << "\nlast screen " << (screenRead ? "read" : "not read")
      << ", video area's top centre 0x" << std::hex << centre << std::dec << "\n"
      << VisibleWindows();
}

TEST_F(KestrineTerminal, VolumeButtonGoesThroughTheLauncherAndComesBack) {
  // The hidden gesture (three clicks along the top bar) turns the player's
  // trace on: a code the call program does not use is then traced. A later
  // round shifts the clicks by one, should one have counted twice.
  bool tracing = false;
  for (int round = 0; round < 4 && !tracing; round++) {
    for (int extra = 0; extra < round % 3; extra++) ASSERT_TRUE(PlayerClick(197, 29));
    for (POINT p : {POINT{128, 29}, POINT{197, 29}, POINT{268, 31}}) ASSERT_TRUE(PlayerClick(p.x, p.y));
    size_t from = KestrineLog().size();
    ASSERT_EQ(termtest::RunTool("send title KESTRINE 2155 0 0").code, 0);
    tracing = Within(5, [&] { return KestrineLog().find(" OnCallAppSend : [0]", from) != std::string::npos; });
  }
  ASSERT_TRUE(tracing) << KestrineLog();

  // Volume down: the Launcher hears 3405 with the new level and tells
  // everyone 803, the player included, which then holds that level.
  size_t zorkelFrom = ZorkelLog().size(), playerFrom = KestrineLog().size();
  ASSERT_TRUE(PlayerClick(302, 441));
  const std::string note = "msg=0x052D wParam=0x323 lParam=0x";
  std::string level;
  ASSERT_TRUE(Eventually([&] {
    std::string log = ZorkelLog().substr(zorkelFrom);
    size_t at = log.find(note);
    if (at == std::string::npos) return false;
    level = log.substr(at + note.size(), log.find('\n', at) - at - note.size());
    return true;
  })) << ZorkelLog();
  std::string held = "OnAppVolume : volume [" + std::to_string(std::stoi(level, nullptr, 16) * 100) + "]";
  EXPECT_TRUE(Eventually([&] { return KestrineLog().find(held, playerFrom) != std::string::npos; }))
      << held << "\n"
      << KestrineLog().substr(playerFrom);
}

// Which antenna picture the screen shows now ("ant_lv3"), for failures.
std::string AntennaShown() {
  PixelPicture screen = ScreenNow();
  for (const char* name : {"ant_lvx", "ant_lv0", "ant_lv1", "ant_lv2", "ant_lv3", "ant_lv4", "ant_lv5", "ant_lv6"}) {
    std::wstring file = std::wstring(kPlayerImages) + std::wstring(name, name + strlen(name)) + L".bmp";
    if (AreaShows(screen, kAntennaArea, PixelPicture(file))) return name;
  }
  return "no antenna picture";
}

// The end of the player's trace, for failures.
std::string KestrineLogTail() {
  std::string log = KestrineLog();
  return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
}

TEST_F(KestrineTerminal, WeakSignalShowsOnTheAntenna) {
  // Good reception shows the full antenna; a weak one (more video errors)
  // the lowest bar, and good again the full one.
  PixelPicture full(std::wstring(kPlayerImages) + L"ant_lv6.bmp");
  PixelPicture low(std::wstring(kPlayerImages) + L"ant_lv1.bmp");
  ASSERT_TRUE(full.ok() && low.ok());
  // Said explicitly: whatever the reception was before, it is good now.
  ASSERT_EQ(termtest::RunTool("tuner signal good").code, 0);
  EXPECT_TRUE(ScreenEventually([&](const PixelPicture& s) { return AreaShows(s, kAntennaArea, full); }))
      << "antenna shows " << AntennaShown() << "\n"
      << KestrineLogTail();
  ASSERT_EQ(termtest::RunTool("tuner signal weak").code, 0);
  EXPECT_TRUE(ScreenEventually([&](const PixelPicture& s) { return AreaShows(s, kAntennaArea, low); }))
      << "antenna shows " << AntennaShown() << "\n"
      << KestrineLogTail();
  ASSERT_EQ(termtest::RunTool("tuner signal good").code, 0);
  EXPECT_TRUE(ScreenEventually([&](const PixelPicture& s) { return AreaShows(s, kAntennaArea, full); }))
      << "antenna shows " << AntennaShown() << "\n"
      << KestrineLogTail();
}

TEST_F(KestrineTerminal, TrafficRecordsReachTheNavigation) {
  // The TPEG relay sends the traffic service's records to the navigation
  // window as WM_COPYDATA with dwData 0x4450xxxx.
  ASSERT_TRUE(ShowPlayerView());
  const std::string key = "COPYDATA dwData=";
  int records = 0;
  EXPECT_TRUE(Eventually([&] {
    std::string log = ZorkelLog();
    records = 0;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      unsigned long long data = std::stoull(log.substr(at + key.size(), 12));
      records += (data & 0xFFFF0000ull) == 0x44500000ull;
    }
    return records >= 3;
  })) << ZorkelLog();
}

// ---- what a user does with the player ----------------------------------------

// The service whose picture fills the normal view's video area now ("" when
// none does).
std::string ServicePlaying(const PixelPicture& screen) {
  for (const auto& [label, colour] : TelevisionServices())
    if (VideoShare(screen, colour) >= 0.6) return label;
  return "";
}

// A service's picture fills the video area.
bool PicturePlays(const PixelPicture& screen) { return !ServicePlaying(screen).empty(); }

// The player's normal view is in front and plays a service's picture.
bool PictureInFront() { return PlayerViewInFront() && PicturePlays(ScreenNow()); }

// The screen shows a program's video picture now.
bool OverlayShowing() { return pl_ws_video_pixels() > 0; }

// How many graphs the player has built since the terminal booted: each
// graph's sound start leaves one line in its log.
int GraphsBuilt() {
  std::string log = KestrineLog();
  size_t boot = log.rfind("----- boot at");
  int n = 0;
  for (size_t at = log.find("\nmedia: sound ", boot == std::string::npos ? 0 : boot); at != std::string::npos;
       at = log.find("\nmedia: sound ", at + 1))
    n++;
  return n;
}

// The views a user reaches, the command that asks for each (as the
// navigation and call programs send it) and the player's window in it.
struct ViewStep {
  const char* name;
  const char* command;  // control tool's "send title KESTRINE ..."
  bool shown;           // the window is visible
  RECT at;              // its place when shown
  bool video;           // a picture is drawn
};
const ViewStep kViews[] = {
    {"normal", "2155 1 0", true, {0, 0, 800, 480}, true},
    {"full", "2155 3 0", true, {0, 0, 800, 480}, true},
    {"pip", "0x52C 301 0", true, {480, 0, 800, 240}, true},
    {"icon", "0x52C 106 0", true, {295, 0, 369, 74}, false},
    {"traffic", "2155 4 0", false, {}, false},
    {"hidden", "0x52C 304 0", false, {}, false},
};

// Every ordered pair of views once: a walk through the complete graph of
// views (each view left towards every other one), from view 0.
std::vector<int> EveryOrder(int n) {
  std::vector<std::vector<int>> left(n);
  for (int a = 0; a < n; a++)
    for (int b = n - 1; b >= 0; b--)
      if (a != b) left[a].push_back(b);
  std::vector<int> stack{0}, walk;
  while (!stack.empty()) {
    int v = stack.back();
    if (left[v].empty()) {
      walk.push_back(v);
      stack.pop_back();
    } else {
      stack.push_back(left[v].back());
      left[v].pop_back();
    }
  }
  return std::vector<int>(walk.rbegin(), walk.rend());
}

// The player's window is as the view says.
bool PlayerIn(const ViewStep& v, HWND player) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.hwnd == player)
      return w.visible == v.shown && (!v.shown || (w.rect.left == v.at.left && w.rect.top == v.at.top &&
                                                   w.rect.right == v.at.right && w.rect.bottom == v.at.bottom));
  return false;
}

TEST_F(KestrineTerminal, EveryViewChangeInEveryOrderWithAPicturePlaying) {
  ASSERT_TRUE(ShowPlayerView());
  ASSERT_TRUE(ScreenEventually(PicturePlays, 180)) << VisibleWindows();
  RECT at{};
  HWND player = nullptr;
  ASSERT_TRUE(PlayerWindow(&at, &player));
  std::vector<int> walk = EveryOrder((int)std::size(kViews));
  ASSERT_EQ(walk.size(), 31u);
  ASSERT_EQ(walk.back(), 0);
  // Then the icon's video-off through the traffic view to the small picture.
  for (int view : {3, 4, 2, 0}) walk.push_back(view);
  int now = 0;
  std::string path = kViews[0].name;
  for (size_t i = 1; i < walk.size(); i++) {
    const ViewStep& next = kViews[walk[i]];
    // The traffic view takes only some commands: the icon and hiding are
    // not among them, and the player stays as it is.
    bool ignored = now == 4 && (walk[i] == 3 || walk[i] == 5);
    const ViewStep& want = ignored ? kViews[now] : next;
    path += std::string(" -> ") + next.name;
    ASSERT_EQ(termtest::RunTool(std::string("send title KESTRINE ") + next.command).code, 0) << path;
    ASSERT_TRUE(Within(60, [&] { return PlayerIn(want, player); })) << path << "\n" << VisibleWindows();
    // The picture comes (back) where video is on and shown; nothing is
    // drawn for a hidden player or with video off.
    if (want.video)
      EXPECT_TRUE(Within(60, OverlayShowing)) << path;
    else
      EXPECT_TRUE(Within(60, [] { return !OverlayShowing(); })) << path;
    if (!ignored) now = walk[i];
  }
  // The same player, its picture in the normal view.
  ASSERT_EQ(termtest::RunTool("send title KESTRINE 2155 1 0").code, 0);
  HWND after = nullptr;
  EXPECT_TRUE(PlayerWindow(&at, &after));
  EXPECT_EQ(after, player) << "the player was started again: " << path;
  EXPECT_TRUE(ScreenEventually(PicturePlays)) << path;
}

TEST_F(KestrineTerminal, TvEntryShowsThePictureAfterTheTrafficOnlyStartAndAfterExit) {
  ASSERT_TRUE(Eventually([] { return Window(L"Plovan_ipc") && Window(L"Tambor"); }));
  // The player ends; the Launcher's minute timer starts it again for
  // traffic data only, hidden, and it does not take the front.
  HWND old = nullptr;
  RECT at{};
  if (PlayerWindow(&at, &old)) {
    termtest::RunTool("send title KESTRINE 2155 5 0");
    ASSERT_TRUE(Within(120, [&] {
      HWND now = nullptr;
      return !PlayerWindow(&at, &now) || now != old;
    }));
  }
  // The new window is made visible, taking the front, and hidden at once,
  // passing the front on; on a busy machine a look can fall between the
  // two, so the front is looked at once the window is hidden.
  HWND hidden = nullptr;
  bool shown = true;
  ASSERT_TRUE(Within(120, [&] { return PlayerWindow(&at, &hidden, &shown) && hidden != old && !shown; }))
      << VisibleWindows();
  EXPECT_TRUE(Within(30, [] { return Running(L"Kestrine.exe"); }));
  EXPECT_NE(ForegroundClass(), L"KESTRINE");

  // TV on the home screen: the picture plays.
  for (int round = 0; round < 2; round++) {
    ASSERT_NO_FATAL_FAILURE(termtest::GoHome());
    Tap(410, 245);
    EXPECT_TRUE(Within(120, PictureInFront)) << "round " << round << "\n" << VisibleWindows() << KestrineLogTail();
    if (round == 1) break;
    // EXIT with the navigation running: back to the traffic view, hidden.
    Tap(46, 29);
    ASSERT_TRUE(Within(60, [] { return Running(L"Kestrine.exe") && !Window(L"KESTRINE"); })) << VisibleWindows();
  }
}

// How many clicks the Launcher's buttons have sounded.
int LauncherClicks() {
  std::string log = termtest::ReadHostFile(pl_run_dir() + "/log/sound.log");
  int n = 0;
  for (size_t at = log.find("CALL_55.WAV"); at != std::string::npos; at = log.find("CALL_55.WAV", at + 1)) n++;
  return n;
}

// The call program locks the player in the traffic view (from the icon,
// whose window is small): a tap on TV then leaves the screen as it was, the
// player out of sight, never its window with nothing to show; once the
// player with its lock has ended the TV entry shows the picture again.
TEST_F(KestrineTerminal, TvEntryLeavesTheLockedTrafficViewOutOfSight) {
  ASSERT_TRUE(ShowPlayerView());
  RECT at{};
  HWND player = nullptr;
  ASSERT_TRUE(PlayerWindow(&at, &player));
  ASSERT_EQ(termtest::RunTool("send title KESTRINE 0x52C 106 0").code, 0);
  ASSERT_TRUE(Within(60, [&] { return PlayerIn(kViews[3], player); })) << VisibleWindows();
  ASSERT_EQ(termtest::RunTool("send title KESTRINE 2155 4 1").code, 0);
  ASSERT_TRUE(Within(60, [&] { return PlayerIn(kViews[4], player); })) << VisibleWindows();
  for (int tap = 0; tap < 2; tap++) {
    ASSERT_NO_FATAL_FAILURE(termtest::GoHome());
    int clicks = LauncherClicks();
    Tap(410, 245);
    ASSERT_TRUE(Within(30, [&] { return LauncherClicks() > clicks; }));
    // The Launcher raises the player right after the click, and the player
    // hides again at once: looked at for 30 terminal seconds, it is never
    // shown for a second on end, and ends out of sight.
    using Clock = std::chrono::steady_clock;
    Clock::time_point shownSince{};
    bool shownLong = false;
    for (auto end = Clock::now() + std::chrono::seconds(3); !shownLong && Clock::now() < end;) {
      bool hidden = PlayerIn(kViews[4], player);
      if (hidden)
        shownSince = Clock::time_point{};
      else if (shownSince == Clock::time_point{})
        shownSince = Clock::now();
      else
        shownLong = Clock::now() - shownSince > std::chrono::seconds(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(shownLong) << "tap " << tap << "\n" << VisibleWindows();
    EXPECT_TRUE(Within(30, [&] { return PlayerIn(kViews[4], player) && ForegroundClass() != L"KESTRINE"; }))
        << VisibleWindows();
  }
  // The lock lasts as long as the player: the call program ends it, and
  // the TV entry brings the picture again.
  ASSERT_EQ(termtest::RunTool("send title KESTRINE 2155 5 0").code, 0);
  ASSERT_TRUE(Within(120, [&] {
    HWND now = nullptr;
    return !PlayerWindow(&at, &now) || now != player;
  }));
  EXPECT_TRUE(ShowPlayerView()) << VisibleWindows();
  EXPECT_TRUE(ScreenEventually(PicturePlays)) << VisibleWindows();
}

// Answers the player's status (send-notify 3024: wParam status, lParam the
// weak flag) to a window of this test.
LPARAM g_statusWeak = -1;
LRESULT CALLBACK StatusProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 3024) {
    g_statusWeak = l;
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(KestrineTerminal, ARefusedTuneLeavesNoWeakFlagAndNoRescan) {
  ASSERT_TRUE(ShowPlayerView());
  ASSERT_TRUE(ScreenEventually(PicturePlays, 180)) << VisibleWindows();
  // The next tune is refused: CH+ tunes the next channel, which the player
  // tries again until the tuner takes it.
  ASSERT_EQ(termtest::RunTool("tuner fail").code, 0);
  std::string before = ServicePlaying(ScreenNow());
  ASSERT_TRUE(PlayerClick(44, 441));
  std::string service;
  ASSERT_TRUE(ScreenEventually([&](const PixelPicture& s) {
    service = ServicePlaying(s);
    return !service.empty() && service != before;
  })) << before
      << "\n"
      << KestrineLogTail();

  // Good reception from here on: 200 s of play build no graph, no rescan
  // moves the user, and the player holds no weak flag.
  const int graphs = GraphsBuilt();
  const uint64_t until = pl_clock_now_ms() + 200000;
  ASSERT_TRUE(Within(300, [&] { return pl_clock_now_ms() >= until; }));
  EXPECT_EQ(GraphsBuilt(), graphs) << KestrineLogTail();
  EXPECT_TRUE(ScreenEventually([&](const PixelPicture& s) { return ServicePlaying(s) == service; }))
      << "was " << service << ", now " << ServicePlaying(ScreenNow());
  WNDCLASS wc{};
  wc.lpfnWndProc = StatusProc;
  wc.lpszClassName = L"KestrineStatusAsker";
  RegisterClass(&wc);
  HWND asker = CreateWindow(wc.lpszClassName, L"asker", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(asker, nullptr);
  RECT at{};
  HWND player = nullptr;
  ASSERT_TRUE(PlayerWindow(&at, &player));
  g_statusWeak = -1;
  PostMessage(player, 3024, (WPARAM)asker, 0);
  EXPECT_TRUE(Eventually([] { return g_statusWeak != -1; }));
  EXPECT_EQ(g_statusWeak, 0);
  DestroyWindow(asker);
}

// The media player's browser: the centre of row r.
int BrowserRowY(int r) { return 82 + 64 * r + 32; }

TEST_F(KestrineTerminal, AFilmAfterTheTvShowsOnlyTheFilm) {
  // TV playing, then home, then MEDIA and the film of the card.
  ASSERT_TRUE(ShowPlayerView());
  ASSERT_TRUE(ScreenEventually(PicturePlays, 180)) << VisibleWindows();
  ASSERT_NO_FATAL_FAILURE(termtest::GoHome());
  Tap(565, 245);
  ASSERT_TRUE(Eventually([] { return Foreground(L"AMBREL"); })) << VisibleWindows();
  const std::wstring skin = L"\\ResidentFlash\\Programs\\Media\\Images\\Open\\";
  ASSERT_TRUE(Eventually([&] { return ScreenShows(135, BrowserRowY(1), skin + L"폴더파일-n.png", 25, 25); }));
  Tap(400, BrowserRowY(1));
  Tap(400, BrowserRowY(1));
  // MEDIA's browser lists films only: the card's film is the folder's first.
  ASSERT_TRUE(Eventually([&] { return ScreenShows(135, BrowserRowY(1), skin + L"비디오파일-1.png", 25, 25); }));
  Tap(400, BrowserRowY(1));
  ASSERT_TRUE(Eventually([&] { return ScreenShows(135, BrowserRowY(1), skin + L"비디오파일-1p.png", 25, 25); }));
  Tap(400, BrowserRowY(1));
  auto playerLog = [] { return termtest::ReadHostFile(pl_run_dir() + "/standins/Player.log"); };
  ASSERT_TRUE(Eventually([&] { return playerLog().find("film playing") != std::string::npos; })) << playerLog();
  ASSERT_TRUE(Eventually([] { return Foreground(L"Player"); }));

  // The film (4:3 at 480 x 360 from 160, 70) has its night sky over the
  // upper three fifths, its title and moon at the top; the TV's picture
  // (0, 57 to 514, 399) would lie over its left part. Only the sky's pixels
  // there, on several screens in a row.
  const RECT sky{170, 125, 520, 280};
  char other[64] = "no screen";
  auto skyOnly = [&] {
    PixelPicture screen = ScreenNow();
    if (!screen.ok()) return false;
    for (int y = sky.top; y < sky.bottom; y += 4)
      for (int x = sky.left; x < sky.right; x += 4)
        if (!Near(screen.At(x, y), term::kSampleFilmSky, 24)) {
          snprintf(other, sizeof other, "0x%06x at %d, %d", screen.At(x, y), x, y);
          return false;
        }
    return true;
  };
  ASSERT_TRUE(Eventually(skyOnly)) << other << "\n" << VisibleWindows();
  for (int i = 0; i < 5; i++) EXPECT_TRUE(skyOnly()) << i << ": " << other;
  termtest::RunTool("send title Player 0x10");
  EXPECT_TRUE(Eventually([] { return !Window(L"Player"); }));
}

}  // namespace
