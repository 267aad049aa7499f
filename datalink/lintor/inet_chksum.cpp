/*
 * Computes the ones' complement sums behind IP and TCP checksums: inet_checksum chains 32-bit
 * partial sums, and inet_fold makes the final value.
 */
#include "inet_chksum.h"

DWORD inet_checksum(DWORD sum, const BYTE* data, size_t count) {
  uint64_t acc = sum;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    for (size_t k = 0; k < 16; k += 2) acc += static_cast<DWORD>(data[i + k] << 8 | data[i + k + 1]);
  }
  for (; i + 1 < count; i += 2) acc += static_cast<DWORD>(data[i] << 8 | data[i + 1]);
  // The missing low byte counts as zero, so only the last of several chained pieces may have an
  // odd length.
  if (i < count) acc += static_cast<DWORD>(data[i]) << 8;
  while (acc >> 32) acc = (acc & 0xFFFFFFFFu) + (acc >> 32);
  return static_cast<DWORD>(acc);
}

WORD inet_fold(DWORD sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

DWORD inet_pseudo_sum(const BYTE src[4], const BYTE dst[4], BYTE protocol, WORD length) {
  DWORD sum = inet_checksum(0, src, 4);
  sum = inet_checksum(sum, dst, 4);
  return sum + protocol + length;
}
