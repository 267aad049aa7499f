// The Lintor program as the Agent starts it: COM0 on a pty this test holds,
// the emulated terminal's MiddleWare with a stand-in for the Agent's data
// call, the modem-style lines answered.
#include <windows.h>
#include <pl_platform.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mw_test_agent.h"
#include "shared/records.h"

namespace {

const wchar_t* kLintorPath = L"\\ResidentFlash\\Programs\\Lintor.exe";

class LintorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string host;
    ASSERT_TRUE(pl_map_path(kLintorPath, &host));
    std::string dir = host.substr(0, host.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + dir + "' '" + pl_root_dir() + "/config'").c_str()), 0);
    std::ofstream(host) << "MZ";
    std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Lintor.exe = Lintor\n";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::ofstream(pl_root_dir() + "/config/serial") << "COM0: " << ptsname(master_) << "\n";
    HKEY key;
    DWORD disp;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disp),
              ERROR_SUCCESS);
    const wchar_t mw[] = L"MiddleWare.dll";
    RegSetValueEx(key, L"Middleware", 0, REG_SZ, reinterpret_cast<const BYTE*>(mw), sizeof mw);
    RegCloseKey(key);
    ASSERT_TRUE(agent_.Start());
  }
  void TearDown() override {
    if (proc_) {
      TerminateProcess(proc_, 1);
      WaitForSingleObject(proc_, 10000);
      CloseHandle(proc_);
    }
    if (master_ >= 0) close(master_);
    agent_.Stop();
  }
  HANDLE Start() {
    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = kLintorPath;
    EXPECT_TRUE(ShellExecuteEx(&sei));
    return sei.hProcess;
  }
  // Waits for the program's window (it opens COM0 while creating it).
  HWND WaitWindow() {
    for (int i = 0; i < 500; i++) {
      HWND w = FindWindow(L"LINTOR", L"Lintor");
      if (w) return w;
      if (WaitForSingleObject(proc_, 20) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }
  void Send(const std::string& s) { ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until `want` has arrived (or 10 s pass); returns what came.
  std::string Expect(const std::string& want) {
    std::string got;
    for (int i = 0; i < 100 && got.find(want) == std::string::npos; i++) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int master_ = -1;
  HANDLE proc_ = nullptr;
  MwTestAgent agent_;
};

TEST_F(LintorProgram, AnswersThePayDeviceAndEndsOnClose) {
  proc_ = Start();
  ASSERT_TRUE(proc_);
  HWND w = WaitWindow();
  ASSERT_TRUE(w) << "Lintor's window did not appear";
  // Started once MiddleWare is bound (after the window opened COM0).
  for (int i = 0; i < 300 && !MwTestIsClient(w); i++) Sleep(50);
  ASSERT_TRUE(MwTestIsClient(w));
  // A second start ends at once, leaving the first alone.
  HANDLE second = Start();
  ASSERT_TRUE(second);
  EXPECT_EQ(WaitForSingleObject(second, 10000), WAIT_OBJECT_0);
  CloseHandle(second);

  Send("AT\r");
  EXPECT_NE(Expect("\r\nOK\r\n").find("\r\nOK\r\n"), std::string::npos);
  // The data call is asked for; the dial-up state is not up yet, so the
  // answer comes after 4 s.
  Send("AT$TMS12340\r");
  EXPECT_NE(Expect("TCOP OK\r\n").find("TCOP OK\r\n"), std::string::npos);
  EXPECT_EQ(agent_.Taken(REQ_DATA_CONNECT), 1);
  EXPECT_EQ(MwTestPayState(), 1);
  // MiddleWare reported the call up meanwhile: the dial is answered at once.
  Send("ATDT1501\r");
  EXPECT_NE(Expect("\r\nCONNECT\r\n").find("\r\nCONNECT\r\n"), std::string::npos);
  // "AT" instead of PPP ends the link and brings command mode back.
  Send("AT\r");
  Sleep(300);
  Send("AT$TME\r");
  EXPECT_NE(Expect("TCCL OK\r\n").find("TCCL OK\r\n"), std::string::npos);
  // The answer goes out first; the pay state and the hang-up follow it.
  for (int i = 0; i < 100 && MwTestPayState() != 0; i++) Sleep(20);
  EXPECT_EQ(MwTestPayState(), 0);
  EXPECT_TRUE(agent_.WaitTaken(REQ_DATA_DISCONNECT, 1, 2000));
  EXPECT_EQ(agent_.Taken(REQ_DATA_DISCONNECT), 1);

  PostMessage(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(proc_, 15000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(proc_, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(MwTestIsClient(w));
  std::string skip;
  HKEY key;
  DWORD value = 0, size = sizeof value, type;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem\\Init", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegQueryValueEx(key, L"SkipInit", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  EXPECT_EQ(value, 1u);
}

}  // namespace
