// Messages between two programs, against a plain Unix-socket ping-pong
// between the same two processes: a SendMessage round trip, and posted
// messages per second.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"

namespace {

// setup() fills these handles once and every benchmark shares them. A non-null g_peer marks setup
// as complete, so later calls return at once.
HWND g_peer = nullptr;
HWND g_host = nullptr;
HANDLE g_proc = nullptr;

// A device root of its own, the peer program mapped, the peer started.
bool setup() {
  if (g_peer) return true;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  // readlink() adds no terminating zero; the size passed above leaves one byte free for it.
  self[n] = 0;
  std::string bin(self);
  // Cuts the program's name off: /a/b/bench becomes /a/b.
  bin.resize(bin.rfind('/'));
  if (!getenv("TERMINAL_BIN")) setenv("TERMINAL_BIN", bin.c_str(), 1);
  if (!getenv("TERMINAL_ROOT")) setenv("TERMINAL_ROOT", (bin + "/../benchroots/window").c_str(), 1);
  std::string host;
  if (!pl_map_path(L"\\ResidentFlash\\Programs\\Peer.exe", &host)) return false;
  std::string cmd = "mkdir -p '" + host.substr(0, host.rfind('/')) + "' '" + pl_root_dir() + "/config'";
  if (system(cmd.c_str()) != 0) return false;
  std::ofstream(host) << "MZ";
  std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Peer.exe=window_peer\n";
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"BENCH";
  RegisterClass(&wc);
  g_host = CreateWindow(L"BENCH", L"Bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Created before the peer starts, and manual-reset, so a signal that comes before the wait below
  // is not lost.
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"PeerReady");
  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpFile = L"\\ResidentFlash\\Programs\\Peer.exe";
  sei.lpParameters = L"serve";
  if (!g_host || !ShellExecuteEx(&sei)) return false;
  // Stored before the wait, so that main() can end the peer even when setup() fails after this
  // point.
  g_proc = sei.hProcess;
  HANDLE both[2] = {ready, g_proc};
  // Index 0 is the ready event. If the peer exits first, the result is WAIT_OBJECT_0 + 1 and setup
  // fails instead of waiting forever.
  if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
  g_peer = FindWindow(L"PEER", L"Peer");
  return g_peer != nullptr;
}

void BM_SendMessageRoundTrip(benchmark::State& state) {
  if (!setup()) return state.SkipWithError("no peer program");
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessage(g_peer, WM_USER + 1, ++i, 0));
}
// Real time, because part of each round trip is spent in the peer, which this thread's CPU time
// does not count.
BENCHMARK(BM_SendMessageRoundTrip)->UseRealTime();

void BM_UnixSocketPingPong(benchmark::State& state) {
  if (!setup()) return state.SkipWithError("no peer program");
  std::string path = pl_run_dir() + "/bench.sock";
  // A socket file left by an earlier run would make bind() fail.
  unlink(path.c_str());
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(lfd, 1);
  // Sent once the socket is listening, and without waiting for the peer's answer, so this thread
  // can go on to accept().
  SendNotifyMessage(g_peer, WM_USER + 10, 0, 0);
  int fd = accept(lfd, nullptr, nullptr);
  char buf[8] = {};
  for (auto _ : state) {
    // Eight bytes each way; a short transfer counts as a failure too.
    if (write(fd, buf, sizeof buf) != sizeof buf || read(fd, buf, sizeof buf) != sizeof buf) {
      state.SkipWithError("socket");
      break;
    }
  }
  close(fd);
  close(lfd);
  // The peer's echo loop has ended; a round trip makes sure it is back.
  SendMessage(g_peer, WM_USER + 1, 0, 0);
}
BENCHMARK(BM_UnixSocketPingPong)->UseRealTime();

void BM_PostedMessagesBetweenPrograms(benchmark::State& state) {
  if (!setup()) return state.SkipWithError("no peer program");
  const WPARAM batch = 10000;
  for (auto _ : state) {
    // The peer posts a batch to our window; we take every one.
    PostMessage(g_peer, WM_USER + 6, batch, reinterpret_cast<LPARAM>(g_host));
    MSG m;
    // Messages are taken but not dispatched; WM_USER + 8 ends the batch.
    while (GetMessage(&m, nullptr, 0, 0) && m.message != WM_USER + 8) {
    }
  }
  // Counts messages, not batches: 3 iterations give 30000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}
BENCHMARK(BM_PostedMessagesBetweenPrograms)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PostedMessagesSent(benchmark::State& state) {
  if (!setup()) return state.SkipWithError("no peer program");
  // Posting to the other program only (it handles them at its own pace).
  WPARAM i = 0;
  for (auto _ : state) PostMessage(g_peer, WM_USER + 1, ++i, 0);
  // Outside the timed loop, so the rate covers only the posting calls.
  SendMessage(g_peer, WM_USER + 1, 0, 0);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PostedMessagesSent)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Null when no benchmark ran setup() or the peer never started.
  if (g_proc) {
    TerminateProcess(g_proc, 0);
    WaitForSingleObject(g_proc, INFINITE);
  }
  benchmark::Shutdown();
  return 0;
}
