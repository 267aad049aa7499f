// The power controller "STM1:" as the factory test uses it: its control
// codes and the hexadecimal register texts of its register write.
#pragma once

#include <windows.h>

#define IOCTL_STM_GET_VERSION 0x80001000
#define IOCTL_STM_GET_ACC 0x80001001
#define IOCTL_STM_GET_ADC 0x80001002
#define IOCTL_STM_WATCHDOG 0x80001003
#define IOCTL_STM_LOG 0x80001007
#define IOCTL_STM_REBOOT 0x80001008
#define IOCTL_STM_GPS_SELECT 0x8000100A
#define IOCTL_STM_WRITE_REGISTER 0x8000100B

// A register or value text: an even number (2 to 8) of hexadecimal digits,
// most significant first. FALSE (value untouched) for any other text.
BOOL ParseHexRegister(const char* text, DWORD* value);
