// Millisecond deadlines on the 32-bit tick counter, safe across its wrap.
#pragma once

#include <windows.h>

struct NetTimer {
  DWORD start;
  DWORD deadline;
  BYTE wrap;  // the deadline wrapped past 2^32
};

void timer_start(NetTimer* t, DWORD ms);
BOOL timer_expired(const NetTimer* t);
// Makes the next timer_expired report expiry.
void timer_force_expire(NetTimer* t);
// The same on a given tick (tests).
void timer_start_at(NetTimer* t, DWORD now, DWORD ms);
BOOL timer_expired_at(const NetTimer* t, DWORD now);
void timer_force_expire_at(NetTimer* t, DWORD now);
