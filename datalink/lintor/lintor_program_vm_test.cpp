// The Lintor program end to end: the pay-device virtual machine (pppd with
// chat, Linux TCP/IP) on COM0 through a pty, MiddleWare replaced by a
// stand-in library, TCP servers in the test's network namespace. Every byte
// is compared.
#include <gtest/gtest.h>

#include "lintor_program_testing.h"
#include "lintor_testing.h"

namespace {

TEST(LintorProgramVm, PayDeviceDialsAndMovesEveryByteThroughTheProgram) {
  std::string missing = payvm::MissingPieces();
  if (missing.empty()) missing = EnterNamespace();
  if (!missing.empty()) GTEST_SKIP() << "the end-to-end test needs: " << missing;
  WSADATA d;
  WSAStartup(MAKEWORD(2, 2), &d);

  const Bytes up = RandomBytes(60000, 31);
  const Bytes down = RandomBytes(60000, 32);
  Server upServer(5101, up.size(), nullptr);
  Server downServer(5102, 0, &down);
  Server backServer(5103, down.size(), nullptr);
  ASSERT_TRUE(upServer.ok() && downServer.ok() && backServer.ok());

  ProgramRig rig;
  std::string error;
  ASSERT_TRUE(rig.StartProgram(&error)) << error;
  const char* script =
      "mkfifo /hold; exec 3<>/hold\n"
      "nc 10.9.9.9 5101 < /up.bin\n"
      "nc 10.9.9.9 5102 <&3 > /down.bin\n"
      "echo \"RESULT DOWNSIZE $(wc -c < /down.bin)\"\n"
      "nc 10.9.9.9 5103 < /down.bin\n"
      "echo \"RESULT DONE\"\n"
      "kill $(pidof pppd)\n"
      "sleep 5\n";
  ASSERT_TRUE(rig.StartGuest(script, {{"up.bin", up}}, &error)) << error;
  std::string line;
  bool downOk = rig.vm.WaitLine("RESULT DOWNSIZE", 240, &line);
  EXPECT_TRUE(downOk) << rig.vm.Console();
  EXPECT_EQ(line, "RESULT DOWNSIZE " + std::to_string(down.size()));
  EXPECT_TRUE(downOk && rig.vm.WaitLine("RESULT DONE", 240, &line)) << rig.vm.Console();
  rig.vm.WaitLine("Connection terminated", 30, &line);
  EXPECT_EQ(rig.Close(), 0u);
  rig.Stop();
  EXPECT_TRUE(upServer.received == up) << upServer.received.size();
  EXPECT_TRUE(backServer.received == down) << backServer.received.size();
}

}  // namespace
