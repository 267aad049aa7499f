// The GPIO device "PIO1:": request codes of its DeviceIoControl.
#pragma once

#include <windows.h>

#define IOCTL_PIO_POWER_DOWN_1 0x80001001u
#define IOCTL_GPIO_WAIT_ON_MASK 0x80001002u
#define IOCTL_PIO_MODEM_RESET 0x80001003u
#define IOCTL_PIO_POWER_DOWN_2 0x80001004u
#define IOCTL_GPIO_SET_MASK 0x80001005u
#define IOCTL_PIO_BOOT_VERSION 0x80001009u

// Power-cycles the modem: opens "PIO1:" with no access rights (shared read
// and write) and issues IOCTL_PIO_MODEM_RESET. FALSE when the device cannot
// be opened.
BOOL PioModemReset();
