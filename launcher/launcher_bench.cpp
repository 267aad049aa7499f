// The Launcher's start-up and painting: one home-screen paint (pictures and
// fonts are decoded once, so a paint is compose and copy only), the main
// window from creation to its first home frame in the window layer, and the
// emulated terminal's boot to the first home frame.
#include <benchmark/benchmark.h>
#include <pl_imagekit.h>
#include <pl_winserver.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app_manager.h"
#include "home_screen.h"
#include "launcher_messages.h"
#include "launcher_testing.h"
#include "launcher_window.h"
#include "scratch_root.h"
#include "screen_manager.h"

using namespace launchertest;

namespace {

std::vector<Entry> Entries() {
  std::vector<Entry> e(5);
  for (int i = 0; i < 5; i++) {
    e[i] = {25 + i * 155, 170, 150, 150, "entry" + std::to_string(i), "", "Entry", "excute", 1};
    e[i].respath1 = "\\Entry\\" + std::to_string(i) + "_n.bmp";
    e[i].respath2 = "\\Entry\\" + std::to_string(i) + "_p.bmp";
  }
  return e;
}

void MakeBenchDevice() {
  MakeDevice(Entries(), 5);
  for (int i = 0; i < 5; i++) {
    WriteBmp(L"\\Entry\\" + std::to_wstring(i) + L"_n.bmp", 150, 150, RGB(200, 40 * i, 0));
    WriteBmp(L"\\Entry\\" + std::to_wstring(i) + L"_p.bmp", 150, 150, RGB(0, 40 * i, 200));
  }
}

void BM_HomePaint(benchmark::State& state) {
  MakeBenchDevice();
  FakeVolume volume;
  LoadSettings(nullptr, &volume);
  CScreenManager* screens = CScreenManager::GetInstance();
  screens->ShowScreen(SCREEN_HOME);
  Canvas canvas(800, 480);
  for (auto _ : state) screens->Paint(canvas.dc());
  CScreenManager::DestroyInstance();
  CLauncherSettings::DestroyInstance();
}
BENCHMARK(BM_HomePaint)->Unit(benchmark::kMillisecond);

// Creation of the main window (settings, pictures, key watcher, volume
// window) until its first paint is done.
void BM_MainWindowToFirstHomeFrame(benchmark::State& state) {
  setenv("TERMINAL_EXE_PATH", "\\ResidentFlash\\Programs\\Launcher.exe", 1);
  MakeBenchDevice();
  FakeVolume volume;
  SetLauncherVolumeOut(&volume);
  for (auto _ : state) {
    HWND hwnd = CreateLauncherWindow(nullptr, SW_SHOW);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    state.PauseTiming();
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    DestroyWindow(hwnd);
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowToFirstHomeFrame)->Unit(benchmark::kMillisecond);

int Tool(const std::string& args) {
  std::string cmd = std::string(getenv("TERMINAL_BIN")) + "/terminal " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

// The screen's pixel at 10, 300 against the same pixel of a picture.
COLORREF PixelOf(const std::wstring& cePath) {
  CImageKit kit;
  if (!kit.Load(cePath.c_str())) return CLR_INVALID;
  Canvas c(800, 480);
  kit.Draw(c.dc(), 0, 0);
  return c.At(10, 300);
}

bool LauncherShown() {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == L"LAUNCHER" && w.visible) return true;
  return false;
}

// "terminal boot" until the Launcher's home view is on the screen.
void BM_TerminalBootToHomeScreen(benchmark::State& state) {
  if (!getenv("TERMINAL_BIN")) {
    state.SkipWithError("TERMINAL_BIN not set");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Tool("stop");
    if (!scratch::reset()) {
      state.SkipWithError("not a device root of its own");
      return;
    }
    Tool("init");
    std::string shot = pl_fs_dir() + "/bench.png";
    COLORREF background = PixelOf(L"\\ResidentFlash\\Tambor\\Launcher\\res\\Img\\launcher_bg.bmp");
    state.ResumeTiming();
    Tool("boot");
    // The first frame: the window is shown and its home picture composed.
    while (!LauncherShown() || !pl_ws_screenshot(shot.c_str()) || PixelOf(pl_ce_path(shot)) != background)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.PauseTiming();
    Tool("stop");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TerminalBootToHomeScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
