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

std::mutex g_table_lock;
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

void pl_futex_wait(std::atomic<uint32_t>* word, uint32_t seen, DWORD hostMs, bool shared) {
  struct timespec ts;
  struct timespec* tsp = nullptr;
  if (hostMs != INFINITE) {
    ts.tv_sec = hostMs / 1000;
    ts.tv_nsec = (long)(hostMs % 1000) * 1000000L;
    tsp = &ts;
  }
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, seen, tsp,
          nullptr, 0);
}

void pl_futex_wake(std::atomic<uint32_t>* word, bool shared) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

namespace {
// Threads of this program sleeping on the device's word (their waits include
// shared objects): only then must a local change wake that word too.
std::atomic<int> g_device_sleepers{0};

void bump_device(std::atomic<uint32_t>* dev) {
  dev->fetch_add(1);
  pl_futex_wake(dev, true);
}
}  // namespace

void pl_object_changed() {
  g_local_seq.fetch_add(1);
  pl_futex_wake(&g_local_seq, false);
  if (g_device_sleepers.load() > 0)
    if (std::atomic<uint32_t>* dev = pl_device_seq()) bump_device(dev);
}

void pl_shared_object_changed() {
  if (std::atomic<uint32_t>* dev = pl_device_wake_word()) bump_device(dev);
  g_local_seq.fetch_add(1);
  pl_futex_wake(&g_local_seq, false);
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
  std::shared_ptr<PlObject> obj;
  bool last = false;
  {
    std::lock_guard<std::mutex> g(g_table_lock);
    auto it = table().find((uintptr_t)h);
    if (it == table().end()) return pl_fail(ERROR_INVALID_HANDLE);
    obj = std::move(it->second);
    table().erase(it);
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
    if (p < poll) poll = p;
  }
  // Counted as sleeping on the device's word before the first check, so
  // that no local change made after that check is missed.
  struct DeviceSleeper {
    bool on;
    explicit DeviceSleeper(bool shared) : on(shared && pl_device_wake_word()) {
      if (on) g_device_sleepers.fetch_add(1);
    }
    ~DeviceSleeper() {
      if (on) g_device_sleepers.fetch_sub(1);
    }
  } sleeper(anyShared);
  const bool timed = ms != INFINITE;
  const uint64_t deadline = timed ? pl_clock_now_ms() + ms : 0;
  for (;;) {
    std::atomic<uint32_t>* word = &g_local_seq;
    bool sharedWord = false;
    if (anyShared && pl_device_seq()) {
      word = pl_device_seq();
      sharedWord = true;
    }
    uint32_t seen = word->load();
    if (!objs.empty()) {
      std::lock_guard<std::mutex> g(pl_kernel_lock());
      if (anyShared) pl_shared_wait_lock(true);
      DWORD result = WAIT_TIMEOUT;
      if (waitAll) {
        bool all = true;
        for (const auto& o : objs) all = all && o->is_signalled();
        if (all) {
          result = WAIT_OBJECT_0;
          for (size_t i = 0; i < objs.size(); i++)
            if (objs[i]->acquire() && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + (DWORD)i;
        }
      } else {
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
      if (hostMs == 0 || (ms == 0)) return WAIT_TIMEOUT;
    }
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
