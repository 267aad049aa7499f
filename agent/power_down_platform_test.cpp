// The power-down's platform steps on a real window server and real
// programs of the terminal: which windows are closed, which processes end.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navigation.h"
#include "pl_platform.h"
#include "pl_winserver.h"
#include "power_down.h"
#include "windows.h"

extern char** environ;

namespace {

struct WindowServer : ::testing::Test {
  // The server is started once for the whole suite, not per test; the tests share it, so they
  // destroy the windows they make.
  static void SetUpTestSuite() { ASSERT_TRUE(pl_winserver_start()); }
  static void TearDownTestSuite() { pl_winserver_stop(); }
};

HWND MakeWindow(const wchar_t* cls, const wchar_t* title, bool visible) {
  // Kept across calls because registering a class name twice fails: the 19 "TaskTest" windows of
  // the first test share one registration.
  static std::vector<std::wstring> registered;
  bool known = false;
  for (auto& r : registered) known |= r == cls;
  if (!known) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    registered.push_back(cls);
  }
  return CreateWindowEx(0, cls, title, visible ? WS_VISIBLE : 0, 0, 0, 100, 100, nullptr, nullptr,
                        GetModuleHandle(nullptr), nullptr);
}

TEST_F(WindowServer, TaskWindowsAreVisibleTitledAndNotTheDesktopAtMostSixteen) {
  // Visible and titled, so its class name is the one thing that can exclude it. The next two
  // windows fail on visibility and on the title.
  HWND desktop = MakeWindow(L"DesktopExplorerWindow", L"Desktop", true);
  HWND hidden = MakeWindow(L"TaskTest", L"Hidden", false);
  HWND untitled = MakeWindow(L"TaskTest", L"", true);
  std::vector<HWND> tasks;
  // One window more than the limit, so a result of exactly 16 shows that the cap works.
  for (int i = 0; i < 17; ++i) tasks.push_back(MakeWindow(L"TaskTest", (L"Task" + std::to_wstring(i)).c_str(), true));
  std::vector<HWND> got = GatherTaskWindows();
  EXPECT_EQ(got.size(), 16u);
  for (HWND h : got) {
    EXPECT_NE(h, desktop);
    EXPECT_NE(h, hidden);
    EXPECT_NE(h, untitled);
  }
  for (HWND h : tasks) DestroyWindow(h);
  for (HWND h : {desktop, hidden, untitled}) DestroyWindow(h);
}

// ---- route records through the platform's non-waiting send ----------------------

std::mutex g_navMu;
std::vector<std::pair<ULONG_PTR, std::vector<uint8_t>>> g_navRecords;
HANDLE g_navGot = nullptr;

LRESULT CALLBACK VemoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
    auto* p = static_cast<const uint8_t*>(cds->lpData);
    std::lock_guard<std::mutex> lock(g_navMu);
    // The bytes behind lpData are valid just while the message is handled, so they are copied out.
    // The lock is needed because this runs on the window's thread.
    g_navRecords.emplace_back(cds->dwData, std::vector<uint8_t>(p, p + cds->cbData));
    // Released after the record is stored, so a waiter that gets through finds it in the list.
    ReleaseSemaphore(g_navGot, 1, nullptr);
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(WindowServer, RouteRecordsArriveWithTheirBytesAfterTheSenderMovedOn) {
  g_navGot = CreateSemaphore(nullptr, 0, 100, nullptr);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD threadId = 0;
  // Messages go to the thread that created the window, so the window is created and its loop run
  // on the same thread.
  std::thread vemo([&] {
    WNDCLASS wc = {};
    wc.lpfnWndProc = VemoProc;
    wc.lpszClassName = L"VemoTest";
    RegisterClass(&wc);
    CreateWindowEx(0, L"VemoTest", L"Vemo", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    threadId = GetCurrentThreadId();
    // threadId is written before the event is set, so the test thread can read it after its wait.
    SetEvent(ready);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
  PlatformNavigationLink link;
  Navigation nav(&link);
  // Each record lives on the sender's stack only during its call.
  nav.UserRouteSearch(1270001, 375002, 1);
  nav.UserRouteSearch(-5, -6, 0);
  nav.UserRouteCancel();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(g_navGot, 5000), WAIT_OBJECT_0);
  // WM_QUIT makes GetMessage return 0, which ends the loop; without it the join would never
  // return. After the join the records can be read without the lock.
  PostThreadMessage(threadId, WM_QUIT, 0, 0);
  vemo.join();
  auto ints = [](std::initializer_list<int32_t> v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), std::data(v), out.size());
    return out;
  };
  ASSERT_EQ(g_navRecords.size(), 3u);
  // The third argument shows in the record's number and not in its bytes: 1 gives 0x430 and 0
  // gives 0x437, both with a last integer of 0. The cancel record carries no bytes.
  EXPECT_EQ(g_navRecords[0], std::make_pair(ULONG_PTR{0x430}, ints({1270001, 375002, 0})));
  EXPECT_EQ(g_navRecords[1], std::make_pair(ULONG_PTR{0x437}, ints({-5, -6, 0})));
  EXPECT_EQ(g_navRecords[2].first, ULONG_PTR{0x424});
  EXPECT_TRUE(g_navRecords[2].second.empty());
  CloseHandle(ready);
  CloseHandle(g_navGot);
}

// ---- processes ---------------------------------------------------------------------

void InstallProgram(const std::wstring& cePath, const std::string& hostExe) {
  std::string host;
  // A failed ASSERT in this helper ends just the helper; the calling test runs on.
  ASSERT_TRUE(pl_map_path(cePath.c_str(), &host));
  std::string dir = host.substr(0, host.find_last_of('/'));
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::ofstream(host) << "stand-in\n";
  // Appends a line that maps the terminal path to a host program, as in
  // "\Windows\Sleeper.exe=/bin/sleep". The stream does not create directories, so config must
  // exist before the call.
  std::ofstream(pl_root_dir() + "/config/programs", std::ios::app)
      << std::string(cePath.begin(), cePath.end()) << "=" << hostExe << "\n";
}

HANDLE Start(const wchar_t* cePath) {
  PROCESS_INFORMATION pi = {};
  // The sleep lasts 60 seconds, long enough to be still running when TerminateProcesses is called.
  // CreateProcess takes a writable command line, hence the string and not a literal.
  std::wstring args = L"60";
  EXPECT_TRUE(CreateProcess(cePath, args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  if (pi.hThread) CloseHandle(pi.hThread);
  // The caller owns this handle and must close it. It is null if the start failed.
  return pi.hProcess;
}

TEST(TerminateProcesses, EndsTheTerminalsProgramsButTheKeepListAndNoHostProcess) {
  ASSERT_EQ(system(("mkdir -p '" + pl_root_dir() + "/config'").c_str()), 0);
  InstallProgram(L"\\Windows\\Sleeper.exe", "/bin/sleep");
  // Lower case on purpose: it must match the kept name "AGENT.EXE".
  InstallProgram(L"\\Windows\\agent.exe", "/bin/sleep");
  HANDLE sleeper = Start(L"\\Windows\\Sleeper.exe");
  HANDLE agent = Start(L"\\Windows\\agent.exe");
  ASSERT_TRUE(sleeper && agent);
  pid_t host = 0;
  char arg0[] = "sleep", arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  // Runs the same /bin/sleep but is started outside CreateProcess, so it must not turn up among
  // the terminal's processes.
  ASSERT_EQ(posix_spawn(&host, "/bin/sleep", nullptr, nullptr, argv, environ), 0);

  TerminateProcesses();

  EXPECT_EQ(WaitForSingleObject(sleeper, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(sleeper, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // With a timeout of 0 the wait just asks, and WAIT_TIMEOUT means that the process is still
  // running.
  EXPECT_EQ(WaitForSingleObject(agent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Signal 0 delivers nothing; it tests whether the process exists.
  EXPECT_EQ(kill(host, 0), 0);  // a host process is never the terminal's

  TerminateProcess(agent, 0);
  CloseHandle(agent);
  CloseHandle(sleeper);
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
}

}  // namespace
