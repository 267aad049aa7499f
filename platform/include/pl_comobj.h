// The component library: per-thread initialisation and creation of the
// platform's in-process classes (the imaging factory, and whatever other
// platform areas register).
#pragma once

#include <cstring>

#include "pl_types.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17

#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#define IsEqualGUID(a, b) ((a) == (b))
#define IsEqualIID(a, b) ((a) == (b))
#define IsEqualCLSID(a, b) ((a) == (b))

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// Counted per thread: the first call of a thread returns S_OK, each further
// one S_FALSE (and must be matched by CoUninitialize too); a call with the
// other threading model fails with RPC_E_CHANGED_MODE and counts nothing.
PLAPI HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
PLAPI void CoUninitialize(void);
// Creates an object of a registered class; CO_E_NOTINITIALIZED when the
// thread has not initialised the library, REGDB_E_CLASSNOTREG for an unknown
// class, E_NOINTERFACE when the object lacks the interface.
PLAPI HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out);

// Registers an in-process class (platform areas and the emulated terminal).
// The factory returns a new object's interface iid in *out.
typedef HRESULT (*PlComFactory)(REFIID iid, void** out);
void pl_com_register_class(REFCLSID clsid, PlComFactory factory);
// Names the platform library (LoadLibrary name, e.g. L"platform_media") that
// registers clsid when it loads; CoCreateInstance loads it on first use of
// the class. CLSID_FilterGraph is served by "platform_media" from the start.
void pl_com_register_library(REFCLSID clsid, const wchar_t* library);
