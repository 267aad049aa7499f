// Named kernel objects shared by every program of the device: events,
// mutexes, semaphores and file mappings. Their state lives in records of
// one shared file, <root>/run/kernel.shm, mapped by each program:
//
// - a process-shared robust mutex guards the records (a program that dies
//   holding it does not block the others);
// - a wake-up word, bumped by every state change of any object, on which
//   every waiter of the device sleeps (futex), so that a wait may mix local
//   and shared objects;
// - per record: its name and kind, its state, and the programs holding
//   handles to it (pid and start time). A record whose holders are all dead
//   is free again; a mutex whose owner died is handed to the next waiter as
//   abandoned (WAIT_ABANDONED). Waits on named mutexes re-check every 50 ms
//   for owners that died without telling anyone.
//
// Names are one namespace for all kinds; opening a name of another kind
// fails with ERROR_INVALID_HANDLE. Names are case-sensitive, as on the
// platform.
#include "pl_named.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "pl_platform.h"
#include "pl_thread.h"

namespace {

const uint32_t kMagic = 0x4B4E4D31;  // "KNM1"
const int kRecords = 256;
const int kHolders = 16;
const DWORD kMutexPollMs = 50;

enum Kind : uint32_t { kFree = 0, kEvent = 1, kMutex = 2, kSemaphore = 3, kMapping = 4 };

struct Holder {
  int32_t pid;
  uint32_t count;
  uint64_t start;
};

struct Record {
  uint32_t kind;
  uint32_t generation;
  wchar_t name[MAX_PATH];
  Holder holders[kHolders];
  // event
  uint32_t manualReset;
  uint32_t signalled;
  uint32_t data;
  // mutex
  int32_t ownerPid;
  int32_t ownerTid;
  uint64_t ownerStart;
  uint32_t ownerCount;
  uint32_t abandoned;
  // semaphore
  int32_t semCount;
  int32_t semMax;
  // mapping
  uint64_t mapSize;
};

struct Shm {
  uint32_t magic;
  uint32_t size;
  std::atomic<uint32_t> seq;
  pthread_mutex_t lock;
  Record records[kRecords];
};

Shm* g_shm = nullptr;
std::mutex g_map_lock;
std::string& g_shm_path = *new std::string;  // outlives static destruction: late threads still wait

bool alive(int32_t pid, uint64_t start) { return pid > 0 && pl_process_start(pid) == start; }

struct Self {
  pid_t pid = 0;
  uint64_t start = 0;
};
Self self() {
  static pid_t cachedPid = 0;
  static uint64_t cachedStart = 0;
  pid_t p = getpid();
  if (p != cachedPid) {  // first use, or a child after fork
    cachedStart = pl_process_start(p);
    cachedPid = p;
  }
  return {cachedPid, cachedStart};
}

pid_t my_tid() { return (pid_t)syscall(SYS_gettid); }

// Maps the device's shared records (made by the first program).
Shm* shm() {
  std::lock_guard<std::mutex> g(g_map_lock);
  std::string path = pl_run_dir() + "/kernel.shm";
  if (g_shm && path == g_shm_path) return g_shm;
  pl_make_dirs(pl_run_dir());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  flock(fd, LOCK_EX);
  struct stat st;
  bool fresh = fstat(fd, &st) == 0 && st.st_size < (off_t)sizeof(Shm);
  if (!pl_reserve_file(fd, sizeof(Shm))) {
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(Shm), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  Shm* s = static_cast<Shm*>(p);
  if (fresh || s->magic != kMagic || s->size != sizeof(Shm)) {
    memset(static_cast<void*>(s), 0, sizeof(Shm));
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->lock, &a);
    pthread_mutexattr_destroy(&a);
    s->size = sizeof(Shm);
    s->magic = kMagic;
  }
  flock(fd, LOCK_UN);
  close(fd);
  g_shm = s;
  g_shm_path = path;
  return s;
}

void lock_shm(Shm* s) {
  if (pthread_mutex_lock(&s->lock) == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
}
void unlock_shm(Shm* s) { pthread_mutex_unlock(&s->lock); }

struct ShmGuard {
  Shm* s;
  explicit ShmGuard(Shm* shm) : s(shm) { lock_shm(s); }
  ~ShmGuard() { unlock_shm(s); }
};

void bump(Shm* s) {
  s->seq.fetch_add(1);
  pl_futex_wake(&s->seq, true);
  pl_object_changed();
}

// Drops holders that died; true when a live one is left.
bool purge(Record& r) {
  bool any = false;
  for (Holder& h : r.holders) {
    if (!h.pid) continue;
    if (alive(h.pid, h.start))
      any = true;
    else
      h = Holder{};
  }
  return any;
}

bool add_holder(Record& r) {
  Self me = self();
  Holder* freeSlot = nullptr;
  for (Holder& h : r.holders) {
    if (h.pid == me.pid && h.start == me.start) {
      h.count++;
      return true;
    }
    if (!h.pid && !freeSlot) freeSlot = &h;
  }
  if (!freeSlot) return false;
  *freeSlot = Holder{me.pid, 1, me.start};
  return true;
}

void map_file_name(int index, uint32_t gen, char* out, size_t size) { snprintf(out, size, "/map-%d-%u", index, gen); }

// Frees a record (and a mapping's backing file).
void free_record(Shm* s, int index) {
  Record& r = s->records[index];
  if (r.kind == kMapping) {
    char name[64];
    map_file_name(index, r.generation, name, sizeof name);
    unlink((pl_run_dir() + name).c_str());
  }
  r.kind = kFree;
}

// Releases this program's hold; frees the record when nobody holds it.
void drop_holder(Shm* s, int index) {
  Record& r = s->records[index];
  Self me = self();
  for (Holder& h : r.holders)
    if (h.pid == me.pid && h.start == me.start && --h.count == 0) h = Holder{};
  if (!purge(r)) free_record(s, index);
}

// A handle's view of a shared record.
struct PlShared : PlWaitable {
  PlObjType type() const override {
    switch (kind) {
      case kEvent:
        return PlObjType::SharedEvent;
      case kMutex:
        return PlObjType::SharedMutex;
      default:
        return PlObjType::SharedSemaphore;
    }
  }
  bool shared() const override { return true; }
  DWORD poll_interval_ms() const override { return kind == kMutex ? kMutexPollMs : INFINITE; }
  void on_last_close() override {
    ShmGuard g(s);
    drop_holder(s, index);
  }
  Record& rec() { return s->records[index]; }
  bool owner_is_me() {
    Record& r = rec();
    return r.ownerPid == self().pid && r.ownerStart == self().start && r.ownerTid == my_tid();
  }
  // Shared lock held (pl_shared_wait_lock) for the two calls below.
  bool is_signalled() override {
    Record& r = rec();
    switch (kind) {
      case kEvent:
        return r.signalled != 0;
      case kMutex:
        return r.ownerPid == 0 || owner_is_me() || !alive(r.ownerPid, r.ownerStart);
      default:
        return r.semCount > 0;
    }
  }
  bool acquire() override;

  Shm* s = nullptr;
  int index = -1;
  uint32_t kind = kFree;
};

// Shared mutexes owned by a thread are abandoned when it ends.
void abandon_mine() {
  Shm* s = g_shm;
  if (!s) return;
  Self me = self();
  pid_t tid = my_tid();
  bool any = false;
  {
    ShmGuard g(s);
    for (Record& r : s->records)
      if (r.kind == kMutex && r.ownerPid == me.pid && r.ownerStart == me.start && r.ownerTid == tid) {
        r.ownerPid = 0;
        r.ownerCount = 0;
        r.abandoned = 1;
        any = true;
      }
  }
  if (any) bump(s);
}

bool PlShared::acquire() {
  Record& r = rec();
  if (kind == kEvent) {
    if (!r.manualReset) r.signalled = 0;
    return false;
  }
  if (kind == kSemaphore) {
    r.semCount--;
    return false;
  }
  if (owner_is_me()) {
    r.ownerCount++;
    return false;
  }
  bool abandoned = r.abandoned || r.ownerPid != 0;
  Self me = self();
  r.ownerPid = me.pid;
  r.ownerStart = me.start;
  r.ownerTid = my_tid();
  r.ownerCount = 1;
  r.abandoned = 0;
  thread_local bool hooked = false;
  if (!hooked) {
    hooked = true;
    pl_thread_at_exit(abandon_mine);
  }
  return abandoned;
}

// Finds or makes the record called name. Returns its index, or -1 with the
// last error set. *existed tells whether it was there already.
template <class Init>
int open_record(Shm* s, LPCWSTR name, uint32_t kind, bool create, bool* existed, Init init) {
  size_t len = wcslen(name);
  if (len >= MAX_PATH) return pl_fail(ERROR_FILENAME_EXCED_RANGE, -1);
  int freeIndex = -1;
  for (int i = 0; i < kRecords; i++) {
    Record& r = s->records[i];
    if (r.kind != kFree && wcscmp(r.name, name) == 0) {
      if (!purge(r)) {  // everyone who held it is gone: the name is free again
        free_record(s, i);
      } else {
        if (r.kind != kind) return pl_fail(ERROR_INVALID_HANDLE, -1);
        if (!add_holder(r)) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, -1);
        *existed = true;
        return i;
      }
    }
    if (r.kind == kFree && freeIndex < 0) freeIndex = i;
    if (r.kind != kFree && freeIndex < 0 && !purge(r)) {
      free_record(s, i);
      freeIndex = i;
    }
  }
  if (!create) return pl_fail(ERROR_FILE_NOT_FOUND, -1);
  if (freeIndex < 0) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, -1);
  Record& r = s->records[freeIndex];
  uint32_t gen = r.generation + 1;
  memset(static_cast<void*>(&r), 0, sizeof r);
  r.generation = gen;
  r.kind = kind;
  wcscpy(r.name, name);
  add_holder(r);
  init(r);
  *existed = false;
  return freeIndex;
}

template <class Init>
HANDLE open_named(LPCWSTR name, uint32_t kind, bool create, Init init) {
  Shm* s = shm();
  if (!s) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  bool existed = false;
  int index;
  {
    ShmGuard g(s);
    index = open_record(s, name, kind, create, &existed, init);
  }
  if (index < 0) return nullptr;
  auto o = std::make_shared<PlShared>();
  o->s = s;
  o->index = index;
  o->kind = kind;
  HANDLE h = pl_handle_alloc(o);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

PlShared* as_shared(PlObject* o, uint32_t kind) {
  auto* s = dynamic_cast<PlShared*>(o);
  return s && s->kind == kind ? s : nullptr;
}

}  // namespace

std::atomic<uint32_t>* pl_device_seq() { return g_shm ? &g_shm->seq : nullptr; }

std::atomic<uint32_t>* pl_device_wake_word() {
  Shm* s = shm();
  return s ? &s->seq : nullptr;
}

void pl_shared_wait_lock(bool lock) {
  if (!g_shm) return;
  if (lock)
    lock_shm(g_shm);
  else
    unlock_shm(g_shm);
}

HANDLE pl_named_event(LPCWSTR name, bool manualReset, bool initialState, bool create) {
  return open_named(name, kEvent, create, [&](Record& r) {
    r.manualReset = manualReset;
    r.signalled = initialState;
  });
}

HANDLE pl_named_mutex(LPCWSTR name, bool initialOwner) {
  HANDLE h = open_named(name, kMutex, true, [&](Record& r) {
    if (initialOwner) {
      Self me = self();
      r.ownerPid = me.pid;
      r.ownerStart = me.start;
      r.ownerTid = my_tid();
      r.ownerCount = 1;
    }
  });
  if (h && initialOwner && GetLastError() == ERROR_SUCCESS) {
    thread_local bool hooked = false;
    if (!hooked) {
      hooked = true;
      pl_thread_at_exit(abandon_mine);
    }
  }
  return h;
}

HANDLE pl_named_semaphore(LPCWSTR name, LONG initial, LONG maximum) {
  return open_named(name, kSemaphore, true, [&](Record& r) {
    r.semCount = initial;
    r.semMax = maximum;
  });
}

bool pl_named_event_op(PlObject* o, int op) {
  PlShared* e = as_shared(o, kEvent);
  if (!e) return false;
  Shm* s = e->s;
  {
    ShmGuard g(s);
    e->rec().signalled = op != 1;
  }
  if (op == 1) return true;
  bump(s);
  if (op == 2) {  // pulse: let the waiters of the moment run, then reset
    sched_yield();
    ShmGuard g(s);
    e->rec().signalled = 0;
  }
  return true;
}

DWORD* pl_named_event_data(PlObject* o) {
  PlShared* e = as_shared(o, kEvent);
  return e ? &e->rec().data : nullptr;
}

int pl_named_mutex_release(PlObject* o) {
  PlShared* m = as_shared(o, kMutex);
  if (!m) return -1;
  {
    ShmGuard g(m->s);
    if (!m->owner_is_me()) return 0;
    Record& r = m->rec();
    if (--r.ownerCount == 0) r.ownerPid = 0;
  }
  bump(m->s);
  return 1;
}

int pl_named_semaphore_release(PlObject* o, LONG release, LPLONG previous) {
  PlShared* sem = as_shared(o, kSemaphore);
  if (!sem) return -1;
  {
    ShmGuard g(sem->s);
    Record& r = sem->rec();
    if (release <= 0 || r.semCount > r.semMax - release) return pl_fail(ERROR_INVALID_PARAMETER, 0);
    if (previous) *previous = r.semCount;
    r.semCount += release;
  }
  bump(sem->s);
  return 1;
}

// ---- file mappings ------------------------------------------------------------------
namespace {

struct PlMapping : PlObject {
  PlObjType type() const override { return PlObjType::Mapping; }
  // Lives while a handle or a view needs it.
  ~PlMapping() override {
    if (fd >= 0) close(fd);
    if (s && index >= 0) {
      ShmGuard g(s);
      drop_holder(s, index);
    }
  }
  int fd = -1;
  uint64_t size = 0;
  bool writable = true;
  Shm* s = nullptr;
  int index = -1;
};

std::mutex g_views_lock;
std::map<uintptr_t, std::pair<size_t, std::shared_ptr<PlMapping>>>& views() {
  static auto* m = new std::map<uintptr_t, std::pair<size_t, std::shared_ptr<PlMapping>>>;
  return *m;
}

}  // namespace

HANDLE CreateFileMapping(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                         LPCWSTR name) {
  uint64_t size = ((uint64_t)sizeHigh << 32) | sizeLow;
  if (hFile != INVALID_HANDLE_VALUE || (protect != PAGE_READONLY && protect != PAGE_READWRITE) || size > (1ull << 32)) {
    return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto m = std::make_shared<PlMapping>();
  m->writable = protect == PAGE_READWRITE;
  bool existed = false;
  if (name && *name) {
    Shm* s = shm();
    if (!s) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    ShmGuard g(s);
    int index = open_record(s, name, kMapping, true, &existed, [&](Record& r) { r.mapSize = size; });
    if (index < 0) return nullptr;
    Record& r = s->records[index];
    m->s = s;
    m->index = index;
    if (!existed && size == 0) {
      drop_holder(s, index);
      m->index = -1;
      return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    char fn[64];
    map_file_name(index, r.generation, fn, sizeof fn);
    std::string path = pl_run_dir() + fn;
    m->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m->fd < 0 || !pl_reserve_file(m->fd, r.mapSize)) {
      drop_holder(s, index);
      m->index = -1;
      return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    m->size = r.mapSize;
  } else {
    if (size == 0) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
    m->fd = memfd_create("mapping", MFD_CLOEXEC);
    if (m->fd < 0 || !pl_reserve_file(m->fd, size)) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    m->size = size;
  }
  HANDLE h = pl_handle_alloc(m);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t bytes) {
  auto m = pl_handle_get_as<PlMapping>(mapping, PlObjType::Mapping);
  if (!m) return nullptr;
  uint64_t off = ((uint64_t)offsetHigh << 32) | offsetLow;
  bool write = (access & FILE_MAP_WRITE) || access == FILE_MAP_ALL_ACCESS;
  if (off % (uint64_t)sysconf(_SC_PAGESIZE) || off >= m->size || (write && !m->writable)) {
    return pl_fail(write && !m->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER, nullptr);
  }
  if (bytes == 0) bytes = (size_t)(m->size - off);
  if (bytes > m->size - off) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  void* p = mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m->fd, (off_t)off);
  if (p == MAP_FAILED) return pl_fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  std::lock_guard<std::mutex> g(g_views_lock);
  views()[(uintptr_t)p] = {bytes, m};
  return p;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  std::shared_ptr<PlMapping> keep;  // dropped after the lock, may close the mapping
  std::lock_guard<std::mutex> g(g_views_lock);
  auto it = views().find((uintptr_t)base);
  if (it == views().end()) return pl_fail(ERROR_INVALID_PARAMETER);
  munmap(const_cast<void*>(base), it->second.first);
  keep = std::move(it->second.second);
  views().erase(it);
  return TRUE;
}
