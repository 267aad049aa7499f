// The "COMn:" stream driver over host serial lines, for the emulated terminal
// (sim/) and tests. System code never includes this header.
//
// Which host line a port uses: a mapping made in this process with
// pl_comm_map_port, else the device configuration file <root>/config/serial:
//     # port  host path
//     COM7:   /dev/pts/5
//     COM0:   run/paydev.tty            (from the root; a link is followed)
// The mapping is looked up at each open, so a simulator that re-creates its
// pty behind a link is found again by the next open.
#pragma once

#include <string>

#include "pl_platform.h"
#include "pl_serial.h"

// Maps port ("COM7:") to a host path for this process; "" removes the mapping
// (the configuration file applies again).
void pl_comm_map_port(const wchar_t* port, const std::string& hostPath);
// The host path of port, "" when it is not mapped.
std::string pl_comm_port_path(const wchar_t* port);
// Registers the driver for COM0: to COM9:. Done once at load (by the
// platform's one driver installer, drv_install.cpp); call again
// after pl_unregister_driver or to replace a fake.
void pl_comm_install();

// A stream driver that also serves the comm calls on its open contexts.
// Drivers of simulated ports (tests) may derive from it.
struct PlCommDriver : PlStreamDriver {
  virtual BOOL GetState(void* ctx, DCB* dcb) = 0;
  virtual BOOL SetState(void* ctx, const DCB* dcb) = 0;
  virtual BOOL GetTimeouts(void* ctx, COMMTIMEOUTS* t) = 0;
  virtual BOOL SetTimeouts(void* ctx, const COMMTIMEOUTS* t) = 0;
  virtual BOOL SetMask(void* ctx, DWORD mask) = 0;
  virtual BOOL GetMask(void* ctx, DWORD* mask) = 0;
  virtual BOOL WaitEvent(void* ctx, DWORD* event) = 0;
  virtual BOOL ClearError(void* ctx, DWORD* errors, COMSTAT* stat) = 0;
  virtual BOOL Purge(void* ctx, DWORD flags) = 0;
  virtual BOOL ModemStatus(void* ctx, DWORD* status) = 0;
  virtual BOOL Escape(void* ctx, DWORD func) = 0;
  virtual BOOL Setup(void* ctx, DWORD inQueue, DWORD outQueue) { return TRUE; }
};
