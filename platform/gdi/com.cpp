// The component library: per-thread initialisation count and the table of
// in-process classes.
#include <mutex>
#include <vector>

#include "pl_com.h"
#include "pl_error.h"
#include "pl_imaging.h"

// The imaging factory, built in (imaging.cpp).
HRESULT pl_imaging_create_factory(REFIID iid, void** out);

// Counts initialisations per thread and creates objects through factories looked up by class id.
// CoCreateInstance works only after CoInitializeEx on the same thread, while the class table is
// shared by all threads under its own lock. It starts with the imaging factory; registration adds
// classes or replaces them.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct ThreadState {
  int count = 0;
  DWORD model = 0;
};
thread_local ThreadState t_com;

struct ClassTable {
  std::mutex lock;
  std::vector<std::pair<CLSID, PlComFactory>> classes;
};

ClassTable& classes() {
  static ClassTable* t = [] {
    // Allocated once and never freed, so the table outlives static destructors that may still use
    // it.
    auto* table = new ClassTable;
    table->classes.emplace_back(CLSID_ImagingFactory, pl_imaging_create_factory);
    return table;
  }();
  return *t;
}

}  // namespace

PLAPI HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_com.count > 0) {
    // A refused call is not counted, so it needs no matching CoUninitialize.
    if (model != t_com.model) return RPC_E_CHANGED_MODE;
    t_com.count++;
    return S_FALSE;
  }
  t_com.count = 1;
  t_com.model = model;
  return S_OK;
}

PLAPI void CoUninitialize(void) {
  if (t_com.count > 0) t_com.count--;
}

PLAPI HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, LPVOID* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (t_com.count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  PlComFactory factory = nullptr;
  {
    ClassTable& t = classes();
    std::lock_guard<std::mutex> g(t.lock);
    for (auto& c : t.classes)
      if (c.first == clsid) factory = c.second;
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Called after the lock is released, so a factory may itself create or register classes without
  // a deadlock.
  return factory(iid, out);
}

void pl_com_register_class(REFCLSID clsid, PlComFactory factory) {
  ClassTable& t = classes();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& c : t.classes)
    if (c.first == clsid) {
      c.second = factory;
      return;
    }
  t.classes.emplace_back(clsid, factory);
}
