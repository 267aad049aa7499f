// The window server as a program of its own: started as a child in
// milliseconds, composing the screen, and ending its programs' loops when it
// goes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "windows.h"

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
  // No message box: nothing to answer.
  EXPECT_FALSE(pl_ws_answer_msgbox(nullptr, IDOK));
  // The server goes: the program's loop ends.
  kill(pid, SIGTERM);
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(pl_ws_list_windows(&list));
}

}  // namespace
