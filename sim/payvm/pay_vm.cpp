/*
 * Packs a small Linux guest into an initramfs, boots it under QEMU and hands its two serial ports
 * to the caller. Build writes the image that Start boots, so it comes first. Start forks QEMU on a
 * watch thread, finds the pty's name in its output and only then starts the console and serial
 * reader threads. mu_ guards exited_, console_ and lines_; the wait methods sleep on cv_, which
 * the console thread signals after each read. Stop ends QEMU, joins the threads and then closes
 * the descriptors.
 */
#include "pay_vm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace payvm {

namespace {

const char* kQemu = "/usr/bin/qemu-system-x86_64";
const char* kBusybox = "/bin/busybox";
const char* kPppd = "/usr/sbin/pppd";
const char* kChat = "/usr/sbin/chat";
const char* kCpio = "/usr/bin/cpio";

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Collects standard output only, so a caller that needs error text adds 2>&1. A command that
// cannot be started gives "", and the exit status is dropped.
std::string RunOut(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

int Run(const std::string& cmd) { return system(cmd.c_str()); }

// Single-quotes a word for the shell. A quote inside closes the string, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The stream is closed before it is checked, so that a write that fails at the final flush counts
// too. chmod sets the mode whatever the umask is.
bool WriteFile(const std::string& path, const void* data, size_t n, mode_t mode = 0644) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(n));
  f.close();
  return f.good() && chmod(path.c_str(), mode) == 0;
}

// Keeps the file's absolute path below root, so /usr/sbin/pppd lands in <root>/usr/sbin/pppd. cp
// -L copies what a symbolic link points to, since the link's target would not be in the guest.
bool CopyInto(const std::string& root, const std::string& file) {
  std::string dst = root + file;
  return Run("mkdir -p " + Quote(dst.substr(0, dst.rfind('/'))) + " && cp -L " + Quote(file) + " " + Quote(dst)) == 0;
}

// The shared libraries and loader a program needs, as ldd lists them.
std::set<std::string> Libraries(const std::string& prog) {
  std::set<std::string> libs;
  std::istringstream in(RunOut("ldd " + Quote(prog) + " 2>/dev/null"));
  std::string line;
  // Takes the first run from a slash up to a space: "libc.so.6 => /lib/libc.so.6 (0x7f00)" gives
  // /lib/libc.so.6. A line without a slash, such as the vdso's, adds nothing.
  std::regex path(R"((/[^ ]+))");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, path)) libs.insert(m[1]);
  }
  return libs;
}

// The file names must match the list that the init script loads from /mods. insmod does not
// resolve dependencies, so that script loads slhc before ppp_generic and ppp_async last.
const char* kModules[] = {"kernel/drivers/net/slip/slhc.ko", "kernel/drivers/net/ppp/ppp_generic.ko",
                          "kernel/drivers/net/ppp/ppp_async.ko"};

// Runs as the guest's first process. Build replaces @EXTRA@ with the caller's pppd options. The
// wait for ppp0 sleeps 0.2 s a turn and gives up after 300 turns, about 60 s, with a RESULT FAIL
// line and a power-off; otherwise RESULT END follows the scenario's output.
const char* kInit = R"INIT(#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in slhc ppp_generic ppp_async; do insmod /mods/$m.ko || echo "RESULT FAIL insmod $m"; done
ifconfig lo 127.0.0.1 up
echo "GUEST READY"
pppd /dev/ttyS1 115200 local nocrtscts nolock noauth noipdefault novj noccp noipv6 nodetach debug \
  lcp-echo-interval 0 defaultroute logfd 2 @EXTRA@ \
  connect "chat -v -s -t 5 '' AT OK ATDT1501 CONNECT" &
i=0
while ! ifconfig ppp0 2>/dev/null | grep -q 'inet addr'; do
  sleep 0.2
  i=$((i+1))
  if [ $i -gt 300 ]; then echo "RESULT FAIL no ppp0"; poweroff -f; fi
done
echo "PPP0 $(ifconfig ppp0 | grep 'inet addr')"
sh /scenario.sh
echo "RESULT END"
sleep 1
poweroff -f
)INIT";

}  // namespace

// Tries PAYVM_KERNEL_ROOT before the host's own root, and in each the versions in descending text
// order. The first kernel that is readable and has every file of kModules wins; k is left
// untouched when none does.
bool FindKernel(Kernel* k) {
  std::vector<std::string> roots;
  if (const char* r = getenv("PAYVM_KERNEL_ROOT")) roots.push_back(r);
  roots.push_back("");
  for (const std::string& root : roots) {
    DIR* d = opendir((root + "/boot").c_str());
    if (!d) continue;
    std::vector<std::string> versions;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // "vmlinuz-" has 8 characters, so vmlinuz-6.1.0-18-amd64 leaves 6.1.0-18-amd64, which is
      // also the name of its directory under /lib/modules.
      if (n.rfind("vmlinuz-", 0) == 0) versions.push_back(n.substr(8));
    }
    closedir(d);
    std::sort(versions.rbegin(), versions.rend());
    for (const std::string& v : versions) {
      std::string mods = root + "/lib/modules/" + v;
      bool all = true;
      for (const char* m : kModules) all = all && Exists(mods + "/" + m);
      std::string vmlinuz = root + "/boot/vmlinuz-" + v;
      if (all && access(vmlinuz.c_str(), R_OK) == 0) {
        k->vmlinuz = vmlinuz;
        k->moduleDir = mods;
        return true;
      }
    }
  }
  return false;
}

std::string MissingPieces() {
  std::string missing;
  auto need = [&](bool ok, const char* what) {
    if (!ok) missing += std::string(missing.empty() ? "" : ", ") + what;
  };
  need(geteuid() == 0, "root");
  need(Exists(kQemu), "qemu-system-x86");
  Kernel k;
  need(FindKernel(&k), "linux-image-amd64 (a kernel with the PPP modules)");
  // Busybox must be static because Build copies no libraries for it. ldd may say "not a dynamic
  // executable" on standard error, hence the 2>&1.
  need(Exists(kBusybox) && RunOut(std::string("ldd ") + kBusybox + " 2>&1").find("not a dynamic") != std::string::npos,
       "busybox-static");
  need(Exists(kPppd) && Exists(kChat), "ppp");
  need(Exists(kCpio), "cpio");
  return missing;
}

// The threads must be joined before their members go: destroying a joinable std::thread ends the
// program.
PayVm::~PayVm() { Stop(); }

bool PayVm::Build(const std::string& workDir, const std::string& script,
                  const std::map<std::string, std::vector<unsigned char>>& files, std::string* error) {
  workDir_ = workDir;
  Kernel k;
  if (!FindKernel(&k)) {
    *error = "no kernel with the PPP modules";
    return false;
  }
  std::string root = workDir + "/root";
  // The tree is made afresh, so no file of an earlier Build gets into the new image.
  if (Run("rm -rf " + Quote(root) + " && mkdir -p " + Quote(root)) != 0) {
    *error = "cannot make " + root;
    return false;
  }
  for (const char* d : {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/proc", "/sys", "/dev", "/mods", "/etc/ppp",
                        "/var/run", "/var/lock", "/run", "/tmp"})
    Run("mkdir -p " + Quote(root + d));
  bool ok = CopyInto(root, kBusybox) && CopyInto(root, kPppd) && CopyInto(root, kChat);
  for (const char* p : {kPppd, kChat})
    for (const std::string& lib : Libraries(p)) ok = ok && CopyInto(root, lib);
  std::string init = kInit;
  // 7 is the length of "@EXTRA@". The options are fixed here, so SetPppdOptions has an effect only
  // on a later Build.
  init.replace(init.find("@EXTRA@"), 7, pppdOptions_);
  for (const char* m : kModules) {
    // The name keeps its leading slash: kernel/drivers/net/slip/slhc.ko gives /slhc.ko, copied to
    // /mods/slhc.ko.
    std::string name = std::string(m).substr(std::string(m).rfind('/'));
    ok = ok && Run("cp " + Quote(k.moduleDir + "/" + m) + " " + Quote(root + "/mods" + name)) == 0;
  }
  ok = ok && WriteFile(root + "/etc/ppp/options", "", 0) && WriteFile(root + "/init", init.data(), init.size(), 0755) &&
       WriteFile(root + "/scenario.sh", script.data(), script.size(), 0755);
  // No directories are made for these names, so a file in a directory that the tree lacks fails
  // the Build. They are written last and replace a file of the same name.
  for (const auto& [name, data] : files) ok = ok && WriteFile(root + "/" + name, data.data(), data.size());
  if (!ok) {
    *error = "cannot fill the initramfs tree";
    return false;
  }
  // find runs inside root so that the archive's names are relative to the guest's root. newc is
  // the cpio format the kernel unpacks.
  std::string cmd =
      "cd " + Quote(root) + " && find . | cpio -o -H newc --quiet | gzip -1 > " + Quote(workDir + "/initramfs.gz");
  if (Run(cmd) != 0) {
    *error = "cpio failed";
    return false;
  }
  return true;
}

bool PayVm::Start(std::function<void(const unsigned char*, size_t)> onSerial, std::string* error) {
  Stop();
  Kernel k;
  FindKernel(&k);
  onSerial_ = std::move(onSerial);
  stop_ = false;
  serialReads_ = 0;
  serialBytes_ = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    console_.clear();
    lines_.clear();
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = "pipe";
    return false;
  }
  std::string initrd = workDir_ + "/initramfs.gz";
  // The first -serial is the guest's ttyS0, the console on QEMU's standard output; the second is
  // ttyS1, where pppd runs. The order must stay. panic=1 makes a panicked guest reboot after a
  // second, which -no-reboot turns into QEMU's exit.
  std::vector<std::string> args = {kQemu,
                                   "-accel",
                                   "tcg",
                                   "-m",
                                   "256",
                                   "-nodefaults",
                                   "-no-reboot",
                                   "-display",
                                   "none",
                                   "-monitor",
                                   "none",
                                   "-kernel",
                                   k.vmlinuz,
                                   "-initrd",
                                   initrd,
                                   "-append",
                                   "console=ttyS0 quiet panic=1",
                                   "-serial",
                                   "stdio",
                                   "-serial",
                                   "pty"};
  {
    std::unique_lock<std::mutex> g(mu_);
    pid_ = -1;
    exited_ = false;
    watchThread_ = std::thread([this, args, fd = out[1]] { WatchLoop(args, fd); });
    // pid_ stays -1 when fork fails, so exited_ is what ends the wait in that case.
    exitCv_.wait(g, [this] { return pid_ != -1 || exited_; });
  }
  // With this copy of the write end closed, the console pipe reports end of file once QEMU's side
  // is gone.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    *error = "fork";
    Stop();
    return false;
  }
  consoleFd_ = out[0];
  // The pty path comes first on QEMU's output; open it at once, since what
  // the guest writes before anyone holds the pty is lost.
  std::string seen;
  std::regex ptyLine(R"(char device redirected to (/dev/pts/[0-9]+) \(label serial1\))");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ptyFd_ < 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{consoleFd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(consoleFd_, buf, sizeof buf);
    if (n <= 0) break;
    // The line with the pty's name may arrive in pieces, so the search runs over all that was read
    // so far.
    seen.append(buf, size_t(n));
    std::smatch m;
    if (std::regex_search(seen, m, ptyLine)) {
      ptyFd_ = open(m[1].str().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios t;
      if (ptyFd_ >= 0 && tcgetattr(ptyFd_, &t) == 0) {
        // Raw mode keeps the terminal layer from echoing or translating the bytes of the serial
        // line.
        cfmakeraw(&t);
        tcsetattr(ptyFd_, TCSANOW, &t);
      }
    }
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    // Set before the console thread starts, so that what it appends follows this text.
    console_ = seen;
  }
  if (ptyFd_ < 0) {
    *error = "QEMU gave no pty: " + seen;
    Stop();
    return false;
  }
  consoleThread_ = std::thread([this] { ConsoleLoop(); });
  serialThread_ = std::thread([this] { SerialLoop(); });
  return true;
}

bool PayVm::Running() const {
  std::lock_guard<std::mutex> g(mu_);
  return !exited_;
}

// args is this thread's own copy, and argv points into its strings, so it must not change before
// the fork.
void PayVm::WatchLoop(std::vector<std::string> args, int outFd) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Its own group, so that Stop ends everything QEMU started; killed
    // when this thread (and so the process that runs it) goes away.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the starter died before prctl
    // QEMU's stdio serial port also reads standard input; /dev/null keeps it off the starter's
    // terminal.
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outFd, 1);
    dup2(outFd, 2);
    execv(kQemu, argv.data());
    // Reached only when execv fails. The pipe then closes without a pty line and Start reports the
    // failure.
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here: no signal can miss the group
  {
    std::lock_guard<std::mutex> g(mu_);
    if (pid < 0) exited_ = true;
    pid_ = pid;
  }
  exitCv_.notify_all();
  if (pid < 0) return;
  // Wait without reaping, so that the group id stays QEMU's until Signal
  // can no longer reach it.
  siginfo_t info;
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    // exited_ is set under the lock before waitpid frees the process id. Signal checks it under
    // the same lock, so it cannot hit a process that got the id anew.
    std::lock_guard<std::mutex> g(mu_);
    exited_ = true;
  }
  int status;
  waitpid(pid, &status, 0);
  exitCv_.notify_all();
}

// The negative id addresses the whole process group.
void PayVm::Signal(int sig) {
  std::lock_guard<std::mutex> g(mu_);
  if (!exited_ && pid_ > 0) kill(-pid_, sig);
}

// Polls for 100 ms at a time so that stop_ is noticed on a silent console. partial holds an
// unfinished line between reads: "GUEST RE" and then "ADY\r\n" give the one line "GUEST READY".
void PayVm::ConsoleLoop() {
  std::string partial;
  while (!stop_) {
    pollfd p{consoleFd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[1024];
    ssize_t n = read(consoleFd_, buf, sizeof buf);
    if (n <= 0) break;
    std::lock_guard<std::mutex> g(mu_);
    console_.append(buf, size_t(n));
    partial.append(buf, size_t(n));
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
      std::string line = partial.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      partial.erase(0, nl + 1);
    }
    cv_.notify_all();
  }
}

// onSerial_ is called on this thread without mu_ held. It must not call Stop, which joins this
// thread, and must copy what it wants to keep, as buf is reused.
void PayVm::SerialLoop() {
  while (!stop_) {
    pollfd p{ptyFd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    unsigned char buf[2048];
    ssize_t n = read(ptyFd_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ++serialReads_;
    serialBytes_ += size_t(n);
    if (onSerial_) onSerial_(buf, size_t(n));
  }
}

// A write may take only part of the data: if 4 of 10 bytes go out, the next turn sends the other
// 6. False can therefore come after some bytes were sent.
bool PayVm::Write(const unsigned char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(ptyFd_, data, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += w;
    n -= size_t(w);
  }
  return true;
}

// The caller holds mu_. prefix may stand anywhere in a line, and the result starts at it: "[ 1.2]
// PPP0 up" searched for "PPP0" gives "PPP0 up". *from stops at the matching line, or at the end of
// lines_, where the next search goes on.
bool PayVm::FindLineLocked(const std::string& prefix, size_t* from, std::string* line) const {
  for (; *from < lines_.size(); ++*from) {
    size_t at = lines_[*from].find(prefix);
    if (at != std::string::npos) {
      if (line) *line = lines_[*from].substr(at);
      return true;
    }
  }
  return false;
}

// Each call searches from the first line since Start, so a line printed earlier matches at once,
// and matches again in a later call. The deadline is fixed up front, so console output does not
// extend it.
bool PayVm::WaitLine(const std::string& prefix, int seconds, std::string* line) {
  std::unique_lock<std::mutex> g(mu_);
  size_t from = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (FindLineLocked(prefix, &from, line)) return true;
    if (cv_.wait_until(g, until) == std::cv_status::timeout) return false;
  }
}

bool PayVm::WaitLineWhileRunning(const std::string& prefix, std::string* line) {
  std::unique_lock<std::mutex> g(mu_);
  size_t from = 0;
  for (;;) {
    if (FindLineLocked(prefix, &from, line)) return true;
    // Checked after the search, so a line already collected counts even if QEMU has ended.
    if (exited_) return false;
    // The exit is told on another condition: look again each second.
    cv_.wait_for(g, std::chrono::seconds(1));
  }
}

std::string PayVm::Console() const {
  std::lock_guard<std::mutex> g(mu_);
  return console_;
}

// stop_ is set first so that the readers leave their loops at the next poll. The group gets
// SIGTERM and one second to end, then SIGKILL. With nothing running, each step is skipped by its
// own check.
void PayVm::Stop() {
  stop_ = true;
  if (watchThread_.joinable()) {
    Signal(SIGTERM);
    std::unique_lock<std::mutex> g(mu_);
    if (!exitCv_.wait_for(g, std::chrono::seconds(1), [this] { return exited_; })) {
      // Signal locks mu_ itself, and the mutex is not recursive.
      g.unlock();
      Signal(SIGKILL);
    }
  }
  if (watchThread_.joinable()) watchThread_.join();
  pid_ = -1;
  if (consoleThread_.joinable()) consoleThread_.join();
  if (serialThread_.joinable()) serialThread_.join();
  // Closed only after both readers are joined, so neither can poll a descriptor number that was
  // given out again.
  if (ptyFd_ >= 0) close(ptyFd_);
  if (consoleFd_ >= 0) close(consoleFd_);
  ptyFd_ = consoleFd_ = -1;
}

}  // namespace payvm
