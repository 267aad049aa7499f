// Events, mutexes, semaphores, critical sections and interlocked calls.
// Unnamed objects and named ones (through pl_named) share these rules.
#include "pl_sync.h"

#include <pthread.h>

#include <new>

#include "pl_named.h"
#include "pl_platform.h"

// ---- events -----------------------------------------------------------------
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // An empty name counts as no name, so both null and "" give an unnamed event of this program.
  if (name && *name) return pl_named_event(name, manualReset != FALSE, initialState != FALSE, true);
  auto e = std::make_shared<PlEvent>();
  e->manualReset = manualReset != FALSE;
  e->signalled = initialState != FALSE;
  // Clears the code left by an earlier call, so a caller that checks GetLastError after creating
  // does not act on it.
  SetLastError(ERROR_SUCCESS);
  return pl_handle_alloc(e);
}

HANDLE OpenEvent(DWORD access, BOOL inherit, LPCWSTR name) {
  if (!name || !*name) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  // Passes false last where CreateEvent passes true. The two state flags carry nothing from the
  // caller, since OpenEvent takes none.
  return pl_named_event(name, false, false, false);
}

namespace {

enum class EvOp { Set, Reset, Pulse };

BOOL event_op(HANDLE h, EvOp op) {
  // Holding the shared pointer keeps the object alive through the whole operation, even if another
  // thread closes the handle meanwhile.
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  if (pl_named_event_op(o.get(), (int)op)) return TRUE;
  if (o->type() != PlObjType::Event) return pl_fail(ERROR_INVALID_HANDLE);
  auto* e = static_cast<PlEvent*>(o.get());
  if (op == EvOp::Pulse) {
    // Releases the threads waiting now (one for auto-reset), then resets.
    {
      // The lock ends with this inner scope, before the wake-up and the yield; a thread that needs
      // it to take the event could not run on otherwise.
      std::lock_guard<std::mutex> g(pl_kernel_lock());
      e->signalled = true;
    }
    pl_object_changed();
    sched_yield();
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    e->signalled = false;
    return TRUE;
  }
  {
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    e->signalled = op == EvOp::Set;
  }
  // A reset cannot make a waiter ready, so only a set notifies, and it does so after the lock is
  // released.
  if (op == EvOp::Set) pl_object_changed_for(e);
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE h) { return event_op(h, EvOp::Set); }
BOOL ResetEvent(HANDLE h) { return event_op(h, EvOp::Reset); }
BOOL PulseEvent(HANDLE h) { return event_op(h, EvOp::Pulse); }

BOOL SetEventData(HANDLE h, DWORD data) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  // A named event hands out a pointer to its data word; null sends the call on to the unnamed
  // path, which checks the type.
  if (DWORD* d = pl_named_event_data(o.get())) {
    *d = data;
    return TRUE;
  }
  auto e = pl_handle_get_as<PlEvent>(h, PlObjType::Event);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> g(pl_kernel_lock());
  e->data = data;
  return TRUE;
}

DWORD GetEventData(HANDLE h) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  // A bad handle reads as 0, the same result as an event whose data is 0.
  if (!o) return 0;
  if (DWORD* d = pl_named_event_data(o.get())) return *d;
  auto e = pl_handle_get_as<PlEvent>(h, PlObjType::Event);
  if (!e) return 0;
  std::lock_guard<std::mutex> g(pl_kernel_lock());
  return e->data;
}

// ---- mutexes ----------------------------------------------------------------
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name) {
  if (name && *name) return pl_named_mutex(name, initialOwner != FALSE);
  auto m = std::make_shared<PlMutex>();
  if (initialOwner) {
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    // The new mutex has no owner, so acquire records the calling thread with count 1 and a single
    // ReleaseMutex frees it.
    m->acquire();
  }
  SetLastError(ERROR_SUCCESS);
  return pl_handle_alloc(m);
}

BOOL ReleaseMutex(HANDLE h) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  // Three outcomes: negative means the object is not a named mutex, 0 that the release was
  // refused, positive that it was done.
  int named = pl_named_mutex_release(o.get());
  if (named >= 0) {
    if (!named) SetLastError(ERROR_NOT_OWNER);
    return named;
  }
  if (o->type() != PlObjType::Mutex) return pl_fail(ERROR_INVALID_HANDLE);
  auto* m = static_cast<PlMutex*>(o.get());
  {
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    // A mutex nobody holds fails here too, because its null owner never equals the caller's
    // record.
    if (m->owner.get() != pl_self()) return pl_fail(ERROR_NOT_OWNER);
    // A thread that took the mutex three times brings the count from 3 to 2 to 1 to 0, and only
    // the last release drops the owner.
    if (--m->count == 0) m->owner.reset();
  }
  pl_object_changed();
  return TRUE;
}

// ---- semaphores ---------------------------------------------------------------
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initial, LONG maximum, LPCWSTR name) {
  // Checked before the name, so named and unnamed semaphores obey the same limits: 0 of 1 is
  // accepted, 2 of 1 is not.
  if (maximum <= 0 || initial < 0 || initial > maximum) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  if (name && *name) return pl_named_semaphore(name, initial, maximum);
  auto s = std::make_shared<PlSemaphore>();
  s->count = initial;
  s->maximum = maximum;
  SetLastError(ERROR_SUCCESS);
  return pl_handle_alloc(s);
}

BOOL ReleaseSemaphore(HANDLE h, LONG release, LPLONG previous) {
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  int named = pl_named_semaphore_release(o.get(), release, previous);
  if (named >= 0) return named;
  if (o->type() != PlObjType::Semaphore) return pl_fail(ERROR_INVALID_HANDLE);
  auto* s = static_cast<PlSemaphore*>(o.get());
  {
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    // Subtracting from maximum avoids the overflow that count + release could have. With maximum 5
    // and count 3, releasing 2 passes (3 > 3 is false) and releasing 3 fails (3 > 2), leaving the
    // count and *previous untouched.
    if (release <= 0 || s->count > s->maximum - release) return pl_fail(ERROR_INVALID_PARAMETER);  // too many posts
    if (previous) *previous = s->count;
    s->count += release;
  }
  pl_object_changed();
  return TRUE;
}

// ---- critical sections ----------------------------------------------------------
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque));

// Valid only between InitializeCriticalSection and DeleteCriticalSection, while the opaque bytes
// hold a live pthread mutex.
static pthread_mutex_t* cs_mutex(LPCRITICAL_SECTION cs) { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs) return;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Lets the owning thread enter again instead of blocking on itself; each enter then needs its
  // own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  // Placement new builds the mutex inside the caller's structure, so there is no heap memory for
  // DeleteCriticalSection to free.
  pthread_mutex_init(new (cs->opaque) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_destroy(cs_mutex(cs));
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_lock(cs_mutex(cs));
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_unlock(cs_mutex(cs));
}

// Null gives FALSE, as does a section held by another thread; the owner itself succeeds and goes
// one level deeper.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs && pthread_mutex_trylock(cs_mutex(cs)) == 0; }

// ---- interlocked ----------------------------------------------------------------
LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
// Returns the value after the change, so the caller that takes a count from 1 to 0 sees 0.
LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
// Returns the value that was replaced, unlike the increment and decrement.
LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  // On a mismatch the builtin stores the current value in comparand; on a match they are equal
  // already, so comparand ends as the old value either way. With *p at 5, comparand 5 and exchange
  // 9 store 9 and return 5; comparand 4 stores nothing and also returns 5.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  // The false asks for the strong form, which does not fail spuriously, so a result equal to the
  // comparand passed in means the swap took place.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
