// How the modem simulator ends: a stop (signal or "quit") takes its link and
// control socket with it; a simulator killed outright cannot, and its owner
// removes them when it sees the end. A link left behind names a pty number
// the system hands to the next program, so a port reopened through it would
// reach that program's line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "modem_sim_client.h"
#include "pl_platform.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits until pid has ended, leaving it unreaped (its owner reaps it).
bool WaitEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
}

TEST(ModemSimEnd, AStopTakesTheLinkAndSocketAndAKillLeavesThemToTheOwner) {
  const char* bin = std::getenv("TERMINAL_BIN");
  ASSERT_TRUE(bin) << "TERMINAL_BIN not set";
  struct Case {
    const char* name;
    int signal;  // 0: the "quit" command
    bool leftByTheSimulator;
    const char* how;
  } cases[] = {
      {"SIGTERM", SIGTERM, false, "exit code 0"}, {"SIGINT", SIGINT, false, "exit code 0"},
      {"SIGHUP", SIGHUP, false, "exit code 0"},   {"quit", 0, false, "exit code 0"},
      {"SIGKILL", SIGKILL, true, "signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemSimProcess sim;
    ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 200, 1.0));
    const std::string socket = pl_run_dir() + "/modem_sim.sock";
    ASSERT_TRUE(Exists(sim.link()));
    const pid_t pid = sim.pid();
    if (c.signal)
      ASSERT_EQ(::kill(pid, c.signal), 0);
    else
      EXPECT_EQ(sim.Command("quit"), "OK");
    ASSERT_TRUE(WaitEnded(pid));
    EXPECT_EQ(Exists(sim.link()), c.leftByTheSimulator);
    EXPECT_EQ(Exists(socket), c.leftByTheSimulator);
    std::string how;
    ASSERT_TRUE(sim.Ended(&how));
    EXPECT_EQ(how.rfind(c.how, 0), 0u) << how;
    EXPECT_FALSE(Exists(sim.link()));
    EXPECT_FALSE(Exists(socket));
  }
}

// A simulator stopped while its line is down (between a reset and the line's
// return) ends at once and leaves nothing behind.
TEST(ModemSimEnd, AStopWhileTheLineIsDownEndsAtOnce) {
  const char* bin = std::getenv("TERMINAL_BIN");
  ASSERT_TRUE(bin) << "TERMINAL_BIN not set";
  ModemSimProcess sim;
  ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 600000, 1.0));
  ASSERT_EQ(sim.Command("reset"), "OK");
  EXPECT_FALSE(Exists(sim.link()));
  const pid_t pid = sim.pid();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitEnded(pid));
  std::string how;
  ASSERT_TRUE(sim.Ended(&how));
  EXPECT_EQ(how.rfind("exit code 0", 0), 0u) << how;
  EXPECT_FALSE(Exists(sim.link()));
}

}  // namespace
