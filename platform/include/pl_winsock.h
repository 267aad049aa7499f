// Sockets with the Winsock names and error numbers, over the host's sockets.
#pragma once

#include "pl_kernel.h"
