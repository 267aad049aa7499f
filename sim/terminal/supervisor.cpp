#include "supervisor.h"
#include "term_text.h"

#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "device_image.h"
#include "leftovers.h"
#include "modem_sim_client.h"
#include "pl_platform.h"
#include "pl_replace.h"
#include "pl_terminal_devices.h"
#include "pl_winserver.h"
#include "program_watch.h"
#include "run_state.h"
#include "supervisor_lock.h"
#include "supervisor_request.h"

namespace term {
namespace {

std::atomic<bool> g_stop{false};

// The pipe on which `terminal boot` waits for the boot's outcome (-1 when
// none): each status line until "up" or a failure, then it is closed. It
// needs no byte of the device root, so a boot on a full file system still
// says why it stopped.
int g_bootReport = -1;

void report_boot(const std::string& status) {
  if (g_bootReport < 0) return;
  std::string line = status + "\n";
  (void)!write(g_bootReport, line.data(), line.size());
  if (status == "up" || status.rfind("failed", 0) == 0) {
    close(g_bootReport);
    g_bootReport = -1;
  }
}

void on_signal(int) { g_stop = true; }

std::string run_file(const char* name) { return pl_run_dir() + "/" + name; }

void log(const std::string& line) {
  std::string dir = pl_run_dir() + "/log";
  mkdir(dir.c_str(), 0755);
  if (FILE* f = std::fopen((dir + "/terminal.log").c_str(), "a")) {
    unsigned long long ms = pl_clock_now_ms();
    std::fprintf(f, "%llu.%03llu %s\n", ms / 1000, ms % 1000, line.c_str());
    std::fclose(f);
  }
}

// A status that cannot be written whole (a full file system) never
// replaces the one there; *why then says which file and why.
bool set_status(const std::string& s, std::string* why = nullptr) {
  std::string path = run_file("terminal.status");
  bool written = pl_replace_file(path, s + "\n");
  if (!written && why) *why = run_write_problem(path, s.size() + 1, errno);
  log("status " + s);
  report_boot(s);
  return written;
}

// Appends a boot marker to every log the terminal's programs and devices
// have written, so each boot's lines can be told apart.
void mark_logs() {
  unsigned long long ms = pl_clock_now_ms();
  char line[96];
  std::snprintf(line, sizeof line, "----- boot at terminal time %llu.%03llu -----\n", ms / 1000, ms % 1000);
  for (const char* sub : {"/log", "/standins"}) {
    std::string dir = pl_run_dir() + sub;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() <= 4 || n.compare(n.size() - 4, 4, ".log") != 0) continue;
      if (FILE* f = std::fopen((dir + "/" + n).c_str(), "a")) {
        std::fputs(line, f);
        std::fclose(f);
      }
    }
    closedir(d);
  }
}

// Removes what ended programs left in the run folder: their message sockets
// "prog-<pid>".
void remove_stale_program_files() {
  DIR* d = opendir(pl_run_dir().c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("prog-", 0) != 0) continue;
    int pid = std::atoi(n.c_str() + 5);
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) std::remove((pl_run_dir() + "/" + n).c_str());
  }
  closedir(d);
}

// How a child of this process that has ended ended: "exit code N" or
// "signal N (NAME)".
std::string how_child_ended(int status) {
  return WIFSIGNALED(status) ? pl_end_text(WTERMSIG(status), 0) : pl_end_text(0, WEXITSTATUS(status));
}

// The host program that the program map runs for a CE path ("" when none).
std::string mapped_program(const std::wstring& cePath) {
  for (const ProgramFile& p : image_programs())
    if (cePath == p.cePath) {
      const char* bin = std::getenv("TERMINAL_BIN");
      return std::string(bin ? bin : ".") + "/" + p.host;
    }
  return "";
}

bool wait_for_window(const wchar_t* cls, int ms) {
  for (int waited = 0; waited < ms && !g_stop; waited += 20) {
    std::vector<PlWindowInfo> windows;
    if (pl_ws_list_windows(&windows))
      for (const PlWindowInfo& w : windows)
        if (w.className == cls) return true;
    usleep(20000);
  }
  return false;
}

struct Running {
  std::wstring cePath;
  HANDLE process;
};

class Terminal {
 public:
  // Boots; false (status "failed: ...") when the window server or the shell
  // cannot start.
  bool Boot() {
    // A full file system stops the boot before any program starts: the
    // run files the programs map could not be made.
    std::string why = run_space_problem();
    if (!why.empty() || !set_status("booting", &why)) return Fail(why);
    mark_logs();
    remove_stale_program_files();
    watch_.Clear();
    // Live changes of the control tool, and how far the TV scenario has
    // played, last one run of the terminal.
    for (const char* f : {"gps.ctl", "tuner.ctl", "tuner.rf", "tuner.played", "programs.ended"})
      std::remove(run_file(f).c_str());
    // Programs built since the image was made replace their stand-ins; the
    // map is the boot's own file, made again when it is missing.
    std::string map = image_program_map(), mapPath = pl_root_dir() + "/config/programs";
    if (!pl_replace_file(mapPath, map)) {
      std::string problem = run_write_problem(mapPath, map.size(), errno);
      struct stat kept {};
      if (stat(mapPath.c_str(), &kept) != 0) return Fail(problem);
      log(problem + "; the program map there is kept");
    }
    pl_power_take_request();
    pl_ignition_set(true);  // the terminal comes up with the ignition on
    serverPid_ = pl_winserver_spawn();
    if (serverPid_ <= 0) return Fail("the window server did not start");
    log("window server " + std::to_string(serverPid_));
    auto settings = Settings();
    struct stat st {};
    if (settings["modem_sim"] != "0" && stat((BinDir() + "/modem_sim").c_str(), &st) == 0) StartModem();
    if (!Start(kShellPath) || !wait_for_window(L"HHTaskBar", 10000))
      return Fail(g_stop ? "stopped while booting" : "the shell did not start");
    for (const wchar_t* p : {kLauncherPath, kAgentPath}) {
      if (settings["programs"] == "0") {
        log("skipped " + to_utf8(p) + ": programs=0 in config/terminal");
        continue;
      }
      std::string host = mapped_program(p);
      if (stat(host.c_str(), &st) != 0) {
        log("skipped " + to_utf8(p) + ": " + host + " is not built");
        continue;
      }
      Start(p);
    }
    set_status("up");
    return true;
  }

  // Ends every program of the terminal (the project's first, the shell
  // last), then the simulators and the window server.
  void Stop() {
    set_status("stopping");
    for (int round = 0; round < 2; ++round) {
      std::vector<DWORD> pids = TerminalPrograms();
      // The programs this supervisor did not start (started by the others)
      // go first; then the ones it started, newest first.
      for (DWORD pid : pids)
        if (!Started(pid)) End(pid);
      for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        TerminateProcess(it->process, 0);
        WaitForSingleObject(it->process, 5000);
        CloseHandle(it->process);
      }
      running_.clear();
      if (TerminalPrograms().empty()) break;
    }
    modem_.Stop();
    if (serverPid_ > 0) {
      kill(serverPid_, SIGTERM);
      int status;
      for (int i = 0; i < 500 && waitpid(serverPid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(serverPid_, &status, WNOHANG) == 0) {
        kill(serverPid_, SIGKILL);
        waitpid(serverPid_, &status, 0);
      }
      serverPid_ = -1;
    }
    remove_stale_program_files();
    log("stopped");
  }

  const std::string& failure() const { return failure_; }

  bool ServerAlive() {
    int status;
    if (serverPid_ <= 0) return false;
    if (waitpid(serverPid_, &status, WNOHANG) != serverPid_) return true;
    watch_.Ended("window server", serverPid_, how_child_ended(status));
    serverPid_ = -1;
    return false;
  }

  // Notes every program and simulator of the terminal that has ended
  // (crashed, killed or exited), also those this supervisor did not start,
  // in the log and in run/programs.ended, which `terminal status` shows.
  void WatchPrograms() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (WaitForSingleObject(it->process, 0) != WAIT_OBJECT_0) {
        ++it;
        continue;
      }
      CloseHandle(it->process);
      it = running_.erase(it);
    }
    int modemPid = modem_.pid();
    std::string how;
    if (modem_.Ended(&how)) watch_.Ended("modem simulator", modemPid, how);
    if (watch_.Poll() > 0) remove_stale_program_files();
  }

  // Serves a request of the control tool that waits: "restart NAME" (a CE
  // path, a program's file name with or without ".exe", or "modem" for the
  // modem simulator) ends what it names when it runs and starts it again.
  void TakeRequest(RequestListener* requests) {
    std::string line;
    int connection = requests->Take(&line);
    if (connection < 0) return;
    std::string answer;
    if (line.rfind("restart ", 0) == 0)
      answer = Restart(line.substr(8));
    else
      answer = "error unknown request " + line;
    RequestListener::Answer(connection, answer);
  }

 private:
  std::string Restart(const std::string& name) {
    if (name == "modem" || name == "modem_sim") {
      modem_.Stop();
      return StartModem() ? "started modem simulator pid " + std::to_string(modem_.pid())
                          : "error cannot start the modem simulator (see the terminal's log)";
    }
    std::wstring cePath = ProgramByName(name);
    std::string answer;
    if (cePath.empty()) {
      answer = "error no program named " + name;
    } else {
      for (auto it = running_.begin(); it != running_.end();) {
        if (_wcsicmp(it->cePath.c_str(), cePath.c_str()) != 0) {
          ++it;
          continue;
        }
        TerminateProcess(it->process, 0);
        WaitForSingleObject(it->process, 5000);
        CloseHandle(it->process);
        it = running_.erase(it);
      }
      std::wstring file = cePath.substr(cePath.rfind(L'\\') + 1);
      for (DWORD pid : TerminalPrograms())
        if (!Started(pid) && _wcsicmp(ExeOf(pid).c_str(), file.c_str()) == 0) End(pid);
      answer = Start(cePath.c_str())
                   ? "started " + to_utf8(cePath) + " pid " + std::to_string(GetProcessId(running_.back().process))
                   : "error cannot start " + to_utf8(cePath) + " (see the terminal's log)";
    }
    return answer;
  }

  static std::string BinDir() {
    const char* bin = std::getenv("TERMINAL_BIN");
    return bin ? bin : ".";
  }

  // The modem simulator keeps its messages in the device root, as a real
  // modem keeps them in its own memory: what was not read waits there for
  // the next boot.
  bool StartModem() {
    if (!modem_.Start(BinDir(), pl_run_dir(), 2000, pl_clock_scale(), pl_root_dir() + "/modem/messages")) {
      log("modem simulator did not start");
      return false;
    }
    log("modem simulator pid " + std::to_string(modem_.pid()) + " on " + modem_.link());
    return true;
  }

  // The CE path of a program of the image by its CE path or file name.
  static std::wstring ProgramByName(const std::string& name) {
    std::wstring want = from_utf8(name);
    for (const ProgramFile& p : image_programs()) {
      std::wstring path = p.cePath;
      std::wstring file = path.substr(path.rfind(L'\\') + 1);
      std::wstring stem = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
      if (_wcsicmp(path.c_str(), want.c_str()) == 0 || _wcsicmp(file.c_str(), want.c_str()) == 0 ||
          _wcsicmp(stem.c_str(), want.c_str()) == 0)
        return path;
    }
    return L"";
  }

  // The CE path a running program was started from ("" when unknown).
  static std::wstring ExeOf(DWORD pid) {
    std::wstring out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
      if (e.th32ProcessID == pid) out = e.szExeFile;
    CloseToolhelp32Snapshot(snap);
    return out;
  }

  std::map<std::string, std::string> Settings() {
    std::map<std::string, std::string> out;
    std::ifstream f(pl_root_dir() + "/config/terminal");
    std::string line;
    while (std::getline(f, line)) {
      size_t eq = line.find('=');
      if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }

  bool Start(const wchar_t* cePath) {
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(cePath, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      log("cannot start " + to_utf8(cePath) + ": error " + std::to_string(GetLastError()));
      return false;
    }
    log("started " + to_utf8(cePath) + " pid " + std::to_string(pi.dwProcessId));
    running_.push_back({cePath, pi.hProcess});
    return true;
  }

  // A failure on a file system that filled meanwhile (a program's run file
  // could not be reserved) says that too.
  bool Fail(const std::string& why) {
    std::string full = why.find(" is full") == std::string::npos ? run_space_problem() : "";
    failure_ = "failed: " + why + (full.empty() ? "" : " (" + full + ")");
    set_status(failure_);
    return false;
  }

  std::vector<DWORD> TerminalPrograms() {
    std::vector<DWORD> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
      if (e.th32ProcessID != GetCurrentProcessId()) out.push_back(e.th32ProcessID);
    CloseToolhelp32Snapshot(snap);
    return out;
  }

  bool Started(DWORD pid) {
    for (const Running& r : running_)
      if (GetProcessId(r.process) == pid) return true;
    return false;
  }

  void End(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!h) return;
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }

  std::string failure_;  // "failed: <why>" after a boot that failed
  int serverPid_ = -1;
  ModemSimProcess modem_;
  ProgramWatch watch_{log};
  std::vector<Running> running_;
};

}  // namespace

int supervisor_pid() {
  int pid = supervisor_lock_holder();
  if (!pid) return 0;
  // The same program still: its command line names the supervisor.
  std::string all = pl_proc_file(pid, "cmdline");
  return all.find("supervise") != std::string::npos ? pid : 0;
}

std::string supervisor_status() {
  std::ifstream f(run_file("terminal.status"));
  std::string s;
  std::getline(f, s);
  return s;
}

std::string supervisor_end_reason() {
  std::ifstream f(run_file("terminal.ended"));
  std::string s;
  std::getline(f, s);
  return s;
}

int supervisor_main() {
  // The boot's report pipe, kept from the programs this one starts.
  if (const char* fd = std::getenv(kBootReportEnv)) {
    g_bootReport = std::atoi(fd);
    if (g_bootReport <= 2 || fcntl(g_bootReport, F_SETFD, FD_CLOEXEC) != 0) g_bootReport = -1;
    unsetenv(kBootReportEnv);
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::string why;
  if (!supervisor_lock_take(&why)) {
    std::fprintf(stderr, "terminal: supervisor not started: %s\n", why.c_str());
    report_boot("failed: supervisor not started: " + why);
    return 1;
  }
  // Everything this supervisor starts (from this thread) ends with it, also
  // when it is killed.
  pl_bind_children(true);
  // What a supervisor of this root that was killed left running; then the
  // run state of earlier runs (or of the running root this one was copied
  // from) goes: this run starts clean.
  for (const Leftover& l : leftovers_end())
    log("ended " + l.what + " pid " + std::to_string(l.pid) + ", left running by an earlier run");
  if (int removed = run_state_clear())
    log("run state of an earlier run removed (" + std::to_string(removed) + " entries of " + pl_run_dir() + ")");
  pl_replace_file(run_file("terminal.pid"), std::to_string(getpid()) + "\n");
  RequestListener requests;
  if (!requests.Open()) log("cannot listen on " + run_file("terminal.sock") + ": the control tool's requests fail");
  const std::string root = pl_root_dir();
  // The root counts as removed when its run folder is gone or is another
  // folder: a program writing a log line in the moment of the removal makes
  // the folders again (logs make their folder on use), and that new folder
  // must not keep the terminal running on a removed root.
  struct stat runAtBoot {};
  auto rootGone = [&root, &runAtBoot] {
    struct stat st {};
    return stat((root + "/run").c_str(), &st) != 0 || st.st_ino != runAtBoot.st_ino || st.st_dev != runAtBoot.st_dev;
  };
  // A test that boots a terminal names itself in TERMINAL_OWNER_PID: when
  // that process is gone (a test killed at its time-out runs no tear-down),
  // its terminal stops rather than running on beside the next tests.
  const char* ownerText = std::getenv("TERMINAL_OWNER_PID");
  const pid_t owner = ownerText ? static_cast<pid_t>(std::atoi(ownerText)) : 0;
  auto ownerGone = [owner] { return owner > 0 && kill(owner, 0) != 0 && errno == ESRCH; };
  int code = 0;
  std::string ended = "stopped";
  for (;;) {
    Terminal t;
    if (!t.Boot()) {
      std::string failure = t.failure();
      t.Stop();
      set_status(failure);
      ended = failure;
      code = 1;
      break;
    }
    stat((root + "/run").c_str(), &runAtBoot);
    std::string request;
    while (!g_stop) {
      request = pl_power_take_request();
      if (!request.empty()) break;
      if (!t.ServerAlive()) {
        request = "server";
        break;
      }
      if (rootGone()) {
        request = "root";
        break;
      }
      if (ownerGone()) {
        request = "owner";
        break;
      }
      t.WatchPrograms();
      t.TakeRequest(&requests);
      usleep(50000);
    }
    if (request == "root") {
      // The device root was removed under the running terminal: nothing of
      // it can go on. Every program ends, also those this supervisor did not
      // start itself (they share its process group).
      std::fprintf(stderr, "terminal: the device root %s was removed; stopping the terminal\n", root.c_str());
      t.Stop();
      signal(SIGTERM, SIG_IGN);
      kill(0, SIGTERM);
      usleep(200000);
      kill(0, SIGKILL);  // what did not end by now; the supervisor goes with them
      return 1;
    }
    bool ignitionOff = !pl_ignition_on();
    log(g_stop               ? "stop asked"
        : request == "owner" ? "the process that booted this terminal (pid " + std::to_string(owner) + ") ended"
                             : "power request: " + request);
    t.Stop();
    if (g_stop || request != "reboot") {
      if (request == "server") {
        set_status("failed: the window server ended");
        ended = "failed: the window server ended";
        code = 1;
      } else {
        set_status("stopped");
        ended = request == "off" ? (ignitionOff ? "powered down (ignition off)" : "powered down") : "stopped";
      }
      break;
    }
    log("rebooting");
  }
  pl_replace_file(run_file("terminal.ended"), ended + "\n");
  std::remove(run_file("terminal.pid").c_str());
  return code;
}

}  // namespace term
