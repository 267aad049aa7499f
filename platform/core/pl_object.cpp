// Handle table and waits.
#include "pl_object.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <unordered_map>

#include "pl_core.h"
#include "pl_platform.h"
#include "pl_thread.h"

namespace {

// Guards table(), g_next_handle and every handle_count changed here. It is released before
// on_last_close() runs.
std::mutex g_table_lock;
// Allocated once and never freed, so handles still resolve while static objects are destroyed at
// exit.
std::unordered_map<uintptr_t, std::shared_ptr<PlObject>>& table() {
  static auto* t = new std::unordered_map<uintptr_t, std::shared_ptr<PlObject>>;
  return *t;
}
uintptr_t g_next_handle = 0x1000;
std::atomic<uint32_t> g_local_seq{0};

const HANDLE kCurrentThread = (HANDLE)(LONG_PTR)-2;

}  // namespace

std::shared_ptr<PlObject> pl_current_thread_object();  // pl_thread.cpp

std::mutex& pl_kernel_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::atomic<uint32_t>* pl_local_seq() { return &g_local_seq; }

// Sleeps only while *word still equals seen, so a bump made after seen was read makes the call
// return at once. The result is ignored: a wake, a signal and a timeout all look alike, and the
// caller must check its condition again.
void pl_futex_wait(std::atomic<uint32_t>* word, uint32_t seen, DWORD hostMs, bool shared) {
  struct timespec ts;
  struct timespec* tsp = nullptr;
  if (hostMs != INFINITE) {
    ts.tv_sec = hostMs / 1000;
    // The futex timeout is relative: 2500 ms becomes 2 s and 500000000 ns.
    ts.tv_nsec = (long)(hostMs % 1000) * 1000000L;
    tsp = &ts;
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, seen, tsp, nullptr,
          0);
}

void pl_futex_wake(std::atomic<uint32_t>* word, bool shared) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

namespace {
void bump_device(std::atomic<uint32_t>* dev) {
  // The count must change before the wake. A thread that has read the old value but is not yet
  // asleep then fails the kernel's comparison instead of missing the wake.
  dev->fetch_add(1);
  pl_futex_wake(dev, true);
}

// A thread in pl_wait_objects: what it waits on and the word it sleeps on
// (its own, or the device's when its wait includes shared objects). A change
// wakes only the sleepers it concerns, instead of every thread that waits.
struct Sleeper {
  // Borrowed from the waiting call and read by other threads under sleepers_lock(), so the list
  // must stay unchanged while the sleeper is linked.
  const std::vector<std::shared_ptr<PlWaitable>>* objs = nullptr;
  std::atomic<uint32_t> word{0};
  bool onDevice = false;
  Sleeper* prev = nullptr;
  Sleeper* next = nullptr;
};

// The sleepers of this process. A leaf lock: nothing else is taken under it.
std::mutex& sleepers_lock() {
  static auto* m = new std::mutex;
  return *m;
}
Sleeper* g_sleepers = nullptr;

bool waits_on(const Sleeper* s, const PlWaitable* obj) {
  for (const auto& o : *s->objs)
    if (o.get() == obj) return true;
  return false;
}

// Wakes the sleepers that `concerned` picks; the device word once when one
// of them sleeps on it.
template <typename Pick>
void wake_sleepers(Pick concerned) {
  // Device sleepers share one word, so they are only noted here and bumped once after the lock is
  // released; three of them still cost one bump.
  bool device = false;
  {
    std::lock_guard<std::mutex> g(sleepers_lock());
    for (Sleeper* s = g_sleepers; s; s = s->next) {
      if (!concerned(s)) continue;
      if (s->onDevice) {
        device = true;
      } else {
        s->word.fetch_add(1);
        pl_futex_wake(&s->word, false);
      }
    }
  }
  if (device)
    if (std::atomic<uint32_t>* dev = pl_device_seq()) bump_device(dev);
}
}  // namespace

void pl_object_changed() {
  g_local_seq.fetch_add(1);
  wake_sleepers([](const Sleeper*) { return true; });
}

void pl_object_changed_for(const PlWaitable* obj) {
  g_local_seq.fetch_add(1);
  wake_sleepers([obj](const Sleeper* s) { return waits_on(s, obj); });
}

// The first bump already reaches the sleepers on the device word, so the pass over the list picks
// only those sleeping on their own word.
void pl_shared_object_changed() {
  if (std::atomic<uint32_t>* dev = pl_device_wake_word()) bump_device(dev);
  g_local_seq.fetch_add(1);
  wake_sleepers([](const Sleeper* s) { return !s->onDevice; });
}

HANDLE pl_handle_alloc(std::shared_ptr<PlObject> obj) {
  if (!obj) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  std::lock_guard<std::mutex> g(g_table_lock);
  uintptr_t h = g_next_handle;
  g_next_handle += 4;
  obj->handle_count++;
  table()[h] = std::move(obj);
  return (HANDLE)h;
}

std::shared_ptr<PlObject> pl_handle_get(HANDLE h) {
  if (h == kCurrentThread) return pl_current_thread_object();
  std::lock_guard<std::mutex> g(g_table_lock);
  auto it = table().find((uintptr_t)h);
  if (it == table().end()) return pl_fail(ERROR_INVALID_HANDLE, nullptr);
  return it->second;
}

BOOL pl_handle_close(HANDLE h) {
  // Declared outside the locked block so that the reference taken from the table is dropped, and
  // the object perhaps destroyed, only after the table lock is released.
  std::shared_ptr<PlObject> obj;
  bool last = false;
  {
    std::lock_guard<std::mutex> g(g_table_lock);
    auto it = table().find((uintptr_t)h);
    if (it == table().end()) return pl_fail(ERROR_INVALID_HANDLE);
    obj = std::move(it->second);
    table().erase(it);
    // With two handles open the first close leaves 1 and only the second reaches 0.
    last = --obj->handle_count == 0;
  }
  if (last) obj->on_last_close();
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  if (h == kCurrentThread || h == (HANDLE)(LONG_PTR)-1) return TRUE;  // pseudo handles
  return pl_handle_close(h);
}

BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst, DWORD access, BOOL inherit,
                     DWORD options) {
  if (!dst) return pl_fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<PlObject> o = pl_handle_get(src);
  if (!o) return FALSE;
  *dst = pl_handle_alloc(o);
  return TRUE;
}

// Keeps the order and any duplicates, so index i in out is handle i and the wait result maps
// straight back to the caller's array. On failure out holds the entries resolved so far.
bool pl_handles_to_waitables(DWORD count, const HANDLE* handles, std::vector<std::shared_ptr<PlWaitable>>* out) {
  out->clear();
  for (DWORD i = 0; i < count; i++) {
    std::shared_ptr<PlObject> o = pl_handle_get(handles[i]);
    if (!o) return false;
    if (!o->waitable()) return pl_fail(ERROR_INVALID_HANDLE, false);
    out->push_back(std::static_pointer_cast<PlWaitable>(o));
  }
  return true;
}

// Shared-object lock for waits that include objects of other programs
// (defined with the named objects; a no-op when none are in use).
void pl_shared_wait_lock(bool lock);

DWORD pl_wait_objects(const std::vector<std::shared_ptr<PlWaitable>>& objs, bool waitAll, DWORD ms) {
  bool anyShared = false;
  DWORD poll = INFINITE;
  for (const auto& o : objs) {
    anyShared = anyShared || o->shared();
    DWORD p = o->poll_interval_ms();
    // INFINITE is the largest DWORD, so a plain minimum works: intervals of INFINITE, 200 and 50
    // give 50.
    if (p < poll) poll = p;
  }
  // Registered as a sleeper before the first check, so that no change made
  // after that check is missed.
  struct Registration {
    Sleeper me;
    Registration(const std::vector<std::shared_ptr<PlWaitable>>* objs, bool shared) {
      me.objs = objs;
      me.onDevice = shared && pl_device_wake_word() && pl_device_seq();
      std::lock_guard<std::mutex> g(sleepers_lock());
      me.next = g_sleepers;
      if (g_sleepers) g_sleepers->prev = &me;
      g_sleepers = &me;
    }
    // Runs on every return from the wait. Taking the lock means no waker can still be using this
    // stack object when it goes away.
    ~Registration() {
      std::lock_guard<std::mutex> g(sleepers_lock());
      if (me.prev)
        me.prev->next = me.next;
      else
        g_sleepers = me.next;
      if (me.next) me.next->prev = me.prev;
    }
  } reg(&objs, anyShared);
  const bool timed = ms != INFINITE;
  // Fixed once, so wake-ups that do not satisfy the wait do not extend it.
  const uint64_t deadline = timed ? pl_clock_now_ms() + ms : 0;
  for (;;) {
    std::atomic<uint32_t>* word = reg.me.onDevice ? pl_device_seq() : &reg.me.word;
    const bool sharedWord = reg.me.onDevice;
    // Must be read before the objects are checked. A change that lands between the check and the
    // sleep then makes the word differ from seen, and the loop checks again.
    uint32_t seen = word->load();
    // An empty list skips the check, since a wait for all of nothing would otherwise succeed at
    // once.
    if (!objs.empty()) {
      std::lock_guard<std::mutex> g(pl_kernel_lock());
      if (anyShared) pl_shared_wait_lock(true);
      DWORD result = WAIT_TIMEOUT;
      // Nothing is acquired until every object is signalled, so a wait that cannot finish yet
      // holds none of them. The lowest abandoned index is reported: if objects 1 and 2 were both
      // abandoned, the result is WAIT_ABANDONED_0 + 1, yet acquire() still runs on all.
      if (waitAll) {
        bool all = true;
        for (const auto& o : objs) all = all && o->is_signalled();
        if (all) {
          result = WAIT_OBJECT_0;
          for (size_t i = 0; i < objs.size(); i++)
            if (objs[i]->acquire() && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + (DWORD)i;
        }
      } else {
        // The lowest signalled index wins and only that object is acquired; later ones keep their
        // state for other waits.
        for (size_t i = 0; i < objs.size(); i++) {
          if (objs[i]->is_signalled()) {
            result = (objs[i]->acquire() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + (DWORD)i;
            break;
          }
        }
      }
      if (anyShared) pl_shared_wait_lock(false);
      if (result != WAIT_TIMEOUT) return result;
    }
    DWORD hostMs = INFINITE;
    if (timed) {
      hostMs = pl_clock_host_ms_until(deadline);
      // Tested after the objects, so a zero timeout still checks them once and a wait woken at its
      // deadline can still succeed.
      if (hostMs == 0 || (ms == 0)) return WAIT_TIMEOUT;
    }
    // With 5000 ms left and a poll interval of 100, the thread sleeps at most 100 ms and then
    // checks again; the deadline still decides when to give up.
    if (poll < hostMs) hostMs = poll;
    pl_thread_check_terminated();
    pl_futex_wait(word, seen, hostMs, sharedWord);
    pl_thread_check_terminated();
  }
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) return pl_fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<PlWaitable>> objs;
  if (!pl_handles_to_waitables(count, handles, &objs)) return WAIT_FAILED;
  return pl_wait_objects(objs, waitAll != FALSE, ms);
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }
