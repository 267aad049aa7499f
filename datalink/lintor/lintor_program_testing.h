// The Lintor program on an emulated device for end-to-end runs: the program
// entry, the emulated terminal's MiddleWare with a stand-in for the Agent's
// data call, COM0 on a pty that this rig bridges to the pay-device virtual
// machine (optionally paced like a serial line), the data call brought up
// with "$TMS" before the guest dials. The bridge notes each PPP frame it
// passes, each way, for the benchmarks' line models.
#pragma once

#include <windows.h>
#include <pl_platform.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mw_test_agent.h"
#include "pay_vm.h"

namespace lintortest {

// One PPP frame as the bridge passed it: when its first byte was taken from
// the sender, when its closing flag was handed to the receiver, its length
// on the line (flags and escapes included) and its first bytes unescaped
// (address, control, protocol and the headers behind them).
struct LineFrame {
  std::chrono::steady_clock::time_point first, last;
  size_t bytes = 0;
  std::vector<unsigned char> head;
};

// Splits one direction of the line into frames at their closing flags.
class LineFrames {
 public:
  static constexpr size_t kHead = 64;
  // A piece taken from the sender at `taken` and handed over at `passed`.
  void Piece(const unsigned char* p, size_t n, std::chrono::steady_clock::time_point taken,
             std::chrono::steady_clock::time_point passed) {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < n; ++i) {
      if (open_.bytes++ == 0) open_.first = taken;
      if (p[i] != 0x7E) {
        ++body_;
        if (p[i] == 0x7D) {
          escaped_ = true;
        } else if (open_.head.size() < kHead) {
          open_.head.push_back(escaped_ ? p[i] ^ 0x20 : p[i]);
          escaped_ = false;
        }
      } else if (body_ > 0) {
        open_.last = passed;
        frames_.push_back(open_);
        open_ = LineFrame{};
        body_ = 0;
        escaped_ = false;
      }
    }
  }
  std::vector<LineFrame> Frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }

 private:
  std::mutex mu_;
  std::vector<LineFrame> frames_;
  LineFrame open_;
  size_t body_ = 0;
  bool escaped_ = false;
};

// One direction of a serial line at its rate: each piece leaves once the
// line has carried the ones before it. The schedule runs from when the
// bytes were there, not from when the pacer woke: a late wake-up is made up
// by the pieces after it (the line never carries more than its rate allows
// since its busy time began), and is never counted as the line's time.
// Bytes that were waiting when the pacer came back from the last piece
// continue the schedule; bytes that came to an idle line start it again.
class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LinePacer(double bytesPerSecond) : rate_(bytesPerSecond) {}
  bool Paced() const { return rate_ > 0; }
  // Waits until n bytes that were there at `ready` have crossed the line.
  void Pass(size_t n, Clock::time_point ready) {
    if (rate_ <= 0) return;
    const bool waited = ready - back_ < std::chrono::milliseconds(1);
    free_ = std::max(free_, waited ? std::min(ready, free_) : ready) +
            std::chrono::nanoseconds(static_cast<int64_t>(double(n) * 1e9 / rate_));
    std::this_thread::sleep_until(free_);
    back_ = Clock::now();
  }

 private:
  double rate_;
  Clock::time_point free_{}, back_{};
};

class ProgramRig {
 public:
  // bytesPerSecond: pace of the bridged line in each direction (0: unpaced).
  explicit ProgramRig(double bytesPerSecond = 0) : toPacer_(bytesPerSecond), fromPacer_(bytesPerSecond) {}
  ~ProgramRig() { Stop(); }

  // Prepares the device, starts Lintor and brings the data call up.
  bool StartProgram(std::string* error) {
    const wchar_t* path = L"\\ResidentFlash\\Programs\\Lintor.exe";
    std::string host;
    if (!pl_map_path(path, &host)) return Fail(error, "no device path");
    std::string mk = "mkdir -p '" + host.substr(0, host.rfind('/')) + "' '" + pl_root_dir() + "/config'";
    if (std::system(mk.c_str()) != 0) return Fail(error, "mkdir");
    std::ofstream(host) << "MZ";
    std::ofstream(pl_root_dir() + "/config/programs") << "\\ResidentFlash\\Programs\\Lintor.exe = Lintor\n";
    if (!agent_.Start()) return Fail(error, "no Agent queue");
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return Fail(error, "pty");
    std::ofstream(pl_root_dir() + "/config/serial") << "COM0: " << ptsname(master_) << "\n";
    HKEY key;
    DWORD disp;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvex", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disp) !=
        ERROR_SUCCESS)
      return Fail(error, "registry");
    const wchar_t mw[] = L"MiddleWare.dll";
    RegSetValueEx(key, L"Middleware", 0, REG_SZ, reinterpret_cast<const BYTE*>(mw), sizeof mw);
    RegCloseKey(key);

    SHELLEXECUTEINFO sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOCLOSEPROCESS;
    sei.lpFile = path;
    if (!ShellExecuteEx(&sei)) return Fail(error, "start");
    process_ = sei.hProcess;
    for (int i = 0; i < 500 && !window_; i++) {
      window_ = FindWindow(L"LINTOR", L"Lintor");
      if (!window_ && WaitForSingleObject(process_, 20) == WAIT_OBJECT_0) break;
    }
    if (!window_) return Fail(error, "no Lintor window");
    if (!WaitFor([this] { return MwTestIsClient(window_); })) return Fail(error, "MiddleWare not bound");
    // "$TMS" asks for the data call; the stand-in Agent dials it.
    const char tms[] = "AT$TMS12341\r";
    if (write(master_, tms, sizeof tms - 1) != static_cast<ssize_t>(sizeof tms - 1)) return Fail(error, "write");
    if (!WaitFor([] { return MwTestPayState() == 1; })) {
      // Where the request stopped: Lintor's reading of "$TMS", MiddleWare's
      // queue to the Agent, the stand-in Agent's answer.
      Fail(error, "no pay state");
      for (const char* log : {"Lintor", "middleware"}) {
        std::ifstream in(pl_run_dir() + "/log/" + log + ".log");
        *error += std::string("\n--- ") + log + ".log\n" + std::string(std::istreambuf_iterator<char>(in), {});
      }
      return false;
    }
    Sleep(1000);
    tcflush(master_, TCIFLUSH);
    return true;
  }

  // Builds and starts the guest with the script, bridged to COM0.
  bool StartGuest(const std::string& script, const std::map<std::string, std::vector<unsigned char>>& files,
                  std::string* error) {
    if (!vm.Build(pl_root_dir() + "/payvm", script, files, error)) return false;
    if (!vm.Start([this](const unsigned char* p, size_t n) { ToLintor(p, n); }, error)) return false;
    bridge_ = std::thread([this] { FromLintor(); });
    return true;
  }

  // Closes Lintor as the Agent does; its exit code (99 when it did not end).
  DWORD Close() {
    if (!process_) return 99;
    PostMessage(window_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    if (WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process_, &code);
    return code;
  }

  void Stop() {
    stop_ = true;
    if (bridge_.joinable()) bridge_.join();
    vm.Stop();
    if (process_) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 10000);
      CloseHandle(process_);
      process_ = nullptr;
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
    agent_.Stop();
  }

  // Lintor's host process id (0 before StartProgram).
  DWORD Pid() const { return process_ ? GetProcessId(process_) : 0; }

  payvm::PayVm vm;
  LineFrames fromLintor, toLintor;

 private:
  using Clock = std::chrono::steady_clock;
  static bool Fail(std::string* error, const char* what) {
    *error = what;
    return false;
  }
  // Up to 15 s for a condition of the program's MiddleWare state.
  template <typename Cond>
  static bool WaitFor(Cond cond) {
    for (int i = 0; i < 300; i++) {
      if (cond()) return true;
      Sleep(50);
    }
    return false;
  }
  // Moves bytes no faster than the line would, 32 at a time.
  void ToLintor(const unsigned char* p, size_t n) {
    const Clock::time_point taken = Clock::now();
    for (size_t off = 0; off < n; off += 32) {
      size_t k = std::min<size_t>(32, n - off);
      toPacer_.Pass(k, taken);
      (void)!write(master_, p + off, k);
      toLintor.Piece(p + off, k, taken, Clock::now());
    }
  }
  void FromLintor() {
    unsigned char buf[2048];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      const Clock::time_point taken = Clock::now();
      const size_t step = fromPacer_.Paced() ? 32 : size_t(n);
      for (size_t off = 0; off < size_t(n); off += step) {
        const size_t k = std::min(step, size_t(n) - off);
        fromPacer_.Pass(k, taken);
        vm.Write(buf + off, k);
        fromLintor.Piece(buf + off, k, taken, Clock::now());
      }
    }
  }

  LinePacer toPacer_, fromPacer_;
  MwTestAgent agent_;
  int master_ = -1;
  HANDLE process_ = nullptr;
  HWND window_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread bridge_;
};

}  // namespace lintortest
