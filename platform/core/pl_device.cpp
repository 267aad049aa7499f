// Stream devices: names "XXXn:" open contexts of registered drivers.
// Closing a handle cancels the calls still running on it (from other
// threads) and waits for them before the driver closes the context.
#include <dlfcn.h>

#include <condition_variable>
#include <cstring>
#include <cwctype>
#include <map>

#include "pl_fs.h"
#include "pl_module.h"

namespace {

// Drops factories whose code went away with an unloaded library.
void drop_unloaded_factories();

// The driver of a device registered with RegisterDevice and the library its
// code lies in (when RegisterDevice loaded it). Open handles of the device
// hold it too, so that a deregistration while a handle is open leaves that
// handle's driver in place until the handle is closed.
struct DriverHold {
  std::unique_ptr<PlStreamDriver> driver;
  HMODULE module = nullptr;
  ~DriverHold() {
    driver.reset();  // its code may lie in the library
    if (module) {
      FreeLibrary(module);
      drop_unloaded_factories();
    }
  }
};

// A device name's driver: installed by the terminal (no hold, no
// registration) or registered with RegisterDevice.
struct DriverEntry {
  PlStreamDriver* driver = nullptr;
  std::shared_ptr<DriverHold> hold;
  HANDLE registration = nullptr;  // the handle RegisterDevice returned
};

std::mutex g_lock;
std::map<std::wstring, DriverEntry>& drivers() {
  static auto* m = new std::map<std::wstring, DriverEntry>;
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
  std::wstring name;  // upper case, with its colon
  PlStreamDriver* driver = nullptr;
  std::shared_ptr<DriverHold> hold;  // null for a driver the terminal installed
  void* ctx = nullptr;
  std::mutex lock;
  std::condition_variable idle;
  int inflight = 0;
  bool closing = false;
};

void drop_unloaded_factories() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto it = factories().begin(); it != factories().end();) {
    void* code;
    static_assert(sizeof code == sizeof it->second);
    memcpy(&code, &it->second, sizeof code);
    Dl_info info;
    if (dladdr(code, &info) == 0)
      it = factories().erase(it);
    else
      ++it;
  }
}

// A device registered with RegisterDevice: its name leaves the device table
// when its handle is closed (DeregisterDevice).
struct PlRegistered : PlObject {
  PlObjType type() const override { return PlObjType::DeviceRegistration; }
  void on_last_close() override {
    {
      std::lock_guard<std::mutex> g(g_lock);
      auto it = drivers().find(name);
      if (it != drivers().end() && it->second.hold == hold) drivers().erase(it);
    }
    hold.reset();
  }
  std::wstring name;
  std::shared_ptr<DriverHold> hold;
};

// The factory installed for dllPath; a bare file name matches a factory
// installed with a full path and back.
PlDriverFactory find_factory(const std::wstring& dllPath) {
  std::lock_guard<std::mutex> g(g_lock);
  std::wstring key = upper(dllPath);
  auto it = factories().find(key);
  if (it != factories().end()) return it->second;
  auto base = [](const std::wstring& k) {
    size_t slash = k.find_last_of(L"\\/");
    return slash == std::wstring::npos ? k : k.substr(slash + 1);
  };
  PlDriverFactory factory = nullptr;
  for (auto& [k, f] : factories())
    if (base(k) == base(key)) factory = f;
  return factory;
}

// Marks a call in flight on a device for the life of the guard; none once
// the device's close has begun (entered() false: the driver context is, or
// is about to be, closed).
class Inflight {
 public:
  explicit Inflight(std::shared_ptr<PlDevice> d) : dev_(std::move(d)) {
    std::lock_guard<std::mutex> g(dev_->lock);
    if (dev_->closing) return;
    dev_->inflight++;
    entered_ = true;
  }
  ~Inflight() {
    if (!entered_) return;
    std::lock_guard<std::mutex> g(dev_->lock);
    if (--dev_->inflight == 0) dev_->idle.notify_all();
  }
  Inflight(const Inflight&) = delete;
  Inflight& operator=(const Inflight&) = delete;
  bool entered() const { return entered_; }

 private:
  std::shared_ptr<PlDevice> dev_;
  bool entered_ = false;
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
  drivers()[upper(name)] = DriverEntry{driver, nullptr, nullptr};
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
  auto dev = std::make_shared<PlDevice>();
  dev->name = upper(name);
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = drivers().find(dev->name);
    if (it == drivers().end()) return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    dev->driver = it->second.driver;
    dev->hold = it->second.hold;  // a deregistration now leaves the driver to this handle
  }
  PlStreamDriver* d = dev->driver;
  if (pl_fault_hit("CreateFile", name)) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  void* ctx = d->Open(access, share);
  if (!ctx) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DEV_NOT_EXIST);
    return INVALID_HANDLE_VALUE;
  }
  dev->ctx = ctx;
  return pl_handle_alloc(dev);
}

// Runs a driver call with the device marked busy, so that a close from
// another thread cancels and waits for it; after the close began, fails.
template <class Fn>
static BOOL device_call(HANDLE h, Fn fn) {
  auto dev = pl_handle_get_as<PlDevice>(h, PlObjType::Device);
  if (!dev) return FALSE;
  Inflight busy(dev);
  if (!busy.entered()) return pl_fail(ERROR_INVALID_HANDLE);
  return fn(dev->driver, dev->ctx);
}

BOOL pl_device_call(HANDLE h, const std::function<BOOL(PlStreamDriver*, void*)>& call) {
  return device_call(h, call);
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
  if (o->type() != PlObjType::Device) return pl_fail(ERROR_INVALID_FUNCTION);
  DWORD got = 0;
  BOOL ok = device_call(
      h, [&](PlStreamDriver* d, void* ctx) { return d->IoControl(ctx, code, in, inSize, out, outSize, &got); });
  if (returned) *returned = got;
  return ok;
}

HANDLE RegisterDevice(LPCWSTR prefix, DWORD index, LPCWSTR dllPath, DWORD context) {
  if (!prefix || wcslen(prefix) != 3 || index > 9 || !dllPath) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  PlDriverFactory factory = find_factory(dllPath);
  auto hold = std::make_shared<DriverHold>();
  if (!factory) {
    // The driver library installs its factory when it is loaded.
    hold->module = LoadLibrary(dllPath);  // kept loaded while the driver lives
    if (hold->module) factory = find_factory(dllPath);
  }
  if (!factory) {
    hold.reset();  // frees the library
    return pl_fail(ERROR_MOD_NOT_FOUND, nullptr);
  }
  hold->driver.reset(factory(prefix, index, context));
  if (!hold->driver) {
    hold.reset();
    return pl_fail(ERROR_DEV_NOT_EXIST, nullptr);
  }
  auto reg = std::make_shared<PlRegistered>();
  reg->name = upper(prefix) + std::to_wstring(index) + L":";
  reg->hold = hold;
  HANDLE h = pl_handle_alloc(reg);
  std::lock_guard<std::mutex> g(g_lock);
  drivers()[reg->name] = DriverEntry{hold->driver.get(), hold, h};
  return h;
}

BOOL DeregisterDevice(HANDLE device) {
  if (!pl_handle_get_as<PlRegistered>(device, PlObjType::DeviceRegistration)) return FALSE;
  return pl_handle_close(device);
}

BOOL DeactivateDevice(HANDLE device) { return DeregisterDevice(device); }

BOOL GetDeviceInformationByFileHandle(HANDLE file, PDEVMGR_DEVICE_INFORMATION info) {
  if (!info || info->dwSize < sizeof(*info)) return pl_fail(ERROR_INVALID_PARAMETER);
  auto dev = pl_handle_get_as<PlDevice>(file, PlObjType::Device);
  if (!dev) return FALSE;
  HANDLE registration;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = drivers().find(dev->name);
    // The name may since have been deregistered, or given to another driver.
    if (it == drivers().end() || it->second.driver != dev->driver || it->second.hold != dev->hold)
      return pl_fail(ERROR_DEV_NOT_EXIST);
    registration = it->second.registration;
  }
  DWORD size = info->dwSize;
  memset(info, 0, sizeof(*info));
  info->dwSize = size;
  info->hDevice = registration;
  wcsncpy(info->szLegacyName, dev->name.c_str(), 5);
  std::wstring bare = dev->name.substr(0, dev->name.size() - 1);
  swprintf(info->szDeviceName, MAX_PATH, L"$device\\%ls", bare.c_str());
  return TRUE;
}
