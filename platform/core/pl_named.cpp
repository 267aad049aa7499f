// Named kernel objects. Names are one namespace for events, mutexes and
// semaphores; opening an existing name of another kind fails.
#include "pl_named.h"

#include <map>

#include "pl_sync.h"

namespace {

std::mutex g_names_lock;
std::map<std::wstring, std::weak_ptr<PlObject>>& names() {
  static auto* m = new std::map<std::wstring, std::weak_ptr<PlObject>>;
  return *m;
}

// Returns a handle to the object called name, made with make() when absent
// (and create). Sets ERROR_ALREADY_EXISTS when it existed.
template <class Make>
HANDLE open_named(LPCWSTR name, PlObjType t, bool create, Make make) {
  if (wcslen(name) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_names_lock);
  auto it = names().find(name);
  if (it != names().end()) {
    if (std::shared_ptr<PlObject> o = it->second.lock()) {
      if (o->type() != t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = pl_handle_alloc(o);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  if (!create) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::shared_ptr<PlObject> o = make();
  names()[name] = o;
  HANDLE h = pl_handle_alloc(o);
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace

std::atomic<uint32_t>* pl_device_seq() { return nullptr; }
void pl_shared_wait_lock(bool lock) {}

HANDLE pl_named_event(LPCWSTR name, bool manualReset, bool initialState, bool create) {
  return open_named(name, PlObjType::Event, create, [&] {
    auto e = std::make_shared<PlEvent>();
    e->manualReset = manualReset;
    e->signalled = initialState;
    return e;
  });
}

HANDLE pl_named_mutex(LPCWSTR name, bool initialOwner) {
  HANDLE h = open_named(name, PlObjType::Mutex, true, [&] { return std::make_shared<PlMutex>(); });
  // The creator of a new mutex takes it when asked; an opener never does.
  if (h && initialOwner && GetLastError() == ERROR_SUCCESS) {
    auto m = pl_handle_get_as<PlMutex>(h, PlObjType::Mutex);
    std::lock_guard<std::mutex> g(pl_kernel_lock());
    m->acquire();
  }
  return h;
}

HANDLE pl_named_semaphore(LPCWSTR name, LONG initial, LONG maximum) {
  return open_named(name, PlObjType::Semaphore, true, [&] {
    auto s = std::make_shared<PlSemaphore>();
    s->count = initial;
    s->maximum = maximum;
    return s;
  });
}

bool pl_named_event_op(PlObject* o, int op) { return false; }
DWORD* pl_named_event_data(PlObject* o) { return nullptr; }
int pl_named_mutex_release(PlObject* o) { return -1; }
int pl_named_semaphore_release(PlObject* o, LONG release, LPLONG previous) { return -1; }
