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
  // receive events of the mask that occurred. since: when the message began
  // (terminal ms; 0: now).
  DWORD GatherInput(DWORD mask, uint64_t since);
  // On a line that brings long messages back to back at its pace: sleeps
  // from the end of the last one until the end of the next is near, instead
  // of waking at its first piece only to start that sleep. Returns when the
  // message is taken to have begun (0: no such sleep; the wait goes on).
  uint64_t SleepThroughNext(DWORD mask);
  // Moves what the host line holds into the receive buffer (as much as fits).
  // Called with mu_ held.
  void FillLocked();
  // Bytes waiting: the receive buffer and the host line's queue.
  int Available();

  int fd_ = -1;
  int wakeFd_ = -1;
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
  // The last input that the event character ended: its length and how long
  // (terminal milliseconds) its gather took.
  DWORD lastMessage_ = 0;
  uint64_t lastMessageMs_ = 0;
  // When the event character ended the last gather (0: the gather ended
  // otherwise, or the next wait has used it).
  uint64_t lastEndMs_ = 0;
};
