/*
 * Opens the modem's port, checks its status and power-cycles the modem through the GPIO device.
 */
#include "modem_port_host.h"

bool ModemPortHost::PortOpen() {
  return port_.Open(receiver_, kModemPort, CBR_115200, 'N', 8, 1, EV_CTS | EV_RXCHAR) != 0;
}

bool ModemPortHost::PortStatusOk() {
  DWORD status = 0;
  return port_.GetModemStatus(&status) != 0;
}

// TRUE says only that the device could be opened; the control call's result is not passed on.
BOOL PioModemReset() {
  HANDLE h = CreateFile(L"PIO1:", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return FALSE;
  DWORD returned = 0;
  DeviceIoControl(h, IOCTL_PIO_MODEM_RESET, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return TRUE;
}
