// The modem engine's host on the platform: the Agent's SerialPort on "COM7:",
// the Agent's command event, the platform clock and local time, and the GPIO
// device for the power cycle.
#pragma once

#include <functional>

#include "gpio_device.h"
#include "modem_host.h"
#include "serial_port.h"

class ModemPortHost : public ModemHost {
 public:
  static constexpr int kModemPort = 7;

  // receiver gets the modem's bytes on the reader thread (the Agent sends
  // them on to its window thread); commandEvent is the Agent's auto-reset
  // command event.
  ModemPortHost(SerialReceiver* receiver, HANDLE commandEvent) : receiver_(receiver), commandEvent_(commandEvent) {}

  // The data call's state, supplied by the Agent core.
  std::function<bool()> dataCallBusy;
  std::function<void()> hangUpDataForDial;

  bool PortIsOpen() override { return port_.IsOpen() != 0; }
  bool PortOpen() override;
  void PortClose() override { port_.Close(); }
  int PortWrite(const char* data, int count) override { return port_.Write(data, static_cast<DWORD>(count)); }
  bool PortStatusOk() override;
  bool PortDevicePresent() override { return IsDevicePresent(L"COM7:") != 0; }
  void SetCommandEvent() override { SetEvent(commandEvent_); }
  DWORD TickCount() override { return GetTickCount(); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
  bool SetLocalTime(const SYSTEMTIME& st) override { return ::SetLocalTime(&st) != 0; }
  bool PowerCycleModem() override { return PioModemReset() != 0; }
  bool DataCallBusy() override { return dataCallBusy && dataCallBusy(); }
  void HangUpDataForDial() override {
    if (hangUpDataForDial) hangUpDataForDial();
  }

 private:
  SerialReceiver* receiver_;
  HANDLE commandEvent_;
  SerialPort port_{SerialVariant::Agent};
};
