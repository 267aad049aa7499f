// The modem's message store is saved before the modem says so: when AT+CMGD
// is answered "OK", the store's file no longer holds the message, and a
// simulator killed right after the answer comes back without it (the Agent
// would otherwise read the message again and deliver it twice).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "modem_sim_client.h"
#include "pl_platform.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Sends an AT command on the modem's line and reads until its final "OK"
// or "ERROR" (30 s of host time at most).
std::string At(int fd, const std::string& command) {
  std::string line = command + "\r";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  std::string in;
  while (in.find("\r\nOK\r\n") == std::string::npos && in.find("ERROR") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  return in;
}

int OpenLine(const std::string& link) {
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// A line of the store file for the message at index ("<index> <sender> ...").
bool Holds(const std::string& store, int index) {
  std::istringstream in(ReadFile(store));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(std::to_string(index) + " ", 0) == 0) return true;
  return false;
}

TEST(ModemStore, ADeleteIsSavedBeforeItsOkAndSurvivesAKill) {
  const char* bin = std::getenv("TERMINAL_BIN");
  ASSERT_TRUE(bin) << "TERMINAL_BIN not set";
  const std::string store = pl_root_dir() + "/modem/messages";
  const int kMessages = 8;
  std::remove(store.c_str());  // a store an earlier run of the test left
  ModemSimProcess sim;
  ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 200, 1.0, store));
  for (int i = 1; i <= kMessages; ++i)
    ASSERT_EQ(sim.Command("store 0101234000" + std::to_string(i) + " message " + std::to_string(i)),
              "OK " + std::to_string(i));
  int fd = OpenLine(sim.link());
  ASSERT_GE(fd, 0);
  ASSERT_NE(At(fd, "ATE0").find("OK"), std::string::npos);
  // Each answer is looked at against the file the moment it comes.
  for (int i = 1; i < kMessages; ++i) {
    std::string answer = At(fd, "AT+CMGD=" + std::to_string(i));
    ASSERT_NE(answer.find("\r\nOK\r\n"), std::string::npos) << answer;
    EXPECT_FALSE(Holds(store, i)) << "message " << i << " still stored when its delete was answered";
    EXPECT_TRUE(Holds(store, kMessages));
  }
  // The last one: killed outright as soon as the answer is read.
  std::string answer = At(fd, "AT+CMGD=" + std::to_string(kMessages));
  ASSERT_EQ(::kill(sim.pid(), SIGKILL), 0);
  ::close(fd);
  ASSERT_NE(answer.find("\r\nOK\r\n"), std::string::npos) << answer;
  std::string how;
  for (int i = 0; i < 1000 && !sim.Ended(&how); ++i) usleep(10000);
  EXPECT_EQ(how.rfind("signal 9", 0), 0u) << how;
  ASSERT_TRUE(sim.Start(bin, pl_run_dir(), 200, 1.0, store));
  EXPECT_EQ(sim.Command("messages"), "OK 0");
}

}  // namespace
