// The pay device as a virtual machine: QEMU boots a Debian kernel with an
// initramfs of busybox, pppd and chat built at run time from the host's
// packages. Its second serial port is a host pty: the pay device's end of
// the serial line. The guest's console (first serial port) is collected
// line by line so that a test can wait for what the guest script prints.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace payvm {

struct Kernel {
  std::string vmlinuz;
  std::string moduleDir;  // .../lib/modules/<version>
};

// What is missing to run the machine ("" when nothing): QEMU, a kernel with
// the PPP modules, busybox, pppd, chat, cpio; and root.
std::string MissingPieces();
bool FindKernel(Kernel* k);

// QEMU runs in a process group of its own and is killed by the kernel when
// the process that started it dies (even by SIGKILL); Stop, the destructor
// and every failed Start end the whole group. A stopped machine can be
// started again.
class PayVm {
 public:
  ~PayVm();

  // Options added after pppd's own (later options win), e.g. echo checks.
  void SetPppdOptions(const std::string& options) { pppdOptions_ = options; }
  // Builds <workDir>/initramfs.gz. The guest loads the PPP modules, runs
  // pppd on its second serial port (dialling with chat), waits for ppp0 and
  // then runs `script` with sh. Extra files land in the guest's root.
  bool Build(const std::string& workDir, const std::string& script,
             const std::map<std::string, std::vector<unsigned char>>& files, std::string* error);
  // Starts QEMU and opens the pty at once (a running machine is stopped
  // first). onSerial receives the bytes the guest writes to its serial line
  // (on the reader thread).
  bool Start(std::function<void(const unsigned char*, size_t)> onSerial, std::string* error);
  // Writes to the guest's serial line.
  bool Write(const unsigned char* data, size_t n);
  // Waits (real time) for a console line starting with prefix; returns it.
  bool WaitLine(const std::string& prefix, int seconds, std::string* line);
  // Waits for such a line as long as QEMU runs: a guest that boots slowly
  // on a busy machine is waited for, one that ended is not. False when QEMU
  // ended without the line (the test's own time-out bounds a hang).
  bool WaitLineWhileRunning(const std::string& prefix, std::string* line);
  std::string Console() const;
  // Reads from the pty and the bytes they brought.
  size_t SerialReads() const { return serialReads_; }
  size_t SerialBytes() const { return serialBytes_; }
  // Ends QEMU's process group and the reader threads; safe to repeat.
  void Stop();
  // QEMU's process id (also its process group), -1 when not running.
  pid_t Pid() const { return pid_; }
  // QEMU was started and has not ended.
  bool Running() const;

 private:
  bool FindLineLocked(const std::string& prefix, size_t* from, std::string* line) const;
  void ConsoleLoop();
  void SerialLoop();
  // Forks QEMU and waits for it: the thread that forks is the one whose end
  // the parent-death signal follows, so it lives exactly as long as QEMU.
  void WatchLoop(std::vector<std::string> args, int outFd);
  void Signal(int sig);

  std::string workDir_;
  std::string pppdOptions_;
  pid_t pid_ = -1;
  int consoleFd_ = -1;
  int ptyFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> serialReads_{0}, serialBytes_{0};
  std::thread consoleThread_, serialThread_, watchThread_;
  bool exited_ = true;  // QEMU has ended (its group is not signalled any more)
  std::condition_variable exitCv_;
  std::function<void(const unsigned char*, size_t)> onSerial_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string console_;
  std::vector<std::string> lines_;
};

}  // namespace payvm
