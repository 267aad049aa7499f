// Messages between programs and the program calls: a second program (the
// test peer) is started through the program map, talked to, and ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"

namespace {

const wchar_t* kPeerPath = L"\\ResidentFlash\\Programs\\Peer.exe";
const UINT kAnswer = 1310;

std::vector<std::string> g_log;

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kAnswer) {
    // The answer comes with the notify form of send: seen here, then a post
    // tells the test's loop.
    g_log.push_back("host.answer " + std::to_string(w) + " " + std::to_string(l));
    PostMessage(h, WM_USER + 9, 0, 0);
    return 0;
  }
  if (m == WM_USER + 3) {
    g_log.push_back("host.3");
    return static_cast<LRESULT>(w) * 10;
  }
  return DefWindowProc(h, m, w, l);
}

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The device: the peer's exe at its CE path, and the program map.
    std::string host;
    ASSERT_TRUE(pl_map_path(kPeerPath, &host));
    std::string dir = host.substr(0, host.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "' '" + pl_root_dir() + "/config'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ofstream(host) << "MZ";
    std::ofstream(pl_root_dir() + "/config/programs") << "# test programs\n"
                                                      << "\\ResidentFlash\\Programs\\Peer.exe = window_peer\n";
    WNDCLASS wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"HOST";
    RegisterClass(&wc);
  }
  void SetUp() override {
    g_log.clear();
    host_ = CreateWindow(L"HOST", L"Host", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host_);
  }
  void TearDown() override {
    for (HANDLE p : procs_) {
      TerminateProcess(p, 1);
      WaitForSingleObject(p, INFINITE);
      CloseHandle(p);
    }
    DestroyWindow(host_);
  }
  // Starts the peer serving its window; returns the window.
  HWND start_peer(HANDLE* proc = nullptr) {
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"PeerReady");
    ResetEvent(ready);
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = kPeerPath;
    sei.lpParameters = L"serve";
    sei.nShow = SW_SHOW;
    EXPECT_TRUE(ShellExecuteEx(&sei));
    procs_.push_back(sei.hProcess);
    if (proc) *proc = sei.hProcess;
    HANDLE both[2] = {ready, sei.hProcess};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0);
    CloseHandle(ready);
    return FindWindow(L"PEER", L"Peer");
  }
  // Starts the peer with the host window's handle: it answers that window
  // with the notify form of send and ends. Returns its process (or nullptr).
  HANDLE start_answering() {
    wchar_t args[32];
    wsprintf(args, L"-h %d", static_cast<int>(reinterpret_cast<intptr_t>(host_)));
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.hwnd = host_;
    sei.lpFile = kPeerPath;
    sei.lpParameters = args;
    sei.nShow = SW_SHOWNORMAL;
    return ShellExecuteEx(&sei) ? sei.hProcess : nullptr;
  }
  MSG wait_for(UINT msg) {
    MSG m{};
    while (GetMessage(&m, nullptr, 0, 0)) {
      if (m.message == msg) break;
      DispatchMessage(&m);
    }
    return m;
  }
  HWND host_ = nullptr;
  std::vector<HANDLE> procs_;
};

TEST_F(ProgramTest, StartedWithHandleAnswersThatWindow) {
  HANDLE proc = start_answering();
  ASSERT_TRUE(proc);
  wait_for(WM_USER + 9);
  // wParam 77 from the peer, lParam the show command its WinMain got.
  EXPECT_EQ(g_log, (std::vector<std::string>{"host.answer 77 1"}));
  EXPECT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  DWORD code = 5;
  EXPECT_TRUE(GetExitCodeProcess(proc, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(proc);
}

// A thread that runs no message loop (busy, or waiting on something else)
// still finds with PeekMessage what another program sent or posted meanwhile.
TEST_F(ProgramTest, PeekMessageTakesWhatAnotherProgramSentWithoutAMessageLoop) {
  HANDLE proc = start_answering();
  ASSERT_TRUE(proc);
  // The peer has written its message and ended before the first look.
  EXPECT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  CloseHandle(proc);
  MSG m{};
  bool posted = false;
  while (!posted && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) posted = m.message == WM_USER + 9;
  EXPECT_TRUE(posted);
  EXPECT_EQ(g_log, (std::vector<std::string>{"host.answer 77 1"}));
}

TEST_F(ProgramTest, StartFailures) {
  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof sei;
  sei.lpFile = L"\\ResidentFlash\\Programs\\Missing.exe";
  EXPECT_FALSE(ShellExecuteEx(&sei));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(reinterpret_cast<intptr_t>(sei.hInstApp), SE_ERR_FNF);
  // A file that is there but maps to no program.
  std::string host;
  pl_map_path(L"\\ResidentFlash\\Programs\\Data.exe", &host);
  std::ofstream(host) << "x";
  sei.lpFile = L"\\ResidentFlash\\Programs\\Data.exe";
  EXPECT_FALSE(ShellExecuteEx(&sei));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  sei.lpFile = kPeerPath;
  sei.lpVerb = L"print";
  EXPECT_FALSE(ShellExecuteEx(&sei));
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcess(L"\\Nowhere\\x.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
}

TEST_F(ProgramTest, SendPostAndCopyDataAcrossPrograms) {
  HWND peer = start_peer();
  ASSERT_TRUE(peer);
  EXPECT_TRUE(IsWindow(peer));
  EXPECT_EQ(SendMessage(peer, WM_USER + 1, 21, 0), 42);
  wchar_t title[16];
  EXPECT_EQ(GetWindowText(peer, title, 16), 4);
  EXPECT_STREQ(title, L"Peer");
  DWORD pid = 0;
  GetWindowThreadProcessId(peer, &pid);
  EXPECT_NE(pid, GetCurrentProcessId());
  // WM_COPYDATA: the bytes travel; the sender reuses its buffer at once.
  unsigned char bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<unsigned char>(i);
  COPYDATASTRUCT cds{1000, sizeof bytes, bytes};
  LRESULT expect = 1000;
  for (unsigned char b : bytes) expect += b;
  EXPECT_EQ(SendMessage(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(host_), reinterpret_cast<LPARAM>(&cds)), expect);
  // The largest record allowed travels whole (the TV player sends 200 KiB).
  std::vector<unsigned char> most(PL_COPYDATA_MAX);
  LRESULT mostSum = 7;
  for (size_t i = 0; i < most.size(); ++i) mostSum += most[i] = static_cast<unsigned char>(i * 7);
  COPYDATASTRUCT full{7, static_cast<DWORD>(most.size()), most.data()};
  EXPECT_EQ(SendMessage(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(host_), reinterpret_cast<LPARAM>(&full)), mostSum);
  std::vector<char> big(PL_COPYDATA_MAX + 1);
  COPYDATASTRUCT large{1, static_cast<DWORD>(big.size()), big.data()};
  EXPECT_EQ(SendMessage(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&large)), 0);
  // Posted messages arrive in order.
  EXPECT_TRUE(PostMessage(peer, WM_USER + 6, 50, reinterpret_cast<LPARAM>(host_)));
  MSG m;
  WPARAM next = 0;
  while (GetMessage(&m, nullptr, 0, 0) && m.message != WM_USER + 8) {
    if (m.message == WM_USER + 7) {
      EXPECT_EQ(m.wParam, next++);
    }
  }
  EXPECT_EQ(next, 50u);
  // A registered message has the same number in both programs (the peer
  // answers a send of any message it does not know with 0, so check here).
  EXPECT_EQ(RegisterWindowMessage(L"WM_KORVEX_BROADCAST"), RegisterWindowMessage(L"wm_korvex_broadcast"));
}

TEST_F(ProgramTest, ShowAndPlaceAnotherProgramsWindow) {
  HWND peer = start_peer();
  ASSERT_TRUE(peer);
  EXPECT_TRUE(IsWindowVisible(peer));
  ShowWindow(peer, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(peer));
  EXPECT_TRUE(SetWindowPos(peer, HWND_TOPMOST, 480, 0, 320, 240, SWP_SHOWWINDOW | SWP_NOACTIVATE));
  EXPECT_TRUE(IsWindowVisible(peer));
  RECT r;
  ASSERT_TRUE(GetWindowRect(peer, &r));
  EXPECT_EQ(r.left, 480);
  EXPECT_EQ(r.bottom, 240);
  EXPECT_TRUE(GetWindowLong(peer, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(SetForegroundWindow(peer));
  EXPECT_EQ(GetForegroundWindow(), peer);
}

TEST_F(ProgramTest, SendToAProgramThatSendsBack) {
  HWND peer = start_peer();
  ASSERT_TRUE(peer);
  // The peer's handler sends WM_USER+3 to our window while we wait for it.
  EXPECT_EQ(SendMessage(peer, WM_USER + 2, reinterpret_cast<WPARAM>(host_), 0), 51);
  EXPECT_EQ(g_log, (std::vector<std::string>{"host.3"}));
}

TEST_F(ProgramTest, HungProgramNeverBlocksTheSender) {
  HANDLE proc;
  HWND peer = start_peer(&proc);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(SendNotifyMessage(peer, WM_USER + 4, 0, 0));  // the peer now hangs
  DWORD_PTR r = 9;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeout(peer, WM_USER + 1, 1, 0, SMTO_NORMAL, 200, &r), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(r, 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(PostMessage(peer, WM_USER + 1, i, 0));
  // The window server still answers.
  EXPECT_EQ(FindWindow(L"PEER", nullptr), peer);
  EXPECT_TRUE(TerminateProcess(proc, 0xFFFFFFFF));
  EXPECT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(proc, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  EXPECT_EQ(FindWindow(L"PEER", nullptr), nullptr);
}

TEST_F(ProgramTest, CrashedProgramsWindowsDisappear) {
  HANDLE proc;
  HWND peer = start_peer(&proc);
  ASSERT_TRUE(peer);
  std::vector<PlWindowInfo> list;
  ASSERT_TRUE(pl_ws_list_windows(&list));
  bool seen = false;
  for (auto& w : list) seen |= w.hwnd == peer;
  EXPECT_TRUE(seen);
  PostMessage(peer, WM_USER + 5, 0, 0);
  EXPECT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(FindWindow(L"PEER", nullptr), nullptr);
  EXPECT_FALSE(IsWindow(peer) && FindWindow(nullptr, L"Peer"));
  SetLastError(0);
  EXPECT_EQ(SendMessage(peer, WM_USER + 1, 1, 0), 0);
}

TEST_F(ProgramTest, CloseEndsTheProgramWithItsQuitCode) {
  HANDLE proc;
  HWND peer = start_peer(&proc);
  ASSERT_TRUE(peer);
  PostMessage(peer, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(proc, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(proc, &code);
  EXPECT_EQ(code, 3u);
}

TEST_F(ProgramTest, ToolhelpListsTheTerminalsProgramsOnly) {
  HANDLE proc;
  ASSERT_TRUE(start_peer(&proc));
  // A host process beside the terminal.
  pid_t hostPid;
  char sleepPath[] = "/bin/sleep", arg[] = "30";
  char* argv[] = {sleepPath, arg, nullptr};
  ASSERT_EQ(posix_spawn(&hostPid, "/bin/sleep", nullptr, nullptr, argv, nullptr), 0);
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 pe{};
  pe.dwSize = sizeof pe;
  std::vector<std::wstring> names;
  std::vector<DWORD> pids;
  for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe)) {
    names.push_back(pe.szExeFile);
    pids.push_back(pe.th32ProcessID);
  }
  CloseToolhelp32Snapshot(snap);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Peer.exe"}));
  EXPECT_EQ(pids[0], GetProcessId(proc));
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(hostPid)), nullptr);
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 1), nullptr);
  HANDLE again = OpenProcess(PROCESS_TERMINATE, FALSE, pids[0]);
  ASSERT_TRUE(again);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(again, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  CloseHandle(again);
  kill(hostPid, SIGKILL);
  waitpid(hostPid, nullptr, 0);
  pe.dwSize = 8;
  snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_FALSE(Process32First(snap, &pe));
  CloseToolhelp32Snapshot(snap);
}

// A program record copied with a running root (cp -a) names a process of
// the original device: made under another run folder, it is never this
// device's, so toolhelp does not list it and OpenProcess cannot reach it.
TEST_F(ProgramTest, ARecordOfAnotherRunFolderIsNoProgramOfThisDevice) {
  pid_t hostPid;
  char sleepPath[] = "/bin/sleep", arg[] = "30";
  char* argv[] = {sleepPath, arg, nullptr};
  ASSERT_EQ(posix_spawn(&hostPid, "/bin/sleep", nullptr, nullptr, argv, nullptr), 0);
  std::ifstream statFile("/proc/" + std::to_string(hostPid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>()), start;
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  for (int field = 3; field <= 22 && rest >> start; ++field) {
  }
  std::string record = pl_run_dir() + "/procs/" + std::to_string(hostPid);
  for (const std::string& folder : {std::string("1:2"), pl_run_identity()}) {
    SCOPED_TRACE(folder);
    std::ofstream(record, std::ios::trunc) << "\\Windows\\Copied.exe\n1\n" << start << "\n" << folder << "\n";
    bool listed = false;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe))
      listed |= pe.th32ProcessID == static_cast<DWORD>(hostPid);
    CloseToolhelp32Snapshot(snap);
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(hostPid));
    bool mine = folder == pl_run_identity();
    EXPECT_EQ(listed, mine);
    EXPECT_EQ(h != nullptr, mine);
    if (h) CloseHandle(h);
  }
  std::remove(record.c_str());
  kill(hostPid, SIGKILL);
  waitpid(hostPid, nullptr, 0);
}

TEST_F(ProgramTest, SecondServerRefusedAndMalformedRecordsDropped) {
  // The in-process server of this test answers; a second server for the same
  // device root refuses to start.
  EXPECT_FALSE(pl_winserver_start());
  // A malformed record drops that connection only.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = pl_run_dir() + "/winserver";
  std::strcpy(a.sun_path, path.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  uint32_t junk[4] = {0xFFFFFFF0u, 99, 0, 0};
  ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
  char c;
  EXPECT_EQ(read(fd, &c, 1), 0);  // the server closed it
  close(fd);
  EXPECT_EQ(FindWindow(L"HOST", L"Host"), host_);
}

}  // namespace
