// FCS-16 of the HDLC-like framing (RFC 1662), table driven.
#pragma once

#include <windows.h>

#define PPP_INITFCS 0xFFFF  // initial FCS value
#define PPP_GOODFCS 0xF0B8  // FCS over a good frame including its FCS

// Adds one byte to a running FCS.
WORD ppp_fcs_byte(WORD fcs, BYTE b);
// Adds count bytes to a running FCS.
WORD ppp_fcs16(WORD fcs, const BYTE* data, size_t count);
