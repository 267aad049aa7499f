// Host programs: pl_host_run (one run to its end, output discarded) and
// pl_spawn (a start, bound to this process when asked).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "pl_platform.h"

extern char** environ;

namespace {
std::atomic<bool> g_bind{false};
}  // namespace

int pl_host_run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void pl_bind_children(bool on) { g_bind = on; }

int pl_spawn(pid_t* pid, const char* path, char* const argv[], char* const envp[]) {
  if (!g_bind) return posix_spawn(pid, path, nullptr, nullptr, argv, envp);
  // The child asks for SIGKILL on its parent's end before it runs the
  // program; a parent that ended in between leaves it reparented, and it
  // gives up. An exec that fails reports its errno through the pipe (closed
  // unread by a successful exec).
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  if (child == 0) {
    close(report[0]);
    int err = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    if (!err && getppid() != parent) err = ESRCH;
    if (!err) {
      execve(path, argv, envp);
      err = errno;
    }
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  *pid = child;
  return 0;
}

std::string pl_end_text(int signal, unsigned long code) {
  char text[64];
  if (signal) {
    const char* name = sigabbrev_np(signal);
    std::snprintf(text, sizeof text, "signal %d (SIG%s)", signal, name ? name : "?");
  } else {
    std::snprintf(text, sizeof text, code > 255 ? "exit code 0x%lX" : "exit code %lu", code);
  }
  return text;
}
