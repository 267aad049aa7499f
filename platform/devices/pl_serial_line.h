// One host serial line (a tty or a pty end) behind a "COMn:" handle: raw
// termios settings, reads and writes with CE time-outs, the comm event wait
// and the modem lines. Used by the COM stream driver; Linux calls only here.
// Received bytes pass through the driver's own receive buffer, where the
// event wait looks for the event character (EV_RXFLAG).
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class PlSerialLine {
 public:
  PlSerialLine() = default;
  ~PlSerialLine();
  PlSerialLine(const PlSerialLine&) = delete;
  PlSerialLine& operator=(const PlSerialLine&) = delete;

  // Opens the host path in raw mode (9600 8N1 to start). FALSE + last error.
  BOOL Open(const std::string& path);
  // Wakes every blocked call; later calls fail with ERROR_INVALID_HANDLE.
  void Cancel();
  // Waits for calls in progress to leave, then closes the host line.
  void Close();

  BOOL Read(void* buf, DWORD size, DWORD* got);
  BOOL Write(const void* buf, DWORD size, DWORD* written);
  BOOL GetState(DCB* dcb);
  BOOL SetState(const DCB* dcb);
  BOOL GetTimeouts(COMMTIMEOUTS* t);
  BOOL SetTimeouts(const COMMTIMEOUTS* t);
  BOOL SetMask(DWORD mask);
  BOOL GetMask(DWORD* mask);
  BOOL WaitEvent(DWORD* event);
  BOOL ClearError(DWORD* errors, COMSTAT* stat);
  BOOL Purge(DWORD flags);
  BOOL ModemStatus(DWORD* status);
  BOOL Escape(DWORD func);

 private:
  // Counts a call in progress; false (with the last error set) once closed.
  bool Enter();
  void Leave();
  bool HungUp();
  void Wake();
  // Lets input gather before it is reported (see WaitEvent); returns the
  // receive events of the mask that occurred.
  DWORD GatherInput(DWORD mask);
  // Sleeps until a terminal-clock deadline; false when the wake-up ended it
  // first (close, mask change, purge), which is left for the wait to see.
  bool SleepUntil(uint64_t deadline);
  // Moves what the host line holds into the receive buffer (as much as fits)
  // and wakes a Read that waits for input. Called with mu_ held.
  void FillLocked();
  // Bytes waiting: the receive buffer and the host line's queue.
  int Available();
  // What one wait on the line and the wake-up saw.
  struct Seen {
    bool input = false;   // the host line has bytes
    bool hungUp = false;  // the host line hung up or failed
    bool woken = false;   // the wake-up is signalled (close, mask change, purge)
  };
  // Waits up to hostMs (-1: no limit) for the host line or the wake-up, on
  // the line's wait set: the two stay registered, so a wait costs one call
  // and no registration (the event wait runs once per piece of input the
  // host hands over). Negative on failure.
  int WaitLineOrWake(int hostMs, Seen* seen);

  int fd_ = -1;
  int wakeFd_ = -1;
  int waitSet_ = -1;  // epoll set of fd_ and wakeFd_
  std::mutex mu_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  std::atomic<bool> cancelled_{false};
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  uint64_t maskGen_ = 0;
  bool reportedHangUp_ = false;
  // The receive buffer (under mu_): bytes taken from the host line, not yet read.
  static constexpr DWORD kRxBuffer = 4096;
  BYTE rx_[kRxBuffer];
  DWORD rxLen_ = 0;
  // Reads blocked for input (under mu_), and the event that wakes them when
  // a gather moved the host line's bytes into the receive buffer.
  int waitingReads_ = 0;
  int movedFd_ = -1;
  // Stays signalled once the line is cancelled: ends blocked reads and writes.
  // (The wake-up above belongs to the event wait, which takes it.)
  int cancelFd_ = -1;
};
