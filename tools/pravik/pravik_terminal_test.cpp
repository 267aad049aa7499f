// Pravik in the emulated terminal on a scaled clock (ten terminal seconds a
// host second): the operator taps the new number and "개통", the Agent gives
// it to the modem simulator, the verification finds it and the test call
// connects; "개통 완료" leaves the marker and restarts the terminal.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "classlib.h"
#include "shared/middleware_api.h"
#include "pl_platform.h"
#include "pl_winserver.h"
#include "pravik_resource.h"
#include "terminal_testing.h"

namespace {

bool Eventually(const std::function<bool()>& cond, int seconds = 60) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

std::string PravikLog() { return termtest::ReadHostFile(pl_run_dir() + "/log/Pravik.log"); }

// The dialog on the screen: the class library's window at 0,0, 800 x 480.
bool PravikShown() {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == CL_WND_CLASS && w.visible && w.rect.right - w.rect.left == 800) return true;
  return false;
}

// Starts a program of the terminal by its CE path.
bool Start(const wchar_t* cePath) {
  STARTUPINFO si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(cePath, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hProcess);
  return true;
}

// A tap on control id of the dialog (which sits at 0,0).
void TapControl(int id) {
  const CL_DLGTEMPLATE* t = cl_find_dialog(IDD_PRAVIK_DIALOG);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < t->count; ++i) {
    if (t->items[i].id != id) continue;
    const CL_DLGITEM& it = t->items[i];
    RECT r{it.x, it.y, it.x + it.cx, it.y + it.cy};
    cl_map_dialog_rect(&r);
    ASSERT_TRUE(pl_ws_tap((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    return;
  }
  FAIL() << "no control " << id;
}

class PravikTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PravikRegisterResources();
    std::system(("rm -rf '" + pl_root_dir() + "'").c_str());
    termtest::ToolResult init = termtest::RunTool("init");
    ASSERT_EQ(init.code, 0) << init.out;
    // The shell, the simulators and the Agent: the Launcher's programs would
    // come to the front over the dialog.
    std::ofstream(pl_root_dir() + "/config/terminal", std::ios::app) << "programs=0\n";
    termtest::ToolResult boot = termtest::RunTool("boot");
    ASSERT_EQ(boot.code, 0) << boot.out;
    ASSERT_TRUE(Start(L"\\ResidentFlash\\Programs\\Agent.exe"));
  }
  static void TearDownTestSuite() { termtest::RunTool("stop"); }
};

TEST_F(PravikTerminal, ProvisionTestCallMarkerAndReboot) {
  ASSERT_TRUE(Eventually([] { return ModemStatus() == 1 && std::string(ManufactureSerialNumber()) != ""; }));
  ASSERT_TRUE(Start(L"\\ResidentFlash\\Programs\\Files\\Pravik.exe"));
  ASSERT_TRUE(Eventually(PravikShown));
  const std::string number = "01055556666";
  for (char d : number) TapControl(d == '0' ? IDC_DIGIT_0 : IDC_DIGIT_0 + (d - '0'));
  TapControl(IDC_PROVISION);
  // The Agent hands the number to the modem; from the 25th second the
  // dialog finds it there and calls it.
  EXPECT_TRUE(Eventually([&] { return std::string(PhoneNumber(0)) == number; }));
  EXPECT_TRUE(Eventually([] { return PravikLog().find("\tDS_CONNECT\n") != std::string::npos; })) << PravikLog();
  EXPECT_NE(PravikLog().find("\tnew num : 01055556666\n"), std::string::npos);
  // The marker is made before the reboot (the Launcher removes it when it
  // starts again, so only the reboot is looked for here).
  TapControl(IDC_DONE);
  std::string terminalLog = pl_run_dir() + "/log/terminal.log";
  EXPECT_TRUE(Eventually([&] { return termtest::ReadHostFile(terminalLog).find("rebooting") != std::string::npos; }))
      << termtest::ReadHostFile(terminalLog);
}

}  // namespace
