#include "supervisor.h"
#include "term_text.h"

#include <windows.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "image.h"
#include "modem_sim_client.h"
#include "pl_platform.h"
#include "pl_terminal_devices.h"
#include "pl_winserver.h"

namespace term {
namespace {

std::atomic<bool> g_stop{false};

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

void set_status(const std::string& s) {
  std::string path = run_file("terminal.status");
  {
    std::ofstream f(path + ".tmp", std::ios::trunc);
    f << s << "\n";
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
  log("status " + s);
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
    set_status("booting");
    // Programs built since the image was made replace their stand-ins.
    std::ofstream(pl_root_dir() + "/config/programs", std::ios::trunc) << image_program_map();
    pl_power_take_request();
    pl_ignition_set(true);  // the terminal comes up with the ignition on
    serverPid_ = pl_winserver_spawn();
    if (serverPid_ <= 0) return Fail("the window server did not start");
    log("window server " + std::to_string(serverPid_));
    auto settings = Settings();
    const char* bin = std::getenv("TERMINAL_BIN");
    std::string binDir = bin ? bin : ".";
    struct stat st {};
    if (settings["modem_sim"] != "0" && stat((binDir + "/modem_sim").c_str(), &st) == 0) {
      if (modem_.Start(binDir, pl_run_dir(), 2000, pl_clock_scale()))
        log("modem simulator on " + modem_.link());
      else
        log("modem simulator did not start");
    }
    if (!Start(kShellPath) || !wait_for_window(L"HHTaskBar", 10000)) return Fail("the shell did not start");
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
    log("stopped");
  }

  bool ServerAlive() {
    int status;
    return serverPid_ > 0 && waitpid(serverPid_, &status, WNOHANG) == 0;
  }

 private:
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

  bool Fail(const std::string& why) {
    set_status("failed: " + why);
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

  int serverPid_ = -1;
  ModemSimProcess modem_;
  std::vector<Running> running_;
};

}  // namespace

int supervisor_pid() {
  std::ifstream f(run_file("terminal.pid"));
  int pid = 0;
  if (!(f >> pid) || pid <= 0) return 0;
  // The same program still: its command line names the supervisor.
  std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  return all.find("supervise") != std::string::npos ? pid : 0;
}

std::string supervisor_status() {
  std::ifstream f(run_file("terminal.status"));
  std::string s;
  std::getline(f, s);
  return s;
}

int supervisor_main() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  {
    std::ofstream f(run_file("terminal.pid"), std::ios::trunc);
    f << getpid() << "\n";
  }
  int code = 0;
  for (;;) {
    Terminal t;
    if (!t.Boot()) {
      std::string why = supervisor_status();
      t.Stop();
      set_status(why);
      code = 1;
      break;
    }
    std::string request;
    while (!g_stop) {
      request = pl_power_take_request();
      if (!request.empty()) break;
      if (!t.ServerAlive()) {
        request = "server";
        break;
      }
      usleep(50000);
    }
    log(g_stop ? "stop asked" : "power request: " + request);
    t.Stop();
    if (g_stop || request != "reboot") {
      set_status(request == "server" ? "failed: the window server ended" : "stopped");
      code = request == "server" ? 1 : 0;
      break;
    }
    log("rebooting");
  }
  std::remove(run_file("terminal.pid").c_str());
  return code;
}

}  // namespace term
