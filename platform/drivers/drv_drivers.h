// The emulated terminal's stream drivers, registered in every program by
// drv_install.cpp.
#pragma once

#include "pl_platform.h"

namespace drv {

PlStreamDriver* pio_driver();        // "PIO1:"
PlStreamDriver* backlight_driver();  // "BKL1:"
PlStreamDriver* camera_driver();     // "CAM1:"
PlStreamDriver* stm_driver();        // "STM1:"
PlStreamDriver* gps_driver();        // "COM2:"

}  // namespace drv
