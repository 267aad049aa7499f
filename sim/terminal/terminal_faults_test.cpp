// The emulated terminal under faults of its host: a supervisor killed with
// SIGKILL, processes an earlier run left running, a killed modem simulator,
// a control tool that cannot write a byte, a root that init would wipe, a
// root copied to another folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "modem_sim_client.h"
#include "pl_platform.h"
#include "pl_serial_host.h"
#include "scratch_root.h"
#include "terminal_testing.h"

using namespace termtest;

extern char** environ;

namespace {

std::string Bin() { return std::getenv("TERMINAL_BIN"); }

// A fresh device root beside the test's own, with the image and only the
// shell's stand-ins (programs=0).
std::string FreshRoot(const std::string& name) {
  std::string root = pl_root_dir() + "-" + name;
  std::system(("rm -rf '" + root + "'").c_str());
  ToolResult init = RunTool("--root " + root + " init");
  EXPECT_EQ(init.code, 0) << init.out;
  std::ofstream(root + "/config/terminal", std::ios::app) << "programs=0\n";
  return root;
}

// A process is gone: ended (or ended and not yet reaped by its parent).
bool Gone(int pid) {
  std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat[close + 2] == 'Z');
}

// The pid the terminal's log gives after `prefix` on its last such line.
int LoggedPid(const std::string& root, const std::string& prefix) {
  std::string log = ReadHostFile(root + "/run/log/terminal.log");
  size_t at = log.rfind(" " + prefix);
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 1 + prefix.size());
}

// Starts a host program by hand with TERMINAL_ROOT=root (and more
// variables), as a supervisor that did not bind its children left them.
pid_t Spawn(const std::vector<std::string>& args, const std::string& root, std::vector<std::string> env = {}) {
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TERMINAL_ROOT=", 0) != 0) env.push_back(*e);
  env.push_back("TERMINAL_ROOT=" + root);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Reaps a child started by Spawn once it has ended; true when it has.
bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; }

void EndAndReap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(KilledSupervisor, ItsProgramsAndSimulatorsEndWithItAndTheRootBootsAgain) {
  std::string root = FreshRoot("killed");
  ASSERT_EQ(RunTool("--root " + root + " boot").code, 0);
  int supervisor = std::stoi(ReadHostFile(root + "/run/terminal.pid"));
  std::vector<int> started = {LoggedPid(root, "window server "), LoggedPid(root, "modem simulator pid "),
                              LoggedPid(root, "started \\Windows\\explorer.exe pid ")};
  for (int pid : started) ASSERT_GT(pid, 0) << ReadHostFile(root + "/run/log/terminal.log");

  ASSERT_EQ(kill(supervisor, SIGKILL), 0);
  for (int pid : started) EXPECT_TRUE(Eventually([&] { return Gone(pid); })) << "pid " << pid << " still runs";
  ToolResult status = RunTool("--root " + root + " status");
  EXPECT_EQ(status.code, 3) << status.out;
  EXPECT_EQ(status.out.find("left running"), std::string::npos) << status.out;

  ToolResult boot = RunTool("--root " + root + " boot");
  EXPECT_EQ(boot.code, 0) << boot.out;
  EXPECT_EQ(ReadHostFile(root + "/run/terminal.status"), "up\n");
  EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(KilledSupervisor, BootAndStopEndWhatAnEarlierRunOfTheirRootLeftRunningAndNothingElse) {
  std::string root = FreshRoot("leftovers");
  std::string other = FreshRoot("other");
  std::string run = root + "/run";
  for (std::string command : {"boot", "stop"}) {
    SCOPED_TRACE(command);
    // What a killed supervisor that did not bind its children left: the
    // window server, the modem simulator and a program on that server.
    pid_t server = Spawn({Bin() + "/terminal_winserver"}, root);
    ASSERT_TRUE(Eventually([&] { return access((run + "/winserver").c_str(), F_OK) == 0; }));
    pid_t modem = Spawn(
        {Bin() + "/modem_sim", "--link", run + "/modem.tty", "--control", run + "/modem_sim.sock", "--no-stdin"}, root);
    ASSERT_TRUE(Eventually([&] { return ModemSimCommand(run + "/modem_sim.sock", "messages") == "OK 0"; }));
    pid_t program =
        Spawn({Bin() + "/terminal_standin"}, root, {"TERMINAL_EXE_PATH=\\ResidentFlash\\Tambor\\Tambor.exe"});
    // Not the terminal's: a process that only names the root, and the modem
    // simulator of another root.
    pid_t bystander = Spawn({"/bin/sleep", "600"}, root);
    pid_t otherModem = Spawn({Bin() + "/modem_sim", "--link", other + "/run/modem.tty", "--control",
                              other + "/run/modem_sim.sock", "--no-stdin"},
                             other);
    ASSERT_TRUE(Eventually([&] { return ModemSimCommand(other + "/run/modem_sim.sock", "messages") == "OK 0"; }));

    std::string status;
    EXPECT_TRUE(Eventually([&] {
      status = RunTool("--root " + root + " status").out;
      return status.find("Tambor.exe") != std::string::npos;
    })) << status;
    for (std::string what : {"window server", "modem simulator"})
      EXPECT_NE(status.find(what), std::string::npos) << status;
    EXPECT_EQ(status.find(std::to_string(bystander)), std::string::npos) << status;

    ToolResult r = RunTool("--root " + root + " " + command);
    EXPECT_EQ(r.code, 0) << r.out;
    for (pid_t pid : {server, modem, program}) EXPECT_TRUE(Eventually([&] { return Reaped(pid); })) << "pid " << pid;
    EXPECT_FALSE(Reaped(bystander));
    EXPECT_FALSE(Reaped(otherModem));
    if (command == "boot") {
      std::string log = ReadHostFile(run + "/log/terminal.log");
      EXPECT_NE(log.find("ended window server pid " + std::to_string(server)), std::string::npos) << log;
      EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
    } else {
      EXPECT_NE(r.out.find("ended 3 processes left running"), std::string::npos) << r.out;
      EXPECT_EQ(RunTool("--root " + root + " status").out.find("left running"), std::string::npos);
    }
    for (pid_t pid : {server, modem, program, bystander, otherModem}) EndAndReap(pid);
  }
  std::system(("rm -rf '" + root + "' '" + other + "'").c_str());
}

TEST(TerminalOwner, ATerminalStopsWhenTheProcessThatBootedItIsGone) {
  std::string root = FreshRoot("owner");
  pid_t owner = Spawn({"/bin/sleep", "600"}, root);
  ASSERT_GT(owner, 0);
  ToolResult boot =
      RunShell("TERMINAL_OWNER_PID=" + std::to_string(owner) + " '" + Bin() + "/terminal' --root '" + root + "' boot");
  ASSERT_EQ(boot.code, 0) << boot.out;
  int supervisor = std::stoi(ReadHostFile(root + "/run/terminal.pid"));
  int server = LoggedPid(root, "window server ");
  // The owner killed, as ctest kills a test at its time-out.
  EndAndReap(owner);
  EXPECT_TRUE(Eventually([&] { return Gone(supervisor) && Gone(server); }))
      << ReadHostFile(root + "/run/log/terminal.log");
  EXPECT_EQ(ReadHostFile(root + "/run/terminal.ended"), "stopped\n");
  EXPECT_NE(ReadHostFile(root + "/run/log/terminal.log")
                .find("the process that booted this terminal (pid " + std::to_string(owner) + ") ended"),
            std::string::npos);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(TerminalStatus, ShowsTheEndOfEveryProgramAndSimulatorAndRestartBringsTheModemBack) {
  std::string root = FreshRoot("ends");
  std::string sock = root + "/run/modem_sim.sock";
  ASSERT_EQ(RunTool("--root " + root + " boot").code, 0);
  // A message waits in the modem's store: it outlives the simulator.
  ASSERT_EQ(ModemSimCommand(sock, "store 01011112222 kept across a restart"), "OK 1");
  int modem = LoggedPid(root, "modem simulator pid ");
  ASSERT_GT(modem, 0);
  // A program the supervisor did not start.
  pid_t program = Spawn({Bin() + "/terminal_standin"}, root, {"TERMINAL_EXE_PATH=\\ResidentFlash\\Tambor\\Tambor.exe"});
  ASSERT_TRUE(
      Eventually([&] { return RunTool("--root " + root + " status").out.find("Tambor.exe") != std::string::npos; }));

  ASSERT_EQ(kill(modem, SIGKILL), 0);
  ASSERT_EQ(kill(program, SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] { return Reaped(program); }));
  std::string status;
  const std::vector<std::string> ends = {
      "modem simulator pid " + std::to_string(modem) + " ended: signal 9 (SIGKILL)",
      "\\ResidentFlash\\Tambor\\Tambor.exe pid " + std::to_string(program) + " ended"};
  EXPECT_TRUE(Eventually([&] {
    status = RunTool("--root " + root + " status").out;
    for (const std::string& e : ends)
      if (status.find(e) == std::string::npos) return false;
    return true;
  })) << status;
  // The killed simulator's link is gone: the pty number it named is free for
  // any program, and the Agent reopening its port must not reach that line.
  EXPECT_TRUE(Eventually([&] {
    struct stat st;
    return lstat((root + "/run/modem.tty").c_str(), &st) != 0;
  }));

  ToolResult restart = RunTool("--root " + root + " restart modem");
  EXPECT_EQ(restart.code, 0) << restart.out;
  EXPECT_NE(restart.out.find("started modem simulator pid "), std::string::npos) << restart.out;
  EXPECT_EQ(ModemSimCommand(sock, "messages"), "OK 1");
  EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// The control tool's requests write nothing in the root: a tool that cannot
// write a single byte (as on a full file system) is still served.
TEST(TerminalRequests, RestartIsServedToAToolThatCannotWriteAByte) {
  std::string root = FreshRoot("nowrite");
  ASSERT_EQ(RunTool("--root " + root + " boot").code, 0);
  ToolResult r = RunShell("sh -c \"ulimit -f 0; trap '' XFSZ; exec '" + Bin() + "/terminal' --root '" + root +
                          "' restart explorer\"");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("started \\Windows\\explorer.exe pid "), std::string::npos) << r.out;
  EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// A client of the supervisor's socket that never ends its line, trickling a
// byte now and then, or that says nothing, never holds up the supervisor: a
// restart asked meanwhile is served, and the slow client is dropped.
TEST(TerminalRequests, ASlowOrSilentClientNeverHoldsUpTheSupervisor) {
  std::string root = FreshRoot("slow");
  ASSERT_EQ(RunTool("--root " + root + " boot").code, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = root + "/run/terminal.sock";
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  auto connected = [&addr] {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
    return fd;
  };
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(connected());
  int slow = connected();
  ASSERT_GE(slow, 0);
  std::atomic<bool> done{false}, dropped{false};
  // The client's own pace: a byte every half second, never a line end.
  std::thread trickle([&] {
    while (!done && !dropped) {
      if (send(slow, "r", 1, MSG_NOSIGNAL) != 1) dropped = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  ToolResult r = RunTool("--root " + root + " restart explorer");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("started \\Windows\\explorer.exe pid "), std::string::npos) << r.out;
  EXPECT_TRUE(Eventually([&] { return dropped.load(); })) << "the slow client is still served";
  done = true;
  trickle.join();
  close(slow);
  for (int fd : silent)
    if (fd >= 0) close(fd);
  EXPECT_EQ(RunTool("--root " + root + " stop").code, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// The same on a root whose file system is full: a small memory file system
// mounted in a user and mount namespace of the test's own, when the host
// allows one.
TEST(TerminalRequests, RestartIsServedOnAFullFileSystem) {
  if (!CanMountFileSystems()) GTEST_SKIP() << "no user namespace to mount a file system in";
  std::string root = pl_root_dir() + "-full";
  ToolResult r = OnFullFileSystem(root, "eval $T boot >/dev/null || exit 8",
                                  "eval $T restart explorer; code=$?\neval $T stop >/dev/null\nexit $code");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("the root is not full"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("started \\Windows\\explorer.exe pid "), std::string::npos) << r.out;
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST(TerminalInit, KeepsARootHoldingDeviceDataUnlessForced) {
  std::string root = pl_root_dir() + "-init";
  const std::string ini = root + "/fs/ResidentFlash/Programs/config.ini";
  const struct {
    const char* made;    // what the root holds before init
    const char* option;  // init's option
    int code;
  } cases[] = {
      {"image without config/programs", "", 1},        {"registry only", "", 1}, {"modem store only", "", 1},
      {"image without config/programs", "--force", 0}, {"empty folder", "", 0},
  };
  for (const auto& c : cases) {
    std::string made = c.made;
    std::system(("rm -rf '" + root + "'").c_str());
    ASSERT_EQ(RunTool("--root " + root + " init").code, 0);
    if (made == "image without config/programs") {
      std::remove((root + "/config/programs").c_str());
      std::ofstream(ini, std::ios::app) << "; the user's line\n";
    } else {
      std::system(("rm -rf '" + root + "'/*").c_str());
      std::string file = made == "registry only" ? "registry/registry.txt" : "modem/messages";
      if (made != "empty folder") {
        mkdir((root + "/" + file.substr(0, file.find('/'))).c_str(), 0755);
        std::ofstream(root + "/" + file) << "kept\n";
      }
    }
    std::string before = ReadHostFile(ini);
    ToolResult r = RunTool("--root " + root + " init " + c.option);
    EXPECT_EQ(r.code, c.code) << made << ": " << r.out;
    if (c.code == 1) {
      EXPECT_NE(r.out.find("--force"), std::string::npos) << made << ": " << r.out;
      EXPECT_EQ(ReadHostFile(ini), before) << made;
    } else {
      EXPECT_EQ(access((root + "/config/programs").c_str(), F_OK), 0) << made;
      EXPECT_EQ(ReadHostFile(ini).find("the user's line"), std::string::npos) << made;
    }
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

// A root copied to another folder (this test's own root) keeps its modem:
// the port map names the modem's link from the root.
TEST(TerminalRoot, ACopiedRootKeepsItsModem) {
  ASSERT_TRUE(scratch::reset());
  std::string original = FreshRoot("original");
  ASSERT_EQ(std::system(("cp -a '" + original + "'/. '" + pl_root_dir() + "'").c_str()), 0);
  std::system(("rm -rf '" + original + "'").c_str());
  ASSERT_EQ(RunTool("boot").code, 0);
  EXPECT_EQ(pl_comm_port_path(L"COM7:"), pl_run_dir() + "/modem.tty");
  HANDLE port = CreateFile(L"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  COMMTIMEOUTS t = {0, 0, 100, 0, 0};
  SetCommTimeouts(port, &t);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, "ATE0\r", 5, &n, nullptr));
  std::string answer;
  EXPECT_TRUE(Eventually([&] {
    char buf[64];
    if (ReadFile(port, buf, sizeof buf, &n, nullptr)) answer.append(buf, n);
    return answer.find("OK") != std::string::npos;
  })) << answer;
  CloseHandle(port);
  EXPECT_EQ(RunTool("stop").code, 0);
}

}  // namespace
