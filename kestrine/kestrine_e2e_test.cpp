// The player in the emulated terminal, booted by the control tool: the TV
// entry of the home screen starts it, and a second start ends at once; the
// last channel's picture under the key colour, the volume's round trip
// through the Launcher, a weak signal on the antenna and the traffic
// records at the navigation program.
#include <gtest/gtest.h>
#include <pl_imagekit.h>
#include <pl_platform.h>
#include <pl_process.h>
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
  ASSERT_EQ(termtest::RunTool("tap 410 245").code, 0);  // the "dmb" entry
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

// The player's window (its rectangle in *at, its handle in *hwnd when
// asked), or false when it has none.
bool PlayerWindow(RECT* at, HWND* hwnd = nullptr) {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == L"KESTRINE") {
      *at = w.rect;
      if (hwnd) *hwnd = w.hwnd;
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

// Polls the screen until check holds for it (a minute at most); the
// player's view is brought back first whenever it is not in front.
bool ScreenEventually(const std::function<bool(const PixelPicture&)>& check) {
  auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < end) {
    if (!ShowPlayerView()) return false;
    if (check(ScreenNow()) && PlayerViewInFront()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(KestrineTerminal, LastChannelPlaysUnderTheKeyColour) {
  // The player tunes its last channel: that service's picture (its own
  // colour) shows where the player paints the key colour.
  std::vector<std::pair<std::string, uint32_t>> services;  // the television services
  std::istringstream scenario(SteadyTunerScenario());
  for (std::string line; std::getline(scenario, line);) {
    if (line.rfind("service ", 0) != 0) continue;
    std::string label = line.substr(8, line.find('|') - 8);
    if (line.find("|0|", label.size() + 8) == label.size() + 8) services.push_back({label, sim_ts_clip_colour(label)});
  }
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

}  // namespace
