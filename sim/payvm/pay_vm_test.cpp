// The pay-device machine never outlives what started it, and one PayVm can
// run a guest, stop and run another.
#include "pay_vm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern char** environ;

namespace {

const char* kChildEnv = "PAYVM_TEST_CHILD_FD";

std::string WorkDir(const std::string& name) {
  std::string dir = std::string(getenv("TERMINAL_ROOT") ? getenv("TERMINAL_ROOT") : ".") + "/" + name;
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// Waits up to `ms` for a process that is not our child to end.
bool WaitGone(pid_t pid, int ms) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  bool gone = poll(&p, 1, ms) == 1;
  close(fd);
  return gone;
}

// Processes of the group that still run (an ended one may stay a zombie
// until whoever adopted it reaps it).
int LiveInGroup(pid_t group) {
  int live = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // getline, not a stream-buffer iterator: a process that ends while it is
    // read fails the read (ESRCH), which only a stream's own reads catch.
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string all;
    std::getline(f, all);
    size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(all.substr(close + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (rest >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X') ++live;
  }
  if (d) closedir(d);
  return live;
}

}  // namespace

// Run only as the child of the next test: starts a guest, tells the parent
// QEMU's process id and waits to be killed.
TEST(PayVmChild, StartAndWait) {
  const char* fdText = getenv(kChildEnv);
  if (!fdText) GTEST_SKIP() << "runs as a child of PayVm.KilledStarterLeavesNoQemu";
  int fd = atoi(fdText);
  payvm::PayVm vm;
  std::string error;
  ASSERT_TRUE(vm.Build(WorkDir("payvm-child"), "sleep 600\n", {}, &error)) << error;
  ASSERT_TRUE(vm.Start(nullptr, &error)) << error;
  pid_t pid = vm.Pid();
  ASSERT_EQ(write(fd, &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  close(fd);
  pause();
}

TEST(PayVm, KilledStarterLeavesNoQemu) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  std::string env = std::string(kChildEnv) + "=" + std::to_string(pipeFd[1]);
  putenv(env.data());
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=PayVmChild.StartAndWait";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
  unsetenv(kChildEnv);
  close(pipeFd[1]);
  ASSERT_EQ(spawned, 0);

  pid_t qemu = -1;
  pollfd p{pipeFd[0], POLLIN, 0};
  bool told = poll(&p, 1, 60000) == 1 && read(pipeFd[0], &qemu, sizeof qemu) == static_cast<ssize_t>(sizeof qemu);
  close(pipeFd[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(told) << "the child did not start QEMU";
  ASSERT_GT(qemu, 0);

  // Mid-boot: the child was killed right after QEMU started.
  bool gone = WaitGone(qemu, 10000);
  if (!gone) kill(qemu, SIGKILL);
  EXPECT_TRUE(gone) << "QEMU " << qemu << " outlived the process that started it";
  EXPECT_EQ(LiveInGroup(qemu), 0) << "a process of QEMU's group still runs";
}

TEST(PayVm, StopsAndStartsAgain) {
  std::string missing = payvm::MissingPieces();
  if (!missing.empty()) GTEST_SKIP() << "the pay-device virtual machine needs: " << missing;

  payvm::PayVm vm;
  std::string error;
  ASSERT_TRUE(vm.Build(WorkDir("payvm-again"), "sleep 600\n", {}, &error)) << error;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(vm.Start(nullptr, &error)) << error;
    pid_t qemu = vm.Pid();
    EXPECT_TRUE(vm.WaitLineWhileRunning("GUEST READY", nullptr)) << vm.Console();
    vm.Stop();
    EXPECT_EQ(vm.Pid(), -1);
    EXPECT_EQ(kill(qemu, 0), -1) << "QEMU still runs after Stop";
  }
}
