// Registers the emulated terminal's drivers in every program at load. This
// file is linked after the serial driver's, so that "COM2:" is the GPS
// receiver and not a host serial line.
#include "drv_drivers.h"
#include "pl_terminal_devices.h"

void pl_terminal_devices_install() {
  pl_register_driver(L"PIO1:", drv::pio_driver());
  pl_register_driver(L"BKL1:", drv::backlight_driver());
  pl_register_driver(L"CAM1:", drv::camera_driver());
  pl_register_driver(L"STM1:", drv::stm_driver());
  pl_register_driver(L"COM2:", drv::gps_driver());
}

namespace {
const bool kInstalled = (pl_terminal_devices_install(), true);
}
