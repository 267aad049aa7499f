/*
 * Keeps a deadline as unsigned 32-bit ticks plus a wrap flag; the plain calls pass GetTickCount()
 * to the _at forms.
 */
#include "net_timer.h"

void timer_start_at(NetTimer* t, DWORD now, DWORD ms) {
  t->start = now;
  t->deadline = now + ms;
  t->wrap = t->deadline < now ? 1 : 0;
}

// Expiry starts one tick past the deadline: start 0xFFFFFFF0 plus 0x20 gives deadline 0x10 with
// wrap set, so 0x10 is not expired and 0x11 is.
BOOL timer_expired_at(const NetTimer* t, DWORD now) {
  if (!t->wrap) return t->deadline < now || now < t->start;
  return now < t->start && t->deadline < now;
}

void timer_force_expire_at(NetTimer* t, DWORD now) {
  if (timer_expired_at(t, now)) return;
  t->wrap = 0;
  if (now == 0) {
    // now < start holds at 0, deadline < now from 1 on.
    t->start = 1;
    t->deadline = 0;
  } else {
    t->start = now;
    t->deadline = now - 1;
  }
}

void timer_start(NetTimer* t, DWORD ms) { timer_start_at(t, GetTickCount(), ms); }
BOOL timer_expired(const NetTimer* t) { return timer_expired_at(t, GetTickCount()); }
void timer_force_expire(NetTimer* t) { timer_force_expire_at(t, GetTickCount()); }
