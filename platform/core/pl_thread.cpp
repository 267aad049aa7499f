// Threads: CreateThread over pthreads, exit codes, recorded priorities.
#include "pl_thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pl_platform.h"

namespace {

// Ends the record when the thread goes (normal return, ExitThread, cancel or
// the end of a thread the platform did not start).
struct SelfHolder {
  std::shared_ptr<PlThread> self;
  ~SelfHolder() {
    if (!self) return;
    // Callbacks run on the ending thread before ended is set here, so they still find its record
    // in place.
    for (auto& fn : self->atExit) fn();
    self->atExit.clear();
    {
      // ended is atomic, yet it is set under the lock so that it cannot change while another
      // thread holds the lock to test an object; PlMutex::is_signalled reads it.
      std::lock_guard<std::mutex> g(pl_kernel_lock());
      self->ended = true;
    }
    pl_object_changed();
  }
};

thread_local SelfHolder t_self;
thread_local DWORD t_last_error = 0;

// Makes the record on first use. created stays false for such a thread, so
// pl_thread_check_terminated never ends it.
std::shared_ptr<PlThread> self_ptr() {
  if (!t_self.self) {
    auto t = std::make_shared<PlThread>();
    t->tid = (pid_t)syscall(SYS_gettid);
    t->pthread = pthread_self();
    t->started = true;
    t_self.self = t;
  }
  return t_self.self;
}

struct StartArgs {
  std::shared_ptr<PlThread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID param;
};

void* thread_main(void* p) {
  StartArgs* args = static_cast<StartArgs*>(p);
  std::shared_ptr<PlThread> t = args->thread;
  LPTHREAD_START_ROUTINE start = args->start;
  LPVOID param = args->param;
  // The new thread owns args once pthread_create has succeeded; CreateThread deletes it only when
  // that call fails.
  delete args;
  t->tid = (pid_t)syscall(SYS_gettid);
  // Must come before start runs, or pl_self would make a second record that no handle refers to.
  t_self.self = t;
  {
    std::unique_lock<std::mutex> g(t->startLock);
    // Set after tid is stored and before the suspend wait, so CreateThread can return the id of a
    // thread that is still held.
    t->started = true;
    t->startCv.notify_all();
    t->startCv.wait(g, [&] { return t->suspendCount == 0; });
  }
  // A thread terminated while suspended wakes with this flag set and leaves without ever calling
  // start.
  if (t->terminated) return nullptr;
  DWORD code = start(param);
  if (!t->terminated) t->exitCode = code;
  return nullptr;
}

int ce_to_win_priority(int ce) {
  // Maps 248..255 to 0..7 and clamps the rest: 251 gives 3, while 100 gives -148 and becomes 0.
  int p = ce - 248;
  if (p < 0) p = 0;
  if (p > 7) p = 7;
  return p;
}

}  // namespace

PlThread* pl_self() { return self_ptr().get(); }
std::shared_ptr<PlObject> pl_current_thread_object() { return self_ptr(); }

// Callbacks belong to the calling thread and run in the order they were added.
void pl_thread_at_exit(std::function<void()> fn) { self_ptr()->atExit.push_back(std::move(fn)); }

DWORD GetLastError(void) { return t_last_error; }
void SetLastError(DWORD err) { t_last_error = err; }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
  if (!start) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  auto t = std::make_shared<PlThread>();
  t->created = true;
  // Set before the thread exists, so a suspended thread cannot slip into start first.
  t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the host thread; its end is reported through ended instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Host threads get at least 256 KiB whatever the caller asked for.
  size_t stack = stackSize > 256 * 1024 ? stackSize : 256 * 1024;
  pthread_attr_setstacksize(&attr, stack);
  auto* args = new StartArgs{t, start, param};
  int rc = pthread_create(&t->pthread, &attr, thread_main, args);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete args;
    return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  }
  {
    std::unique_lock<std::mutex> g(t->startLock);
    // The predicate covers a thread that signals before this wait begins. Without the wait, tid
    // could still be 0 when it is copied to the caller.
    t->startCv.wait(g, [&] { return t->started; });
  }
  if (threadId) *threadId = (DWORD)t->tid;
  return pl_handle_alloc(t);
}

void ExitThread(DWORD code) {
  if (!self_ptr()->terminated) self_ptr()->exitCode = code;
  // Does not return. Leaving the thread destroys t_self, which runs the callbacks and marks the
  // record ended.
  pthread_exit(nullptr);
}

void pl_thread_check_terminated() {
  // Reads t_self directly, since self_ptr would make a record for a thread that has none.
  PlThread* t = t_self.self.get();
  if (t && t->terminated && t->created) pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD code) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return FALSE;
  if (!code) return pl_fail(ERROR_INVALID_PARAMETER);
  *code = t->ended ? t->exitCode.load() : (DWORD)STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateThread(HANDLE h, DWORD code) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return FALSE;
  // A thread that has ended keeps the exit code it already has.
  if (t->ended) return TRUE;
  // ExitThread does not return, so the code below deals only with other threads.
  if (t.get() == pl_self()) ExitThread(code);
  // The host thread is not cancelled (unwinding a thread blocked in a
  // library wait can abort the program): waiters see it ended now, and it
  // ends itself when it next waits or sleeps through the platform.
  t->exitCode = code;
  t->terminated = true;
  {
    std::lock_guard<std::mutex> g(t->startLock);  // a suspended thread runs into its end
    t->suspendCount = 0;
    t->startCv.notify_all();
  }
  {
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    // SelfHolder sets this again when the host thread really goes.
    t->ended = true;
  }
  pl_object_changed();
  return TRUE;
}

DWORD ResumeThread(HANDLE h) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return (DWORD)-1;
  std::lock_guard<std::mutex> g(t->startLock);
  DWORD prev = (DWORD)t->suspendCount;
  // Returns the count before the call: 2 returns 2 and the thread stays held, 1 returns 1 and
  // starts it, 0 returns 0 and changes nothing.
  if (t->suspendCount > 0 && --t->suspendCount == 0) t->startCv.notify_all();
  return prev;
}

// Only a thread that has not yet run can be held; a running thread's count
// is recorded.
DWORD SuspendThread(HANDLE h) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return (DWORD)-1;
  std::lock_guard<std::mutex> g(t->startLock);
  return (DWORD)t->suspendCount++;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    return pl_fail(ERROR_INVALID_PARAMETER);
  }
  // Lower numbers are more urgent on both scales, so adding 248 keeps the order: 3 becomes 251.
  return CeSetThreadPriority(h, 248 + priority);
}

int GetThreadPriority(HANDLE h) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  return ce_to_win_priority(t->cePriority);
}

BOOL CeSetThreadPriority(HANDLE h, int priority) {
  if (priority < 0 || priority > 255) return pl_fail(ERROR_INVALID_PARAMETER);
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return FALSE;
  t->cePriority = priority;
  return TRUE;
}

int CeGetThreadPriority(HANDLE h) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  return t->cePriority;
}

BOOL CeSetThreadQuantum(HANDLE h, DWORD ms) {
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t) return FALSE;
  t->quantum = ms;
  return TRUE;
}

HRESULT SetThreadDescription(HANDLE h, LPCWSTR name) {
  char narrow[16] = {};
  // Linux thread names hold 15 characters and a terminator. The zeroed array keeps the last byte 0
  // however long the name is; a null name gives an empty one.
  for (size_t i = 0; name && name[i] && i < sizeof narrow - 1; ++i)
    narrow[i] = name[i] >= 0x20 && name[i] < 0x7F ? static_cast<char>(name[i]) : '_';
  if (h == GetCurrentThread()) return pthread_setname_np(pthread_self(), narrow) == 0 ? S_OK : E_FAIL;
  auto t = pl_handle_get_as<PlThread>(h, PlObjType::Thread);
  if (!t || t->ended) return E_FAIL;
  // By thread id: a thread that has ended has no entry left to name.
  std::string comm = "/proc/self/task/" + std::to_string(t->tid) + "/comm";
  FILE* f = fopen(comm.c_str(), "w");
  if (!f) return E_FAIL;
  bool ok = fputs(narrow, f) >= 0;
  // fclose comes first in the expression so the file is closed even after a failed write, and an
  // error in flushing the buffer counts too.
  ok = fclose(f) == 0 && ok;
  return ok ? S_OK : E_FAIL;
}

// A fixed value standing for whichever thread uses it; it is not allocated.
HANDLE GetCurrentThread(void) { return (HANDLE)(LONG_PTR)-2; }
DWORD GetCurrentThreadId(void) { return (DWORD)pl_self()->tid; }
HANDLE GetCurrentProcess(void) { return (HANDLE)(LONG_PTR)-1; }
DWORD GetCurrentProcessId(void) { return (DWORD)getpid(); }
