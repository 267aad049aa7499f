// Starts helper programs of the tests from TERMINAL_BIN (a child of the
// test, same device root) and collects their exit codes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testpeer {

inline pid_t spawn(const char* program, const std::vector<std::string>& args) {
  const char* bin = getenv("TERMINAL_BIN");
  std::string path = std::string(bin ? bin : ".") + "/" + program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (access(path.c_str(), X_OK) != 0) return -1;
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits for the child; its exit code, or -1 when it did not exit normally.
inline int wait_exit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run(const char* program, const std::vector<std::string>& args) {
  pid_t pid = spawn(program, args);
  return pid < 0 ? -1 : wait_exit(pid);
}

inline void kill_and_reap(pid_t pid) {
  kill(pid, SIGKILL);
  wait_exit(pid);
}

}  // namespace testpeer
