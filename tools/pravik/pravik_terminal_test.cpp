// Pravik in the emulated terminal on a scaled clock (ten terminal seconds a
// host second): the operator taps the new number and "개통", the Agent gives
// it to the modem simulator, the verification finds it and the test call
// connects; "개통 완료" leaves the marker and restarts the terminal.
#include <windows.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "classlib.h"
#include "pl_platform.h"
#include "pl_winserver.h"
#include "pravik_resource.h"
#include "shared/middleware_api.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

std::string PravikLog() { return termtest::ReadHostFile(pl_run_dir() + "/log/Pravik.log"); }

// The dialog on the screen: the class library's window at 0,0, 800 x 480.
bool PravikShown() {
  std::vector<PlWindowInfo> windows;
  if (!pl_ws_list_windows(&windows)) return false;
  for (const PlWindowInfo& w : windows)
    if (w.className == CL_WND_CLASS && w.visible && w.rect.right - w.rect.left == 800) return true;
  return false;
}

// A tap on control id of the dialog.
void TapControl(int id) { termtest::TapControl(IDD_PRAVIK_DIALOG, id); }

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
