#include "leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "modem_sim_client.h"
#include "pl_platform.h"

namespace term {
namespace {

// Fields after the command name of /proc/<pid>/stat: [0] state, [1] parent,
// [19] start time ("" when the process is gone).
std::vector<std::string> stat_fields(int pid) {
  std::string all = pl_proc_file(pid, "stat");
  size_t close = all.rfind(')');
  std::vector<std::string> out;
  if (close == std::string::npos) return out;
  std::istringstream rest(all.substr(close + 2));
  std::string f;
  while (rest >> f) out.push_back(f);
  return out;
}

// This process and its ancestors: never leftovers (the tool that booted us,
// the user's shell, a test).
std::set<int> self_and_ancestors() {
  std::set<int> out;
  for (int pid = getpid(); pid > 1 && out.insert(pid).second;) {
    std::vector<std::string> f = stat_fields(pid);
    pid = f.size() > 1 ? std::atoi(f[1].c_str()) : 0;
  }
  return out;
}

bool names_root(int pid, const std::string& root) {
  std::string env = pl_proc_file(pid, "environ");
  std::string want = std::string(PL_ROOT_ENV) + "=" + root;
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, end - at, want) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string exe_name(int pid) {
  char buf[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";  // a program rebuilt while it ran
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path.substr(path.rfind('/') + 1);
}

// What the process is to this root ("" when none of its own).
std::string what_of(int pid, const std::string& root) {
  std::vector<std::string> f = stat_fields(pid);
  if (f.size() < 20 || f[0] == "Z" || f[0] == "X" || !names_root(pid, root)) return "";
  std::ifstream record(pl_run_dir() + "/procs/" + std::to_string(pid));
  std::string cePath, parent, start;
  if (std::getline(record, cePath) && std::getline(record, parent) && std::getline(record, start) && start == f[19])
    return cePath;
  std::string exe = exe_name(pid);
  if (exe == "terminal_winserver") return "window server";
  if (exe == "modem_sim") return "modem simulator";
  return "";
}

bool gone(int pid) {
  std::vector<std::string> f = stat_fields(pid);
  return f.empty() || f[0] == "Z" || f[0] == "X";
}

}  // namespace

std::vector<Leftover> leftovers_find() {
  std::vector<Leftover> out;
  const std::string& root = pl_root_dir();
  std::set<int> mine = self_and_ancestors();
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 1 || mine.count(static_cast<int>(pid))) continue;
    std::string what = what_of(static_cast<int>(pid), root);
    if (!what.empty()) out.push_back({static_cast<int>(pid), what});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Leftover& a, const Leftover& b) { return a.pid < b.pid; });
  return out;
}

std::vector<Leftover> leftovers_end() {
  std::vector<Leftover> ended;
  for (const Leftover& l : leftovers_find()) {
    // Held by a pid file descriptor, the process is checked again and then
    // signalled: a pid taken over by another process in between is left alone.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, l.pid, 0));
    if (fd < 0) continue;
    if (what_of(l.pid, pl_root_dir()) == l.what && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0)
      ended.push_back(l);
    close(fd);
  }
  for (const Leftover& l : ended)
    for (int i = 0; i < 1000 && !gone(l.pid); ++i) usleep(10000);
  // No simulator of the root runs now: a modem link there names a pty number
  // that the host may already have handed to another program.
  ModemSimRemoveLink(pl_run_dir());
  return ended;
}

void leftovers_print() {
  std::vector<Leftover> all = leftovers_find();
  if (all.empty()) return;
  std::printf("left running by an earlier run (terminal boot or terminal stop ends them):\n");
  for (const Leftover& l : all) std::printf("  %6d  %s\n", l.pid, l.what.c_str());
}

}  // namespace term
