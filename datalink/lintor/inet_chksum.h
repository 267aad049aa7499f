// Internet checksums (RFC 1071): 16-bit big-endian words added with
// end-around carry.
#pragma once

#include <windows.h>

// Adds count bytes to a running sum; an odd last byte is the high half of
// its word. The buffer may start on any address.
DWORD inet_checksum(DWORD sum, const BYTE* data, size_t count);
// Folds a sum to 16 bits and complements it (the value sent on the wire;
// 0 when a received header including its checksum is correct).
WORD inet_fold(DWORD sum);
// Sum of the TCP/UDP pseudo-header.
DWORD inet_pseudo_sum(const BYTE src[4], const BYTE dst[4], BYTE protocol, WORD length);
