// The Lintor program end to end: the pay-device virtual machine (pppd with
// chat, Linux TCP/IP) on COM0 through a pty this test bridges, MiddleWare
// replaced by a stand-in library, TCP servers in the test's network
// namespace. Every byte is compared.
#include <windows.h>
#include <pl_platform.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "lintor_test_servers.h"
#include "pay_vm.h"

namespace {

const wchar_t* kLintorPath = L"\\ResidentFlash\\Programs\\Lintor.exe";

TEST(LintorProgramVm, PayDeviceDialsAndMovesEveryByteThroughTheProgram) {
  std::string missing = payvm::MissingPieces();
  if (missing.empty()) missing = EnterNamespace();
  if (!missing.empty()) GTEST_SKIP() << "the end-to-end test needs: " << missing;
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);

  // The device: Lintor's program entry, COM0 on our pty, the stand-in MiddleWare.
  std::string host;
  ASSERT_TRUE(pl_map_path(kLintorPath, &host));
  ASSERT_EQ(system(("mkdir -p '" + host.substr(0, host.rfind('/')) + "' '" + pl_root_dir() + "/config'").c_str()), 0);
  std::ofstream(host) << "MZ";
  remove((pl_root_dir() + "/fakemw.log").c_str());
  std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Lintor.exe = lintor\n";
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::ofstream(pl_root_dir() + "/config/serial") << "COM0: " << ptsname(master) << "\n";
  HKEY key;
  DWORD disp;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disp),
            ERROR_SUCCESS);
  const wchar_t mw[] = L"LintorFakeMw.dll";
  RegSetValueEx(key, L"Middleware", 0, REG_SZ, reinterpret_cast<const BYTE*>(mw), sizeof mw);
  RegCloseKey(key);

  const Bytes up = RandomBytes(60000, 31);
  const Bytes down = RandomBytes(60000, 32);
  Server upServer(5101, up.size(), nullptr);
  Server downServer(5102, 0, &down);
  Server backServer(5103, down.size(), nullptr);
  ASSERT_TRUE(upServer.ok() && downServer.ok() && backServer.ok());

  SHELLEXECUTEINFO sei{};
  sei.cbSize = sizeof sei;
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  sei.lpFile = kLintorPath;
  ASSERT_TRUE(ShellExecuteEx(&sei));
  HWND lintor = nullptr;
  for (int i = 0; i < 500 && !lintor; i++) {
    lintor = FindWindow(L"LINTOR", L"Lintor");
    if (!lintor && WaitForSingleObject(sei.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  ASSERT_TRUE(lintor);

  // The stand-in MiddleWare's record shows how far the program is.
  auto waitRecord = [](const std::string& what) {
    for (int i = 0; i < 300; i++) {
      std::ifstream f(pl_root_dir() + "/fakemw.log");
      std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (all.find(what) != std::string::npos) return true;
      Sleep(50);
    }
    return false;
  };
  ASSERT_TRUE(waitRecord("RegisterClient")) << "Lintor did not bind MiddleWare";
  // The data call first: "$TMS" asks MiddleWare for it (the stand-in reports
  // it up 200 ms later), so that the guest's dial is answered at once.
  const char tms[] = "AT$TMS12341\r";
  ASSERT_EQ(write(master, tms, sizeof tms - 1), static_cast<ssize_t>(sizeof tms - 1));
  ASSERT_TRUE(waitRecord("SetPayState 1"));
  Sleep(1000);
  tcflush(master, TCIFLUSH);

  const char* script =
      "mkfifo /hold; exec 3<>/hold\n"
      "nc 10.9.9.9 5101 < /up.bin\n"
      "nc 10.9.9.9 5102 <&3 > /down.bin\n"
      "echo \"RESULT DOWNSIZE $(wc -c < /down.bin)\"\n"
      "nc 10.9.9.9 5103 < /down.bin\n"
      "echo \"RESULT DONE\"\n"
      "kill $(pidof pppd)\n"
      "sleep 5\n";
  payvm::PayVm vm;
  std::string error;
  ASSERT_TRUE(vm.Build(pl_root_dir() + "/payvm", script, {{"up.bin", up}}, &error)) << error;
  // The bridge: the guest's serial bytes to COM0 and back.
  ASSERT_TRUE(vm.Start([master](const unsigned char* p, size_t n) { (void)!write(master, p, n); }, &error)) << error;
  std::atomic<bool> stop{false};
  std::thread back([&] {
    char buf[2048];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) vm.Write(reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(n));
    }
  });
  std::string line;
  bool down_ok = vm.WaitLine("RESULT DOWNSIZE", 240, &line);
  EXPECT_TRUE(down_ok) << vm.Console();
  EXPECT_EQ(line, "RESULT DOWNSIZE " + std::to_string(down.size()));
  EXPECT_TRUE(down_ok && vm.WaitLine("RESULT DONE", 240, &line)) << vm.Console();
  vm.WaitLine("Connection terminated", 30, &line);

  PostMessage(lintor, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(sei.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(sei.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(sei.hProcess);
  stop = true;
  back.join();
  vm.Stop();
  close(master);
  EXPECT_TRUE(upServer.received == up) << upServer.received.size();
  EXPECT_TRUE(backServer.received == down) << backServer.received.size();
}

}  // namespace
