// Thread objects (internal to the core).
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <vector>

#include "pl_core.h"

struct PlThread : PlWaitable {
  PlObjType type() const override { return PlObjType::Thread; }
  bool is_signalled() override { return ended.load(); }

  std::atomic<bool> ended{false};
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<int> cePriority{251};  // THREAD_PRIORITY_NORMAL
  std::atomic<DWORD> quantum{100};
  pid_t tid = 0;
  pthread_t pthread{};
  bool created = false;                 // started by CreateThread
  std::atomic<bool> terminated{false};  // TerminateThread: end at the next platform wait

  // Start handshake and CREATE_SUSPENDED.
  std::mutex startLock;
  std::condition_variable startCv;
  bool started = false;
  int suspendCount = 0;

  std::vector<std::function<void()>> atExit;  // only touched by the thread itself
};

// The calling thread's record (made on first use for threads the platform
// did not start).
PlThread* pl_self();
std::shared_ptr<PlObject> pl_current_thread_object();
// Ends the calling thread if TerminateThread was called on it.
void pl_thread_check_terminated();
