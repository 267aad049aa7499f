// CE point-to-point message queues, named and shared across programs.
#pragma once

#include "pl_kernel.h"
