// The power-down after the ignition has been off for 50 s: the Agent stops
// its services, hangs up the data call, asks the navigation program to
// close, closes the task windows, ends the other programs, dismounts the
// storage, waits at most 14 s from its start for the hang-up, and cuts the
// power.
#pragma once

#include <windows.h>

#include <vector>

// The steps, each carried out by the Agent program (or a fake in tests).
class PowerDownHost {
 public:
  virtual ~PowerDownHost() = default;
  virtual bool AccOff() = 0;
  virtual DWORD Now() = 0;
  virtual void Sleep(DWORD ms) = 0;
  virtual void DeInitAgent() = 0;
  virtual void HangUpData() = 0;
  virtual void StartCloseNavigation() = 0;
  virtual void CloseTaskWindows() = 0;
  virtual void TerminateProcesses() = 0;
  virtual void DismountStorage() = 0;
  virtual bool DataCallBusy() = 0;
  virtual void PowerOff() = 0;
  // Never returns in the program: the power goes. Fakes return.
  virtual void WaitForPowerLoss() = 0;
};

inline constexpr DWORD kPowerDownHangUpLimitMs = 14000;

// Returns false at once when the ignition is back on; otherwise runs the
// sequence to the end (and, in the program, never returns).
bool PowerDown(PowerDownHost& host);

// ---- the steps on the platform -------------------------------------------------

// Programs the power-down leaves running (upper-cased executable names).
extern const wchar_t* const kKeptProcesses[4];
bool IsKeptProcess(const wchar_t* exeName);

// Visible, titled top-level windows other than the shell's desktop, at most
// 16, in enumeration order.
std::vector<HWND> GatherTaskWindows();
// Sends WM_CLOSE (non-waiting) to each gathered window.
void CloseTaskWindows();
// Ends every process of the terminal but the kept ones, with exit code -1.
void TerminateProcesses();
// Dismounts partition "Part00" of the store "DSK2:" and the store itself.
void DismountStorage();
// "PIO1:" power-down requests 1 and 2, then "STM1:" power-off.
void PowerOffDevices();

#define IOCTL_STM_POWER_OFF 0x80001005u
