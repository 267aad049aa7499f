// The window server as a program of its own: started as a child in
// milliseconds, composing the screen, and ending its programs' loops when it
// goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"
#include "ws_wire.h"

namespace {

TEST(ServerProgram, ServesScreenshotsAndEndsItsProgramsWhenItGoes) {
  int pid = pl_winserver_spawn();
  ASSERT_GT(pid, 0);
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = L"SHOT";
  RegisterClass(&wc);
  HWND h = CreateWindow(L"SHOT", L"Shot", WS_VISIBLE, 100, 50, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);
  std::vector<PlWindowInfo> list;
  ASSERT_TRUE(pl_ws_list_windows(&list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].hwnd, h);
  EXPECT_EQ(list[0].title, L"Shot");
  EXPECT_EQ(list[0].pid, GetCurrentProcessId());
  EXPECT_TRUE(list[0].visible);
  EXPECT_TRUE(list[0].foreground);
  EXPECT_EQ(list[0].rect.left, 100);
  std::string shot = pl_run_dir() + "/screen.png";
  ASSERT_TRUE(pl_ws_screenshot(shot.c_str()));
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  // Anywhere the caller may write, outside the device's run folder too.
  std::string elsewhere = pl_root_dir() + "/elsewhere.png";
  ASSERT_TRUE(pl_ws_screenshot(elsewhere.c_str()));
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  // The server itself writes only plain file names in run/shots: a client
  // naming a host path, or a way out of the folder, gets a refusal.
  for (std::string asked : {pl_root_dir() + "/raw.png", std::string("../raw.png"), std::string("shots/../../raw.png"),
                            std::string(".hidden.png"), std::string("")}) {
    SCOPED_TRACE(asked);
    ws::PathBody body{};
    asked.copy(body.path, sizeof body.path - 1);
    int fd = ws::connect_unix(ws::server_socket_path());
    ASSERT_GE(fd, 0);
    ws::Header h;
    std::string reply;
    ASSERT_TRUE(ws::write_record(fd, ws::kShot, 1, &body, sizeof body) && ws::read_record(fd, &h, &reply));
    close(fd);
    ws::Result r{};
    ASSERT_EQ(reply.size(), sizeof r);
    std::memcpy(&r, reply.data(), sizeof r);
    EXPECT_EQ(r.value, 0);
  }
  EXPECT_NE(stat((pl_root_dir() + "/raw.png").c_str(), &st), 0);
  EXPECT_NE(stat((pl_run_dir() + "/raw.png").c_str(), &st), 0);
  // No message box: nothing to answer.
  EXPECT_FALSE(pl_ws_answer_msgbox(nullptr, IDOK));
  // The server goes: the program's loop ends.
  kill(pid, SIGTERM);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(pl_ws_list_windows(&list));

  // A program started now (as a program of a killed terminal's Launcher
  // starts one in the moment its terminal goes) finds no server: it fails
  // its window calls and ends, instead of running a server of its own.
  const wchar_t* peer = L"\\ResidentFlash\\Programs\\Peer.exe";
  std::string host;
  ASSERT_TRUE(pl_map_path(peer, &host));
  ASSERT_EQ(system(("mkdir -p '" + host.substr(0, host.rfind('/')) + "' '" + pl_root_dir() + "/config'").c_str()), 0);
  std::ofstream(host) << "MZ";
  std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Peer.exe = window_peer\n";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcess(peer, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "it ran on with a server of its own";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 1u);  // its window could not be made
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_NE(stat(ws::server_socket_path().c_str(), &st), 0);
}

}  // namespace
