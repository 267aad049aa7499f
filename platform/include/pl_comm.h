// Serial ports: comm state, time-outs, event masks and waits on COMn: devices.
#pragma once

#include "pl_kernel.h"
