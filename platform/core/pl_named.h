// Named events, mutexes and semaphores (internal to the core). Each call
// that takes an object returns -1 (or false/nullptr) when the object is not
// one of the named shared objects, so the caller handles it as a local one.
#pragma once

#include "pl_core.h"

HANDLE pl_named_event(LPCWSTR name, bool manualReset, bool initialState, bool create);
HANDLE pl_named_mutex(LPCWSTR name, bool initialOwner);
HANDLE pl_named_semaphore(LPCWSTR name, LONG initial, LONG maximum);
// op: 0 set, 1 reset, 2 pulse. True when handled.
bool pl_named_event_op(PlObject* o, int op);
DWORD* pl_named_event_data(PlObject* o);
int pl_named_mutex_release(PlObject* o);
int pl_named_semaphore_release(PlObject* o, LONG release, LPLONG previous);
