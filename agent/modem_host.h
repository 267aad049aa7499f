// What the modem engine needs from the program around it: the modem port,
// the window thread's command event, the clock, the GPIO device and the data
// call. The Agent gives the platform-backed form (ModemPortHost); tests give
// fakes.
#pragma once

#include <windows.h>

class ModemHost {
 public:
  virtual ~ModemHost() = default;

  // ---- modem port ("COM7:", 115200 baud, 8N1) --------------------------------
  virtual bool PortIsOpen() = 0;
  // Opens the port and starts its reader; received bytes reach the engine's
  // OnModemData on the window thread.
  virtual bool PortOpen() = 0;
  virtual void PortClose() = 0;
  // One blocking write; the byte count written, or -1.
  virtual int PortWrite(const char* data, int count) = 0;
  // True while the port is open and its modem status can be read.
  virtual bool PortStatusOk() = 0;
  // True when "COM7:" is in the device list.
  virtual bool PortDevicePresent() = 0;

  // ---- window thread -----------------------------------------------------
  // Sets the auto-reset command event: the window thread later calls
  // OnAtCommand once (several sets before it runs give one call).
  virtual void SetCommandEvent() = 0;
  virtual DWORD TickCount() = 0;
  virtual void Sleep(DWORD ms) = 0;
  virtual bool SetLocalTime(const SYSTEMTIME& st) = 0;

  // ---- devices -----------------------------------------------------------
  // Power-cycles the modem through the GPIO device; false if it cannot be opened.
  virtual bool PowerCycleModem() = 0;

  // ---- data call (owned by the Agent core) -------------------------------
  // A data dial or hang-up is in progress: no AT command goes out.
  virtual bool DataCallBusy() { return false; }
  // Before a voice dial: hangs up the data call if one holds the line.
  virtual void HangUpDataForDial() {}
};
