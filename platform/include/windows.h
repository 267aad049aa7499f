// The platform layer's umbrella header: what a program of the terminal
// includes to reach the platform, as it would include the platform's SDK.
#pragma once

#include "pl_controls.h"
#include "pl_debug.h"
#include "pl_error.h"
#include "pl_file.h"
#include "pl_gdi.h"
#include "pl_kernel.h"
#include "pl_module.h"
#include "pl_msgqueue.h"
#include "pl_process.h"
#include "pl_registry.h"
#include "pl_serial.h"
#include "pl_sip.h"
#include "pl_text.h"
#include "pl_types.h"
#include "pl_user.h"
