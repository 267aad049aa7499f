// Dial-up networking: phone-book entries, dial, hang-up, connection state.
#pragma once

#include "pl_kernel.h"
