// Stream devices: names "XXXn:" open contexts of registered drivers.
// Closing a handle cancels the calls still running on it (from other
// threads) and waits for them before the driver closes the context.
#include <condition_variable>
#include <cwctype>
#include <map>

#include "pl_fs.h"

namespace {

std::mutex g_lock;
std::map<std::wstring, PlStreamDriver*>& drivers() {
  static auto* m = new std::map<std::wstring, PlStreamDriver*>;
  return *m;
}
std::map<std::wstring, PlDriverFactory>& factories() {
  static auto* m = new std::map<std::wstring, PlDriverFactory>;
  return *m;
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = (wchar_t)towupper((wint_t)c);
  return s;
}

struct PlDevice : PlObject {
  PlObjType type() const override { return PlObjType::Device; }
  void on_last_close() override {
    std::unique_lock<std::mutex> g(lock);
    closing = true;
    if (inflight > 0) driver->Cancel(ctx);
    idle.wait(g, [&] { return inflight == 0; });
    driver->Close(ctx);
  }
  PlStreamDriver* driver = nullptr;
  void* ctx = nullptr;
  std::mutex lock;
  std::condition_variable idle;
  int inflight = 0;
  bool closing = false;
};

// A device registered with RegisterDevice: owns the driver its factory made.
struct PlRegistered : PlObject {
  PlObjType type() const override { return PlObjType::DeviceRegistration; }
  std::wstring name;
  std::unique_ptr<PlStreamDriver> driver;
};

// Marks a call in flight on a device for the life of the guard.
struct Inflight {
  std::shared_ptr<PlDevice> dev;
  explicit Inflight(std::shared_ptr<PlDevice> d) : dev(std::move(d)) {
    std::lock_guard<std::mutex> g(dev->lock);
    dev->inflight++;
  }
  ~Inflight() {
    std::lock_guard<std::mutex> g(dev->lock);
    if (--dev->inflight == 0) dev->idle.notify_all();
  }
};

}  // namespace

bool pl_is_device_name(LPCWSTR p) {
  if (!p) return false;
  size_t n = wcslen(p);
  if (n < 3 || n > 8 || p[n - 1] != L':') return false;
  for (size_t i = 0; i + 1 < n; i++)
    if (!iswalnum((wint_t)p[i])) return false;
  return true;
}

void pl_register_driver(const wchar_t* name, PlStreamDriver* driver) {
  if (!name || !driver) return;
  std::lock_guard<std::mutex> g(g_lock);
  drivers()[upper(name)] = driver;
}

void pl_unregister_driver(const wchar_t* name) {
  if (!name) return;
  std::lock_guard<std::mutex> g(g_lock);
  drivers().erase(upper(name));
}

void pl_register_driver_dll(const wchar_t* dllPath, PlDriverFactory factory) {
  if (!dllPath) return;
  std::lock_guard<std::mutex> g(g_lock);
  if (factory)
    factories()[upper(dllPath)] = factory;
  else
    factories().erase(upper(dllPath));
}

HANDLE pl_device_open(LPCWSTR name, DWORD access, DWORD share) {
  PlStreamDriver* d;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = drivers().find(upper(name));
    if (it == drivers().end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    d = it->second;
  }
  if (pl_fault_hit("CreateFile", name)) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  void* ctx = d->Open(access, share);
  if (!ctx) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DEV_NOT_EXIST);
    return INVALID_HANDLE_VALUE;
  }
  auto dev = std::make_shared<PlDevice>();
  dev->driver = d;
  dev->ctx = ctx;
  return pl_handle_alloc(dev);
}

PlStreamDriver* pl_device_driver(HANDLE h, void** ctx) {
  auto dev = pl_handle_get_as<PlDevice>(h, PlObjType::Device);
  if (!dev) return nullptr;
  if (ctx) *ctx = dev->ctx;
  return dev->driver;
}

// Runs a driver call with the device marked busy, so that a close from
// another thread cancels and waits for it.
template <class Fn>
static BOOL device_call(HANDLE h, Fn fn) {
  auto dev = pl_handle_get_as<PlDevice>(h, PlObjType::Device);
  if (!dev) return FALSE;
  Inflight busy(dev);
  return fn(dev->driver, dev->ctx);
}

BOOL pl_device_read(HANDLE h, LPVOID buf, DWORD size, LPDWORD read) {
  DWORD got = 0;
  BOOL ok = device_call(h, [&](PlStreamDriver* d, void* ctx) { return d->Read(ctx, buf, size, &got); });
  if (read) *read = got;
  return ok;
}

BOOL pl_device_write(HANDLE h, LPCVOID buf, DWORD size, LPDWORD written) {
  DWORD put = 0;
  BOOL ok = device_call(h, [&](PlStreamDriver* d, void* ctx) { return d->Write(ctx, buf, size, &put); });
  if (written) *written = put;
  return ok;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED ov) {
  if (returned) *returned = 0;
  std::shared_ptr<PlObject> o = pl_handle_get(h);
  if (!o) return FALSE;
  if (o->type() != PlObjType::Device) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  DWORD got = 0;
  BOOL ok = device_call(h, [&](PlStreamDriver* d, void* ctx) {
    return d->IoControl(ctx, code, in, inSize, out, outSize, &got);
  });
  if (returned) *returned = got;
  return ok;
}

HANDLE RegisterDevice(LPCWSTR prefix, DWORD index, LPCWSTR dllPath, DWORD context) {
  if (!prefix || wcslen(prefix) != 3 || index > 9 || !dllPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PlDriverFactory factory = nullptr;
  {
    std::lock_guard<std::mutex> g(g_lock);
    std::wstring key = upper(dllPath);
    auto it = factories().find(key);
    if (it == factories().end()) {
      // A bare file name matches a factory registered with a full path and back.
      std::wstring base = key.substr(key.find_last_of(L"\\/") == std::wstring::npos ? 0 : key.find_last_of(L"\\/") + 1);
      for (auto& [k, f] : factories()) {
        std::wstring kb = k.substr(k.find_last_of(L"\\/") == std::wstring::npos ? 0 : k.find_last_of(L"\\/") + 1);
        if (kb == base) factory = f;
      }
    } else {
      factory = it->second;
    }
  }
  if (!factory) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  PlStreamDriver* d = factory(prefix, index, context);
  if (!d) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return nullptr;
  }
  auto reg = std::make_shared<PlRegistered>();
  reg->name = upper(prefix) + std::to_wstring(index) + L":";
  reg->driver.reset(d);
  pl_register_driver(reg->name.c_str(), d);
  return pl_handle_alloc(reg);
}

BOOL DeregisterDevice(HANDLE device) {
  auto o = pl_handle_get_as<PlRegistered>(device, PlObjType::DeviceRegistration);
  if (!o) return FALSE;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = drivers().find(o->name);
    if (it != drivers().end() && it->second == o->driver.get()) drivers().erase(it);
  }
  return pl_handle_close(device);
}

BOOL DeactivateDevice(HANDLE device) { return DeregisterDevice(device); }
