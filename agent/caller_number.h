// Caller identification from a "#CNIP:" line.
#pragma once

#include <cstdint>

#include "modem_notifier.h"

// Eight 4-bit digits taken from the end of the line backwards: the last
// character in bits 28-31, the one before in bits 24-27 and so on; from the
// first non-digit on every nibble is 0xE.
uint32_t CallerNumberValue(const char* line);
// The record sent with the value: the bytes of the line after "#CNIP:", at
// most 24, the rest zero.
CallerNumberRecord CallerNumberRecordOf(const char* line);
