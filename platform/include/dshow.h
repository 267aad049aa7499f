// The media framework under the name programs include it by: see pl_dshow.h.
#pragma once

#include "pl_dshow.h"
