// Graphics: device contexts, bitmaps, brushes, pens, fonts, text and blits.
#pragma once

#include "pl_types.h"
