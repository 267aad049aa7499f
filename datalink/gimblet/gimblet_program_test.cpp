// The Gimblet program started as the Agent starts it, answering its starter.
#include <windows.h>
#include <pl_platform.h>
#include <pl_winsock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gimblet_args.h"

namespace {

TEST(GimbletArgs, TheLastNumberAfterHWins) {
  struct Row {
    const wchar_t* line;
    LONG_PTR target;
  };
  // In "7 -h 55" the number before the switch is ignored; -H and -hx are not the switch, so the
  // numbers after them are ignored too. 12abc gives its leading digits, 12, and the double blank
  // before 42 adds no value.
  const Row rows[] = {
      {L"-h 1234", 1234}, {L"-h 100 200", 200}, {L"-h 0", 0},   {L"", 0},       {L"1234", 0},    {L"7 -h 55", 55},
      {L"-H 12", 0},      {L"-h 12abc", 12},    {L"-h abc", 0}, {L"-h -5", -5}, {L"-h  42", 42}, {L"-hx 9", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseGimbletArgs(r.line), r.target) << r.line;
  EXPECT_EQ(ParseGimbletArgs(nullptr), 0);
}

const wchar_t* kGimbletPath = L"\\ResidentFlash\\Programs\\Gimblet.exe";
// Filled by StarterProc with the wParam of each answer, cleared by SetUp.
std::vector<WPARAM> g_answers;

LRESULT CALLBACK StarterProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == 1310) {
    g_answers.push_back(w);
    // Has no handler here, so DefWindowProc takes it; it only gives the pump in Run something to
    // fetch.
    PostMessage(h, WM_USER + 9, 0, 0);
    return 0;
  }
  if (m == WM_TIMER) {
    PostMessage(h, WM_USER + 9, 0, 0);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// Plays the program that starts Gimblet: it owns the window the answer goes to, puts the server in
// the registry and pumps messages while Gimblet runs. The program file and the window class are
// set up once for the suite, the window anew for each test.
class GimbletProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string host;
    ASSERT_TRUE(pl_map_path(kGimbletPath, &host));
    std::string dir = host.substr(0, host.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + dir + "' '" + pl_root_dir() + "/config'").c_str()), 0);
    // Stands in for the program file; the line in config/programs ties its path to the name
    // Gimblet.
    std::ofstream(host) << "MZ";
    std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Gimblet.exe = Gimblet\n";
    WNDCLASS wc{};
    wc.lpfnWndProc = StarterProc;
    wc.lpszClassName = L"STARTER";
    RegisterClass(&wc);
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  void SetUp() override {
    g_answers.clear();
    starter_ = CreateWindow(L"STARTER", L"Starter", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(starter_);
  }
  void TearDown() override { DestroyWindow(starter_); }

  static void SetServer(int port) {
    HKEY key;
    DWORD disp;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, GIMBLET_SETTINGS_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disp),
              ERROR_SUCCESS);
    const wchar_t server[] = L"127.0.0.1";
    // sizeof counts the terminator too: ten characters for 127.0.0.1.
    RegSetValueEx(key, GIMBLET_SERVER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(server), sizeof server);
    DWORD p = static_cast<DWORD>(port);
    RegSetValueEx(key, GIMBLET_PORT_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&p), sizeof p);
    RegCloseKey(key);
  }
  // A socket bound to a free port of the loopback, listening when asked.
  // Bound and not listening, the port refuses connections and no other
  // program can take it meanwhile.
  static SOCKET Listen(int* port, bool listening = true) {
    SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    // Port 0 in the zeroed address lets the system pick a free one; getsockname below tells which.
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listening) listen(l, 4);
    int len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return l;
  }
  // Starts Gimblet with the arguments; returns its exit code after the
  // answer (or the 20 s limit) and its end.
  DWORD Run(const std::wstring& args) {
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    // Leaves the process handle to this function, which waits on it, reads the exit code and
    // closes it.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = kGimbletPath;
    sei.lpParameters = args.c_str();
    EXPECT_TRUE(ShellExecuteEx(&sei));
    // 99 tells a failed start from Gimblet's own exit code, which is 0.
    if (!sei.hProcess) return 99;
    SetTimer(starter_, 1, 20000, nullptr);
    // Pump until the process ends (an answer comes before that).
    while (WaitForSingleObject(sei.hProcess, 0) != WAIT_OBJECT_0) {
      MSG m;
      // A notification sent from another process is delivered while this thread fetches messages,
      // which is why the wait is a pump.
      if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
      else
        MsgWaitForMultipleObjects(1, &sei.hProcess, FALSE, 50, QS_ALLINPUT);
    }
    // Takes what arrived between the last look and the end of the process, so the answer is in
    // g_answers before the return.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    KillTimer(starter_, 1);
    DWORD code = 99;
    GetExitCodeProcess(sei.hProcess, &code);
    CloseHandle(sei.hProcess);
    return code;
  }
  std::wstring HandleArgs() {
    wchar_t args[32];
    // ParseGimbletArgs reads a signed decimal number, so the handle is written as one.
    wsprintf(args, L"-h %d", static_cast<int>(reinterpret_cast<intptr_t>(starter_)));
    return args;
  }
  HWND starter_ = nullptr;
};

TEST_F(GimbletProgram, AnswersZeroWhenTheServerListens) {
  int port;
  SOCKET l = Listen(&port);
  SetServer(port);
  EXPECT_EQ(Run(HandleArgs()), 0u);
  // Exactly one element: a second answer would fail here too.
  EXPECT_EQ(g_answers, std::vector<WPARAM>{0});
  closesocket(l);
}

TEST_F(GimbletProgram, AnswersTheWinsockErrorWhenItDoesNot) {
  int port;
  SOCKET bound = Listen(&port, false);
  SetServer(port);
  // The exit code is 0 here as well; the failure travels only in the answer.
  EXPECT_EQ(Run(HandleArgs()), 0u);
  EXPECT_EQ(g_answers, std::vector<WPARAM>{WSAECONNREFUSED});
  closesocket(bound);
}

TEST_F(GimbletProgram, NoTargetNoAnswer) {
  // Both lines give target 0, so Gimblet ends before it makes a window or a socket.
  EXPECT_EQ(Run(L"-h 0"), 0u);
  EXPECT_EQ(Run(L""), 0u);
  EXPECT_TRUE(g_answers.empty());
}

}  // namespace
