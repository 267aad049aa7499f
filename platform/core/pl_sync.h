// Events, mutexes and semaphores of one program (internal to the core).
// Named ones shared with other programs are in pl_named.cpp.
#pragma once

#include "pl_thread.h"

// Holds the state of events, mutexes and semaphores and the two steps for taking them:
// is_signalled tests, acquire takes. acquire does not test again, so both belong under one hold of
// pl_kernel_lock; otherwise a semaphore's count could drop below zero.
struct PlEvent : PlWaitable {
  PlObjType type() const override { return PlObjType::Event; }
  bool is_signalled() override { return signalled; }
  bool acquire() override {
    if (!manualReset) signalled = false;
    return false;
  }
  bool manualReset = false;
  bool signalled = false;
  DWORD data = 0;
};

struct PlMutex : PlWaitable {
  PlObjType type() const override { return PlObjType::Mutex; }
  bool is_signalled() override { return !owner || owner.get() == pl_self() || owner->ended; }
  bool acquire() override {
    // True when the mutex passes from another thread's record, which is_signalled allows once that
    // thread has ended. Free and recursive takes give false.
    bool abandoned = owner && owner.get() != pl_self();
    if (owner.get() == pl_self()) {
      count++;
    } else {
      owner = std::static_pointer_cast<PlThread>(pl_current_thread_object());
      count = 1;
    }
    return abandoned;
  }
  std::shared_ptr<PlThread> owner;
  int count = 0;
};

struct PlSemaphore : PlWaitable {
  PlObjType type() const override { return PlObjType::Semaphore; }
  bool is_signalled() override { return count > 0; }
  bool acquire() override {
    count--;
    return false;
  }
  LONG count = 0;
  LONG maximum = 1;
};
