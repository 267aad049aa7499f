// Each emulated terminal keeps to itself and says what is wrong: a copy of a
// running root boots beside its original without reaching it, a modem link
// a killed supervisor left is no line for the next boot, a boot on a full
// file system stops and says so, and missing device files are named (or,
// the boot's own program map, made again).
#include <windows.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pl_platform.h"
#include "scratch_root.h"
#include "terminal_testing.h"

using namespace termtest;

namespace {

// A fresh device root beside the test's own, with the image; with
// programs=0 only the shell's stand-ins and the simulators boot.
std::string FreshRoot(const std::string& name, bool programs) {
  std::string root = pl_root_dir() + "-" + name;
  std::system(("rm -rf '" + root + "'").c_str());
  ToolResult init = RunTool("--root " + root + " init");
  EXPECT_EQ(init.code, 0) << init.out;
  if (!programs) std::ofstream(root + "/config/terminal", std::ios::app) << "programs=0\n";
  return root;
}

bool Alive(int pid) {
  std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return !stat.empty() && close != std::string::npos && stat[close + 2] != 'Z';
}

// The programs `terminal status` lists for a root: exe name -> pid.
std::map<std::string, int> Programs(const std::string& root) {
  std::map<std::string, int> out;
  std::istringstream in(RunTool("--root " + root + " status").out);
  bool inPrograms = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "programs:") {
      inPrograms = true;
      continue;
    }
    if (line.empty() || line[0] != ' ') inPrograms = false;
    if (!inPrograms) continue;
    std::istringstream fields(line);
    int pid = 0;
    std::string exe;
    if (fields >> pid >> exe) out[exe] = pid;
  }
  return out;
}

// The text a log holds after its last boot marker.
std::string SinceBoot(const std::string& log) {
  size_t at = log.rfind("----- boot at");
  return at == std::string::npos ? log : log.substr(at);
}

// A copy of a running root (cp -a, kernel objects, program records and
// sockets included) boots beside its original: it lists only its own
// programs, its Launcher comes up, and neither its power-down nor its stop
// ends anything of the original.
TEST(RootCopy, ARunningCopyBootsBesideItsOriginalAndNeverReachesIt) {
  BootRestrictedTerminal();
  const std::string original = pl_root_dir();
  ASSERT_TRUE(Eventually([] { return Window(L"Launcher"); })) << Tool("status", 0);
  std::map<std::string, int> mine;
  ASSERT_TRUE(Eventually([&] {
    mine = Programs(original);
    return mine.count("Launcher.exe") && mine.count("Agent.exe") && mine.count("explorer.exe");
  }));

  const std::string copy = original + "-copy";
  std::system(("rm -rf '" + copy + "'").c_str());
  RunShell("cp -a '" + original + "' '" + copy + "'");  // sockets may not copy: no matter
  ASSERT_EQ(access((copy + "/run/kernel.shm").c_str(), F_OK), 0) << "the copy holds the running state";
  ToolResult status = RunTool("--root " + copy + " status");
  EXPECT_EQ(status.code, 3) << status.out;
  for (const auto& [exe, pid] : mine)
    EXPECT_EQ(status.out.find(" " + std::to_string(pid) + " "), std::string::npos) << exe << ": " << status.out;

  ToolResult boot = RunTool("--root " + copy + " boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  std::map<std::string, int> theirs;
  // The copy's own Launcher runs (its single-instance mutex is its own) and
  // its window is in the copy's window server.
  EXPECT_TRUE(Eventually([&] {
    theirs = Programs(copy);
    return theirs.count("Launcher.exe") && theirs.count("Agent.exe") &&
           RunTool("--root " + copy + " send title Launcher 14").out.find("it answered 8\n") !=
               std::string::npos;  // WM_GETTEXTLENGTH of "Launcher"
  })) << RunTool("--root " + copy + " status").out;
  for (const auto& [exe, pid] : theirs)
    for (const auto& [exe2, pid2] : mine) EXPECT_NE(pid, pid2) << exe << " of the copy is " << exe2;

  // The copy's power-down after the ignition goes off ends all its programs
  // but its keep-list, and none of the original's.
  EXPECT_EQ(RunTool("--root " + copy + " ignition off").code, 0);
  EXPECT_TRUE(Eventually([&] { return ReadHostFile(copy + "/run/terminal.ended") == "powered down (ignition off)\n"; }))
      << ReadHostFile(copy + "/run/log/terminal.log");
  for (const auto& [exe, pid] : theirs) EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << exe;
  for (const auto& [exe, pid] : mine) EXPECT_TRUE(Alive(pid)) << exe << " of the original ended";

  // Booted again, its stop ends nothing of the original either.
  boot = RunTool("--root " + copy + " boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  ASSERT_TRUE(Eventually([&] {
    theirs = Programs(copy);
    return theirs.count("Launcher.exe") && theirs.count("Agent.exe");
  }));
  ToolResult stop = RunTool("--root " + copy + " stop");
  EXPECT_EQ(stop.code, 0) << stop.out;
  for (const auto& [exe, pid] : theirs) EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << exe;
  for (const auto& [exe, pid] : mine) EXPECT_TRUE(Alive(pid)) << exe << " of the original ended";
  EXPECT_TRUE(Window(L"Launcher"));
  EXPECT_EQ(ReadHostFile(original + "/run/terminal.status"), "up\n");
  Tool("stop");
  std::system(("rm -rf '" + copy + "'").c_str());
}

// A pty of the test's own: the line another program got with the number a
// killed modem simulator's link still names.
struct ForeignLine {
  int master = -1;
  std::string path;
  ForeignLine() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
  }
  ~ForeignLine() { close(master); }
  // Bytes some program wrote to it so far.
  std::string Received() {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

// A killed supervisor leaves the modem's link (its simulator dies with it).
// The next boot, here without the modem simulator, removes it, and the
// Agent opens no line: neither the old link, nor one that is not published.
TEST(KilledSupervisor, TheModemLinkItLeftIsNoLineForTheNextBoot) {
  std::string root = FreshRoot("link", true);
  std::string run = root + "/run", link = run + "/modem.tty";
  ASSERT_EQ(RunTool("--root " + root + " boot").code, 0);
  ASSERT_TRUE(Eventually([&] {
    return SinceBoot(ReadHostFile(run + "/log/Agent.log")).find("Success to open COM7") != std::string::npos;
  })) << ReadHostFile(run + "/log/Agent.log");
  int supervisor = std::stoi(ReadHostFile(run + "/terminal.pid"));
  std::map<std::string, int> programs = Programs(root);
  ASSERT_EQ(kill(supervisor, SIGKILL), 0);
  for (const auto& [exe, pid] : programs) EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << exe;
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the killed simulator's link is left";
  // Its pty number went to another program.
  ForeignLine foreign;
  std::remove(link.c_str());
  ASSERT_EQ(symlink(foreign.path.c_str(), link.c_str()), 0);

  std::ofstream(root + "/config/terminal", std::ios::app) << "modem_sim=0\n";
  ToolResult boot = RunTool("--root " + root + " boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the boot removed the link";
  auto refused = [&](size_t times) {
    return Eventually([&] {
      std::string log = SinceBoot(ReadHostFile(run + "/log/Agent.log"));
      size_t n = 0;
      for (size_t at = 0; (at = log.find("CreateFile(COM7) 55", at)) != std::string::npos; ++at) ++n;
      return n >= times;
    });
  };
  EXPECT_TRUE(refused(1)) << ReadHostFile(run + "/log/Agent.log");

  // A link put there again is not published by this device: the Agent,
  // started again, still opens nothing.
  ASSERT_EQ(symlink(foreign.path.c_str(), link.c_str()), 0);
  ToolResult restart = RunTool("--root " + root + " restart Agent");
  EXPECT_EQ(restart.code, 0) << restart.out;
  EXPECT_TRUE(refused(2)) << ReadHostFile(run + "/log/Agent.log");
  std::string log = SinceBoot(ReadHostFile(run + "/log/Agent.log"));
  EXPECT_EQ(log.find("Success to open COM7"), std::string::npos) << log;
  EXPECT_EQ(log.find("COM7 Open Success"), std::string::npos) << log;
  EXPECT_EQ(foreign.Received(), "");
  EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// A boot on a root whose file system is full says so (which file system,
// how much it needs) and stops at once with a failure; nothing is left
// running. The file system is a small memory one mounted in a user and
// mount namespace of the test's own.
TEST(FullFileSystem, TheBootSaysTheFileSystemIsFullAndStops) {
  if (!CanMountFileSystems()) GTEST_SKIP() << "no user namespace to mount a file system in (unshare -Urm failed)";
  std::string root = pl_root_dir() + "-full";
  ToolResult r = OnFullFileSystem(root, "", "eval $T boot; echo \"boot exit $?\"\neval $T status\nexit 0");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("the root is not full"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("boot stopped: the file system of " + root + " is full"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a boot needs"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("boot exit 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not running"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("left running"), std::string::npos) << r.out;
  std::system(("rm -rf '" + root + "'").c_str());
}

// The device files: a missing, empty or damaged config/serial stops the boot
// naming the file and what it needs; the program map, which the boot writes
// itself, is made again when missing or empty.
TEST(DeviceFiles, TheBootNamesABadSerialMapAndMakesItsProgramMapAgain) {
  const struct {
    const char* file;  // under config/
    const char* text;  // nullptr: removed
    int code;
    const char* said;  // in the boot's output
  } cases[] = {
      {"serial", nullptr, 1, "config/serial: missing: expected the line \"COM7:   run/modem.tty\""},
      {"serial", "", 1, "config/serial: no COM7: line"},
      {"serial", "COM7 run/modem.tty\n", 1, "config/serial:1: expected \"COMn: <host path>\""},
      {"serial", "COM7: run/other.tty\n", 1, "config/serial:1: COM7: run/other.tty: expected"},
      {"programs", nullptr, 0, "terminal up"},
      {"programs", "", 0, "terminal up"},
  };
  std::string root = FreshRoot("files", false);
  const std::string map = ReadHostFile(root + "/config/programs");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.text ? " \"" + std::string(c.text) + "\"" : " removed"));
    std::string path = root + "/config/" + c.file;
    std::string before = ReadHostFile(path);
    if (c.text)
      std::ofstream(path, std::ios::trunc) << c.text;
    else
      std::remove(path.c_str());
    ToolResult boot = RunTool("--root " + root + " boot");
    EXPECT_EQ(boot.code, c.code) << boot.out;
    EXPECT_NE(boot.out.find(c.said), std::string::npos) << boot.out;
    if (c.code == 0) {
      EXPECT_EQ(ReadHostFile(path), map);
      EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
    } else {
      EXPECT_EQ(RunTool("--root " + root + " status").code, 3);
      std::ofstream(path, std::ios::trunc) << before;
    }
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
