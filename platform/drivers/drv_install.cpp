// Registers every device driver of the platform in every program at load:
// the host serial lines first, then the emulated terminal's devices, so that
// "COM2:" is the GPS receiver and not a host serial line. This is the one
// place drivers are installed; the order is written here, not left to the
// order of linking.
#include "drv_drivers.h"
#include "pl_serial_host.h"
#include "pl_terminal_devices.h"

void pl_terminal_devices_install() {
  pl_register_driver(L"PIO1:", drv::pio_driver());
  pl_register_driver(L"BKL1:", drv::backlight_driver());
  pl_register_driver(L"CAM1:", drv::camera_driver());
  pl_register_driver(L"STM1:", drv::stm_driver());
  pl_register_driver(L"COM2:", drv::gps_driver());
}

namespace {
const bool kInstalled = (pl_comm_install(), pl_terminal_devices_install(), true);
}
