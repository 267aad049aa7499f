// modem_sim: the terminal's CDMA modem on a pty.
//
//   modem_sim [--link PATH] [--control PATH] [--reset-ms N] [--store PATH] [--no-stdin]
//
// The pty's terminal end is published as the symbolic link PATH (default
// <root>/run/modem.tty, root = TERMINAL_ROOT or ./device); map "COM7:" to it in
// <root>/config/serial. Beside the link, PATH.owner names the simulator
// (pid, host start time) and the link's folder (device:inode): the
// platform's serial driver opens a link of the run folder only while the
// process it names lives and the folder is the same (a copied root's link,
// or one a killed simulator left, is no line). Each pty made is also
// printed as "PTY <path>".
// Control commands (see ModemSim::Command) come one a line on the Unix socket
// (default <root>/run/modem_sim.sock) and on standard input; each is answered
// with one line. "reset" (what the GPIO device's modem reset sends) and "drop"
// take the line away for --reset-ms milliseconds (default 3000) of terminal
// time: the link disappears, the pty hangs up, and a new one comes up with the
// modem started again; "power off" takes it away until "power on". A
// "data-dial" that connects keeps its connection as the data call: closing it
// hangs up, and the modem ending the call writes "NO CARRIER" and closes it.
// Delays follow TERMINAL_TIME_SCALE like the platform's clock.
// "quit", SIGTERM, SIGINT and SIGHUP end it with the line taken down: the
// link and the control socket go with it.
// With --store, the message store lives in the file PATH as a real modem's
// lives in its own memory: read at start, written again (pl_replace_file)
// at each change before anyone hears of the change (the answer to an AT
// command or a control command), so received messages that were not read
// and deleted wait there for the next start, and a deleted one stays deleted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "modem_sim.h"
#include "pl_replace.h"

namespace {

struct Options {
  std::string link;
  std::string control;
  uint64_t resetMs = 3000;
  bool useStdin = true;
  std::string store;  // the message store's file; none without --store
  double scale = 1.0;
};

double g_scale = 1.0;

// The signals that stop the simulator with its line taken down.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Set by a stop signal; the main loop sees it at its next wait.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }
// The signal mask while waiting: the stop signals are let through only
// then (see main).
sigset_t g_waiting;

// Waits as poll does, with the stop signals let through.
int WaitFor(pollfd* fds, size_t count, int timeoutMs) {
  timespec wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  return ::ppoll(fds, count, timeoutMs < 0 ? nullptr : &wait, &g_waiting);
}

// Terminal milliseconds (host time times the clock scale).
uint64_t NowMs() {
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration<double, std::milli>(t).count() * g_scale);
}

// "<pid> <host start time> <device>:<inode of the link's folder>": who
// published the link, for the serial driver's check (see the top).
std::string OwnerRecord(const std::string& link) {
  std::ifstream statFile("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  std::string start;
  size_t close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(all.substr(close + 2));
    for (int field = 3; field <= 22 && rest >> start; ++field) {
    }
  }
  size_t slash = link.rfind('/');
  std::string dir = slash == std::string::npos ? "." : link.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return "";
  return std::to_string(::getpid()) + " " + start + " " + std::to_string(static_cast<unsigned long long>(st.st_dev)) +
         ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + "\n";
}

class Line {
 public:
  explicit Line(std::string link) : link_(std::move(link)) {}
  ~Line() { Down(); }
  bool Up() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    std::string path = ptsname(master_);
    // Hold the terminal end open in raw mode: no echo by the line discipline,
    // and the master never sees a hang-up while the terminal reopens its port.
    slave_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ >= 0 && tcgetattr(slave_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(slave_, TCSANOW, &tio);
    }
    ::unlink(link_.c_str());
    if (!pl_replace_file(link_ + ".owner", OwnerRecord(link_))) std::perror("modem_sim: owner record");
    if (::symlink(path.c_str(), link_.c_str()) != 0) std::perror("modem_sim: symlink");
    std::printf("PTY %s\n", path.c_str());
    std::fflush(stdout);
    return true;
  }
  void Down() {
    ::unlink(link_.c_str());
    ::unlink((link_ + ".owner").c_str());
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }
  int fd() const { return master_; }
  void Write(const std::string& s) {
    size_t done = 0;
    while (master_ >= 0 && done < s.size()) {
      ssize_t n = ::write(master_, s.data() + done, s.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN && !g_stop) {
        pollfd p{master_, POLLOUT, 0};
        WaitFor(&p, 1, 100);
      } else {
        break;
      }
    }
  }

 private:
  std::string link_;
  int master_ = -1;
  int slave_ = -1;
};

int Listen(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::strcpy(addr.sun_path, path.c_str());
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void LoadStore(const std::string& path, ModemSim* sim) {
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // no messages kept yet
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (int skipped = sim->LoadStore(text))
    std::fprintf(stderr, "modem_sim: %s: %d damaged lines skipped\n", path.c_str(), skipped);
}

// Replaces the store's file (pl_replace_file): a cut leaves the old store or
// the new one.
bool SaveStore(const std::string& path, const ModemSim& sim) {
  if (path.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (pl_replace_file(path, sim.StoreText())) return true;
  std::fprintf(stderr, "modem_sim: cannot write the message store %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

struct Client {
  int fd;
  std::string in;
  bool dataCall = false;  // holds the connected data call; closing it hangs up
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  const char* root = std::getenv("TERMINAL_ROOT");
  std::string run = std::string(root && *root ? root : "./device") + "/run";
  opt.link = run + "/modem.tty";
  opt.control = run + "/modem_sim.sock";
  if (const char* s = std::getenv("TERMINAL_TIME_SCALE")) opt.scale = std::atof(s) > 0 ? std::atof(s) : 1.0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--link" && i + 1 < argc) {
      opt.link = argv[++i];
    } else if (a == "--control" && i + 1 < argc) {
      opt.control = argv[++i];
    } else if (a == "--reset-ms" && i + 1 < argc) {
      opt.resetMs = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--store" && i + 1 < argc) {
      opt.store = argv[++i];
    } else if (a == "--no-stdin") {
      opt.useStdin = false;
    } else {
      std::fprintf(stderr,
                   "usage: modem_sim [--link PATH] [--control PATH] [--reset-ms N] [--store PATH] [--no-stdin]\n");
      return 2;
    }
  }
  g_scale = opt.scale;
  ::signal(SIGPIPE, SIG_IGN);
  // A stop takes the line down before the end. A link left behind names a
  // pty number that the system hands to the next program asking for a pty;
  // the terminal's Agent, reopening its port through the link, would talk to
  // that program's line (another terminal's modem, a shell). The stop
  // signals are held back except while the loop waits, so none is lost
  // between a look at the flag and the wait.
  sigset_t stops;
  sigemptyset(&stops);
  struct sigaction stopAction {};
  stopAction.sa_handler = OnStopSignal;
  sigemptyset(&stopAction.sa_mask);
  for (int sig : kStopSignals) {
    sigaddset(&stops, sig);
    sigaction(sig, &stopAction, nullptr);
  }
  sigprocmask(SIG_BLOCK, &stops, &g_waiting);
  for (int sig : kStopSignals) sigdelset(&g_waiting, sig);
  std::error_code ec;
  std::filesystem::create_directories(run, ec);

  Line line(opt.link);
  // A store that cannot be written stays in memory; the next change tries
  // again. Whatever the modem answers on its line goes out after the store
  // is saved: an "OK" to AT+CMGD means the message is gone also after a kill.
  std::function<void()> saveIfChanged;
  ModemSim sim([&line, &saveIfChanged](const std::string& s) {
    if (saveIfChanged) saveIfChanged();
    line.Write(s);
  });
  LoadStore(opt.store, &sim);
  uint64_t savedChanges = sim.storeChanges();
  saveIfChanged = [&] {
    if (sim.storeChanges() != savedChanges && SaveStore(opt.store, sim)) savedChanges = sim.storeChanges();
  };
  if (!line.Up()) {
    std::perror("modem_sim: pty");
    return 1;
  }
  int listener = Listen(opt.control);
  if (listener < 0) std::fprintf(stderr, "modem_sim: cannot listen on %s\n", opt.control.c_str());
  std::vector<Client> clients;
  std::string stdinBuf;
  uint64_t lineBackAt = 0;  // while the line is down: when it comes back
  int code = 0;             // the exit code: 1 when a wait failed

  bool poweredOff = false;  // "power off": the line stays down until "power on"
  // The modem ends the data call: its holder reads "NO CARRIER", then the end.
  sim.OnDataDrop([&clients] {
    for (Client& c : clients)
      if (c.dataCall && c.fd >= 0) {
        (void)!::write(c.fd, "NO CARRIER\n", 11);
        ::close(c.fd);
        c.fd = -1;
      }
  });
  auto handle = [&](const std::string& cmd, Client* from) -> std::string {
    std::string verb = cmd.substr(0, cmd.find(' '));
    if (verb == "reset" || verb == "drop") {
      if (poweredOff) return "ERROR off";
      line.Down();
      sim.SetPowered(false);
      sim.PowerOn();
      lineBackAt = NowMs() + opt.resetMs;
      return "OK";
    }
    if (verb == "power") {
      std::string arg = cmd.size() > 6 ? cmd.substr(6) : "";
      if (arg == "off") {
        line.Down();
        sim.SetPowered(false);
        sim.PowerOn();
        poweredOff = true;
        lineBackAt = 0;
        return "OK";
      }
      if (arg == "on") {
        if (poweredOff) {
          poweredOff = false;
          line.Up();
          sim.SetPowered(true);
        }
        return "OK";
      }
      return "ERROR usage: power off|on";
    }
    if (verb == "data-dial") {
      if (!from) return "ERROR data-dial needs the control socket";
      std::string reply = sim.DataDial(NowMs());
      if (reply == "OK CONNECT") from->dataCall = true;
      return reply;
    }
    if (verb == "quit") {
      g_stop = 1;
      return "OK";
    }
    return sim.Command(cmd, NowMs());
  };
  auto takeLines = [&](std::string& buf, int replyFd, Client* from) {
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string cmd = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
      if (cmd.empty()) continue;
      std::string reply = handle(cmd, from) + "\n";
      saveIfChanged();  // kept before the sender hears of it
      (void)!::write(replyFd, reply.data(), reply.size());
    }
  };

  for (;;) {
    uint64_t now = NowMs();
    if (lineBackAt && now >= lineBackAt) {
      lineBackAt = 0;
      line.Up();
      sim.SetPowered(true);
    }
    int64_t next = sim.Poll(now);
    if (lineBackAt)
      next = next < 0 ? static_cast<int64_t>(lineBackAt - now) : std::min<int64_t>(next, lineBackAt - now);
    int timeout = next < 0 ? -1 : static_cast<int>(static_cast<double>(next) / opt.scale) + 1;

    std::vector<pollfd> fds;
    fds.push_back({line.fd(), POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({opt.useStdin ? 0 : -1, POLLIN, 0});
    const size_t polledClients = clients.size();  // accept adds to clients below
    for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
    if (g_stop) break;
    if (WaitFor(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      code = 1;
      break;
    }
    if (g_stop) break;
    now = NowMs();

    if (fds[0].fd >= 0 && (fds[0].revents & POLLIN)) {
      char buf[512];
      ssize_t n = ::read(line.fd(), buf, sizeof buf);
      if (n > 0) sim.Input(buf, static_cast<size_t>(n), now);
    }
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) {
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) clients.push_back({c, ""});
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
      char buf[512];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) {
        opt.useStdin = false;
      } else {
        stdinBuf.append(buf, static_cast<size_t>(n));
        takeLines(stdinBuf, 1, nullptr);
      }
    }
    for (size_t i = 0; i < polledClients; ++i) {
      if (clients[i].fd < 0 || !(fds[3 + i].revents & (POLLIN | POLLHUP))) continue;
      char buf[512];
      ssize_t n = ::read(clients[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(clients[i].fd);
        clients[i].fd = -1;
        if (clients[i].dataCall) sim.DataHangUp();  // the dialler hung up
        continue;
      }
      clients[i].in.append(buf, static_cast<size_t>(n));
      if (clients[i].in.size() > 4096) clients[i].in.clear();
      takeLines(clients[i].in, clients[i].fd, &clients[i]);
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    saveIfChanged();
  }
  line.Down();
  if (listener >= 0) ::unlink(opt.control.c_str());
  return code;
}
