// Windows, messages, timers, input and programs (the window server client).
#pragma once

#include "pl_kernel.h"
