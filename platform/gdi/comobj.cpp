// The component library: per-thread initialisation count and the table of
// in-process classes.
#include <mutex>
#include <string>
#include <vector>

#include "pl_comobj.h"
#include "pl_dshow.h"
#include "pl_error.h"
#include "pl_imaging.h"
#include "pl_module.h"

// The imaging factory, built in (imaging_factory.cpp).
HRESULT pl_imaging_create_factory(REFIID iid, void** out);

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
  // Classes served by a library of the platform that is loaded on first use
  // (the media graph pulls in FFmpeg, which programs that play nothing skip).
  std::vector<std::pair<CLSID, std::wstring>> libraries;
};

ClassTable& classes() {
  static ClassTable* t = [] {
    auto* table = new ClassTable;
    table->classes.emplace_back(CLSID_ImagingFactory, pl_imaging_create_factory);
    table->libraries.emplace_back(CLSID_FilterGraph, L"platform_media");
    table->libraries.emplace_back(CLSID{0x88795934, 0x83E5, 0x4FEE, {0xBC, 0x00, 0x1B, 0xEA, 0x19, 0xFC, 0x37, 0x1B}},
                                  L"nxtsdemux");  // T-DMB demultiplexer
    return table;
  }();
  return *t;
}

PlComFactory find_factory(REFCLSID clsid, std::wstring* library) {
  ClassTable& t = classes();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& c : t.classes)
    if (c.first == clsid) return c.second;
  for (auto& l : t.libraries)
    if (l.first == clsid) *library = l.second;
  return nullptr;
}

}  // namespace

PLAPI HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_com.count > 0) {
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
  std::wstring library;
  PlComFactory factory = find_factory(clsid, &library);
  if (!factory && !library.empty()) {
    // The library registers its classes when it loads and stays loaded.
    if (LoadLibrary(library.c_str())) factory = find_factory(clsid, &library);
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory(iid, out);
}

namespace {

// Sets the entry of clsid in one of the class table's lists.
template <class V>
void set_entry(std::vector<std::pair<CLSID, V>> ClassTable::*list, REFCLSID clsid, V value) {
  ClassTable& t = classes();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& e : t.*list)
    if (e.first == clsid) {
      e.second = value;
      return;
    }
  (t.*list).emplace_back(clsid, value);
}

}  // namespace

void pl_com_register_library(REFCLSID clsid, const wchar_t* library) {
  set_entry<std::wstring>(&ClassTable::libraries, clsid, library);
}

void pl_com_register_class(REFCLSID clsid, PlComFactory factory) {
  set_entry<PlComFactory>(&ClassTable::classes, clsid, factory);
}
