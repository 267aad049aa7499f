// "terminal": the control tool of the emulated terminal. See usage().
#include <windows.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "config_check.h"
#include "control.h"
#include "device_image.h"
#include "leftovers.h"
#include "pl_platform.h"
#include "run_state.h"
#include "supervisor.h"
#include "supervisor_lock.h"

extern char** environ;

namespace {

std::string g_command;  // the command being run, for its usage line

// A usage error: one line naming what is wrong, then the command's usage.
int usage(const std::string& why) {
  std::fprintf(stderr, "terminal: %s\n%s\n", why.c_str(), term::command_usage(g_command).c_str());
  return 2;
}

std::string self_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s(buf);
  return s.substr(0, s.rfind('/'));
}

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char cwd[PATH_MAX];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + p;
}

// Starts the supervisor as a detached process and waits until the boot
// settles ("up") or fails. The supervisor reports on a pipe (kBootReportEnv),
// which needs no room on the root's file system; its status file is read
// too, and a supervisor that ends without a word is reported with its end.
int boot() {
  if (!term::image_exists()) {
    std::fprintf(stderr, "terminal: no device image in %s (run: terminal init)\n", pl_root_dir().c_str());
    return 3;
  }
  if (int pid = term::supervisor_pid()) {
    std::fprintf(stderr, "terminal: already running (supervisor %d)\n", pid);
    return 1;
  }
  std::string bad = term::config_check();
  if (bad.empty()) bad = term::run_space_problem();
  if (!bad.empty()) {
    std::fprintf(stderr, "terminal: boot stopped: %s\n", bad.c_str());
    return 1;
  }
  std::string runDir = pl_run_dir();
  mkdir(runDir.c_str(), 0755);
  std::remove((runDir + "/terminal.status").c_str());
  std::string exe = self_dir() + "/terminal";
  std::string logPath = runDir + "/terminal.out";
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "terminal: cannot start the supervisor: %s\n", std::strerror(errno));
    return 1;
  }
  const int kReportFd = 3;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_adddup2(&fa, report[1], kReportFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {exe.data(), const_cast<char*>("supervise"), nullptr};
  setenv(term::kBootReportEnv, std::to_string(kReportFd).c_str(), 1);
  pid_t pid;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv, environ);
  unsetenv(term::kBootReportEnv);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(report[1]);
  if (rc != 0) {
    close(report[0]);
    std::fprintf(stderr, "terminal: cannot start the supervisor: %s\n", std::strerror(rc));
    return 1;
  }
  std::string reported, pending;
  bool reportOpen = true;
  for (int i = 0; i < 6000; ++i) {  // up to a minute
    if (term::control_interrupted()) {
      // Ctrl-C in `run`: the supervisor this boot started stops again.
      close(report[0]);
      std::printf("interrupted while booting: stopping the terminal\n");
      std::fflush(stdout);
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      std::printf("terminal stopped\n");
      return term::kBootInterrupted;
    }
    if (reportOpen) {
      pollfd p{report[0], POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buf[512];
        ssize_t n = read(report[0], buf, sizeof buf);
        if (n > 0) {
          pending.append(buf, static_cast<size_t>(n));
          for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            reported = pending.substr(0, nl);
        } else if (n == 0) {
          reportOpen = false;
        }
      }
    } else {
      usleep(10000);
    }
    std::string s = reported == "up" || reported.rfind("failed", 0) == 0 ? reported : term::supervisor_status();
    if (s == "up") {
      close(report[0]);
      std::printf("terminal up (supervisor %d, root %s)\n", pid, pl_root_dir().c_str());
      std::fflush(stdout);  // `run` goes on waiting: a pipe reading it sees this now
      return 0;
    }
    if (s.rfind("failed", 0) == 0) {
      close(report[0]);
      std::fprintf(stderr, "terminal: boot %s (see %s/log/terminal.log)\n", s.c_str(), runDir.c_str());
      return 1;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      close(report[0]);
      std::fprintf(
          stderr, "terminal: the supervisor ended (%s) before the boot settled (see %s/terminal.out)\n",
          WIFSIGNALED(status) ? pl_end_text(WTERMSIG(status), 0).c_str() : pl_end_text(0, WEXITSTATUS(status)).c_str(),
          runDir.c_str());
      return 1;
    }
  }
  close(report[0]);
  std::fprintf(stderr, "terminal: the boot did not settle (see %s/log/terminal.log)\n", runDir.c_str());
  return 1;
}

int stop() {
  int pid = term::supervisor_pid();
  if (!pid) {
    // What a killed supervisor left running ends here too; the supervisor
    // lock keeps a terminal that boots meanwhile from being taken for it.
    // The modem's link a killed simulator left goes too.
    std::string why;
    if (term::supervisor_lock_take(&why)) {
      std::vector<term::Leftover> ended = term::leftovers_end();
      if (!ended.empty()) {
        std::printf("terminal not running; ended %zu processes left running by an earlier run\n", ended.size());
        return 0;
      }
    }
    std::printf("terminal not running\n");
    return 0;
  }
  kill(pid, SIGTERM);
  // Gone, or a zombie that its new parent has not reaped yet.
  auto gone = [pid] { return kill(pid, 0) != 0 || pl_process_state(pid) == 'Z'; };
  for (int i = 0; i < 6000 && !gone(); ++i) usleep(10000);
  if (!gone()) {
    std::fprintf(stderr, "terminal: the supervisor %d did not stop\n", pid);
    return 1;
  }
  std::printf("terminal stopped\n");
  return 0;
}

// The first folder of the device root that holds device data ("" when none):
// init without --force keeps a root that holds any, also one that lacks some
// of the image's files.
std::string device_data_in_root() {
  for (const char* sub : {"fs", "registry", "config", "modem"}) {
    std::error_code ec;
    std::filesystem::directory_iterator it(pl_root_dir() + "/" + sub, ec);
    if (!ec && it != std::filesystem::directory_iterator()) return sub;
  }
  return "";
}

int init(const std::vector<std::string>& args) {
  bool force = false;
  for (const std::string& a : args) {
    if (a == "--force")
      force = true;
    else
      return usage("init: unknown option '" + a + "'");
  }
  if (term::supervisor_pid()) {
    std::fprintf(stderr, "terminal: the terminal runs; stop it first\n");
    return 1;
  }
  std::string data = device_data_in_root();
  if (!data.empty()) {
    if (!force) {
      std::fprintf(stderr, "terminal: %s in %s (init --force replaces it)\n",
                   term::image_exists() ? "a device image exists" : ("device data lies in " + data + "/").c_str(),
                   pl_root_dir().c_str());
      return 1;
    }
    std::string root = pl_root_dir();
    for (const char* sub : {"fs", "registry", "config", "modem", "run"}) {
      std::error_code ec;
      std::filesystem::remove_all(root + "/" + sub, ec);
      if (ec) {
        std::fprintf(stderr, "terminal: cannot remove %s/%s: %s\n", root.c_str(), sub, ec.message().c_str());
        return 1;
      }
    }
  }
  std::error_code made;
  std::filesystem::create_directories(pl_root_dir(), made);
  if (made) {
    std::fprintf(stderr, "terminal: cannot make the folder %s: %s\n", pl_root_dir().c_str(), made.message().c_str());
    return 1;
  }
  std::string err;
  if (!term::image_init(self_dir() + "/terminal_data", &err)) {
    std::fprintf(stderr, "terminal: init failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("device image made in %s\n", pl_root_dir().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string root;
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2 || args[1].empty()) return usage("--root needs a folder: terminal --root DIR COMMAND");
    root = args[1];
    args.erase(args.begin(), args.begin() + 2);
    if (args.empty()) return usage("no command after --root " + root);
  }
  if (args.empty()) {
    term::print_help(stderr);
    return 2;
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    term::print_help(stdout);
    return 0;
  }
  // Every program of the terminal gets the same absolute root and bin folder.
  if (root.empty()) root = std::getenv(PL_ROOT_ENV) ? std::getenv(PL_ROOT_ENV) : "device";
  root = absolute(root);
  setenv(PL_ROOT_ENV, root.c_str(), 1);
  if (!std::getenv("TERMINAL_BIN")) setenv("TERMINAL_BIN", self_dir().c_str(), 1);
  signal(SIGPIPE, SIG_IGN);

  std::string cmd = args[0];
  g_command = cmd;
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "supervise") return term::supervisor_main();
  if (cmd == "init") return init(rest);
  if (cmd == "boot") return rest.empty() ? boot() : usage("boot takes no arguments: '" + rest[0] + "'");
  if (cmd == "stop") return rest.empty() ? stop() : usage("stop takes no arguments: '" + rest[0] + "'");
  if (cmd == "run" || cmd == "logs") {
    int code = cmd == "run" ? term::control_run(rest, boot, stop, init) : term::control_logs(rest);
    return code == 2 ? usage(term::control_error()) : code;
  }
  if (cmd == "status") {
    if (!rest.empty()) return usage("status takes no arguments: '" + rest[0] + "'");
    return term::control_status();
  }
  int code = term::control_command(cmd, rest);
  if (code == 2) return usage(term::control_error());
  return code;
}
