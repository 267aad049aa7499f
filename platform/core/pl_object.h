// Kernel objects of the platform layer: the handle table and the wait
// machinery, for the platform's own areas (window layer, devices, processes).
// System code never includes this header.
//
// The model:
// - Every kernel object derives from PlObject and lives in a shared_ptr.
//   pl_handle_alloc gives it a HANDLE; each CloseHandle drops one handle and
//   the last one calls on_last_close(). Objects may outlive their handles
//   (a running thread holds its own object).
// - Objects that can be waited on derive from PlWaitable. A wait checks
//   is_signalled() on its objects and, when the wait is satisfied, calls
//   acquire() on the object(s) that satisfied it (auto-reset events reset,
//   mutexes take ownership, semaphores count down). Both are called with the
//   kernel lock held, never concurrently; they may take the object's own lock
//   but must not call back into the handle table or the waits.
// - Whoever changes an object's state (SetEvent, a posted message, a process
//   exit) calls pl_object_changed() afterwards, or pl_object_changed_for(obj)
//   when only that one object changed (only its waiters then re-check). Both
//   take one leaf lock only and may be called from any thread while holding
//   any lock. Every waiter concerned (and, for shared objects, the device's)
//   then re-checks.
// - Objects whose state can change without anyone calling pl_object_changed
//   (a process that exits, an owner that dies in another program) return a
//   poll interval: waiters then re-check at least that often.
// - Waits run on the platform clock (scale, manual mode); pl_thread_at_exit
//   lets an area clean up per-thread state (a thread's message queue).
//
// A waitable object of another area, in short:
//
//   struct MsgQueue : PlWaitable {
//     PlObjType type() const override { return PlObjType::ThreadQueue; }
//     bool is_signalled() override { std::lock_guard g(lock); return !msgs.empty(); }
//     std::mutex lock;
//     std::deque<MSG> msgs;
//   };
//   HANDLE h = pl_handle_alloc(std::make_shared<MsgQueue>());
//   // post: { lock; push; } pl_object_changed();
//   // MsgWaitForMultipleObjects: pl_handles_to_waitables(...), append the
//   // queue, pl_wait_objects(list, waitAll, ms); index == count: the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pl_kernel.h"
#include "pl_platform.h"

enum class PlObjType {
  Event,
  Mutex,
  Semaphore,
  SharedEvent,  // named: shared by the device's programs
  SharedMutex,
  SharedSemaphore,
  Thread,
  Process,
  MsgQueue,
  File,
  Find,
  Device,
  Mapping,
  ThreadQueue,  // a thread's window-message queue (MsgWaitForMultipleObjects)
  DeviceRegistration,
  RegistryKey,
  Module,
  // Anything else: never looked up with pl_handle_get_as (the type does not
  // tell one kind of object from another); use dynamic_pointer_cast.
  Other,
};

class PlObject {
 public:
  virtual ~PlObject() = default;
  virtual PlObjType type() const = 0;
  // Called once when the last handle to this object is closed.
  virtual void on_last_close() {}
  // The object is waitable (derives from PlWaitable).
  virtual bool waitable() const { return false; }

  // Number of open handles (kept by the handle table).
  int handle_count = 0;
};

class PlWaitable : public PlObject {
 public:
  bool waitable() const override { return true; }
  // True when a wait on this object would be satisfied now. Kernel lock held.
  virtual bool is_signalled() = 0;
  // Takes the object for the waiting thread once the wait is satisfied.
  // Returns true when a mutex was abandoned by its dead owner (the wait
  // then reports WAIT_ABANDONED_0 + i). Kernel lock held.
  virtual bool acquire() { return false; }
  // The object lives in memory shared by the device's programs: a wait that
  // includes it sleeps on the device-wide wake-up word, so that a change in
  // another program (announced there with pl_shared_object_changed) wakes it.
  // Such an object keeps its own cross-program lock inside is_signalled and
  // acquire; a wait for all of several shared objects of other areas is then
  // not atomic across programs.
  virtual bool shared() const { return false; }
  // Host milliseconds between re-checks when the state can change unseen;
  // INFINITE when every change is announced with pl_object_changed.
  virtual DWORD poll_interval_ms() const { return INFINITE; }
};

// ---- handle table ----------------------------------------------------------
// Gives obj a new handle (never NULL or INVALID_HANDLE_VALUE; never reused).
HANDLE pl_handle_alloc(std::shared_ptr<PlObject> obj);
// The object behind h, or nullptr with ERROR_INVALID_HANDLE. The pseudo
// handle of GetCurrentThread resolves to the calling thread's object.
std::shared_ptr<PlObject> pl_handle_get(HANDLE h);
// The object behind h when it has type t, else nullptr with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> pl_handle_get_as(HANDLE h, PlObjType t) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return nullptr;
  if (o->type() != t) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  return std::static_pointer_cast<T>(o);
}
// Drops a handle (what CloseHandle does). FALSE + ERROR_INVALID_HANDLE when
// h is not open.
BOOL pl_handle_close(HANDLE h);

// ---- waits -----------------------------------------------------------------
// Announces that some object's state changed: wakes every waiter of this
// process, and of every program of the device when shared objects are in use.
void pl_object_changed();
// Announces that one local object's state changed: wakes only the threads of
// this process whose wait includes it (a wait that also includes shared
// objects sleeps on the device word, which is then bumped).
void pl_object_changed_for(const PlWaitable* obj);
// Same, for a change to an object shared across programs (always wakes the
// device's waiters).
void pl_shared_object_changed();
// The device-wide wake-up word (a futex word in <root>/run/kernel.shm, mapped
// on first use; nullptr when the device root cannot be written). Bumped by
// every pl_shared_object_changed of the device's programs, and by a
// program's pl_object_changed while one of its threads waits on it.
std::atomic<uint32_t>* pl_device_wake_word();
// Waits on objects the way WaitForMultipleObjects does (the window layer
// adds its message queue to a handle list with this). Returns
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT or WAIT_FAILED.
// ms runs on the platform clock. An empty list just waits out the time.
DWORD pl_wait_objects(const std::vector<std::shared_ptr<PlWaitable>>& objs, bool waitAll, DWORD ms);
// Resolves handles to waitables (FALSE + ERROR_INVALID_HANDLE if one is not).
bool pl_handles_to_waitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<PlWaitable>>* out);

// ---- threads ---------------------------------------------------------------
// Runs fn when the calling thread ends (threads of CreateThread and any other
// thread that used the platform), before its thread object is signalled.
void pl_thread_at_exit(std::function<void()> fn);

// ---- programs ----------------------------------------------------------------
// The start time of host process pid (field 22 of its /proc stat), never 0
// for a live process; 0 when it is gone or a zombie. A pid and its start time
// name one program for as long as it lives.
uint64_t pl_process_start(int pid);
