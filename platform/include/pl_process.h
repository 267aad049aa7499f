// Programs: process start, process handles, the shell's execute call, toolhelp.
#pragma once

#include "pl_kernel.h"
