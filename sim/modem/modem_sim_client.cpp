/*
 * Runs the simulator as a child process and talks to it over a Unix socket, with a new connection
 * for each command. Start clears old leftovers, spawns the program and polls until it answers;
 * Stop and Ended are the two ways the child is reaped. Both then set pid_ to -1, which marks that
 * no child is owned, and remove the files in the run folder.
 */
#include "modem_sim_client.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "pl_platform.h"

extern char** environ;

std::string ModemSimCommand(const std::string& socketPath, const std::string& command) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its ending NUL: with the 108 bytes Linux gives sun_path, 107
  // characters fit and 108 are refused.
  if (fd < 0 || socketPath.size() >= sizeof addr.sun_path) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  std::strcpy(addr.sun_path, socketPath.c_str());
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return reply;
}

bool ModemSimProcess::Start(const std::string& binDir, const std::string& runDir, unsigned resetMs, double timeScale,
                            const std::string& store) {
  Stop();
  std::error_code ec;
  std::filesystem::create_directories(runDir, ec);
  link_ = runDir + "/modem.tty";
  socket_ = runDir + "/modem_sim.sock";
  // A link left from an earlier run could satisfy the wait below before the new simulator has made
  // its own.
  ModemSimRemoveLink(runDir);
  std::string program = binDir + "/modem_sim";
  std::string reset = std::to_string(resetMs);
  std::vector<const char*> argv = {program.c_str(), "--link",     link_.c_str(), "--control",
                                   socket_.c_str(), "--reset-ms", reset.c_str(), "--no-stdin"};
  if (!store.empty()) argv.insert(argv.end(), {"--store", store.c_str()});
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TERMINAL_TIME_SCALE=", 20) != 0) env.emplace_back(*e);
  env.push_back("TERMINAL_TIME_SCALE=" + std::to_string(timeScale));
  // envp points into the strings of env, so env must be complete by now: a later push_back could
  // move them.
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  if (pl_spawn(&pid_, program.c_str(), const_cast<char**>(argv.data()), envp.data()) != 0) {
    pid_ = -1;
    return false;
  }
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    // The simulator makes its link before it listens, so the link alone is not enough; until the
    // socket answers, Command returns "" and the loop goes on.
    if (::stat(link_.c_str(), &st) == 0 && Command("messages").rfind("OK", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

void ModemSimProcess::Stop() {
  // Also keeps kill from getting -1, which would signal every process the caller may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  // The simulator takes its line down and ends; one that does not within
  // 5 s is killed.
  pid_t got = 0;
  for (int i = 0; i < 500 && (got = ::waitpid(pid_, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Zero means still running after 500 waits of 10 ms; a reaped child gives its pid.
  if (got == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  RemoveLeftovers();
}

bool ModemSimProcess::Ended(std::string* how) {
  int status = 0;
  // While the child runs, waitpid gives 0, and pid_ and *how stay untouched.
  if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  *how = WIFSIGNALED(status) ? pl_end_text(WTERMSIG(status), 0) : pl_end_text(0, WEXITSTATUS(status));
  RemoveLeftovers();
  return true;
}

// A simulator that was killed could not remove its link: the pty number it
// names is free for the next program that asks for a pty, and a port
// reopened through the link would reach that program's line.
void ModemSimProcess::RemoveLeftovers() { ModemSimRemoveLink(link_.substr(0, link_.rfind('/'))); }

void ModemSimRemoveLink(const std::string& runDir) {
  for (const char* name : {"/modem.tty", "/modem.tty.owner", "/modem_sim.sock"}) ::unlink((runDir + name).c_str());
}
