// Binding MiddleWare by name, and calls with a defined outcome for
// procedures the library lacks.
#include "dorvane_middleware.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "shared/registry_keys.h"

namespace {

const DorvaneModemMw* g_scriptedModem = nullptr;
const DorvaneGpsMw* g_scriptedGps = nullptr;

template <typename Fn>
void resolve(HMODULE module, const char* name, Fn* slot) {
  FARPROC p = GetProcAddressA(module, name);
  if (!p) DorvanePrint("%s load failed!\n", name);
  *slot = reinterpret_cast<Fn>(p);
}

// The library named in the registry, or nullptr (logged when it will not load).
HMODULE load_library() {
  std::wstring path;
  if (!DorvaneReadKorvex(regkeys::kMiddleware, &path, 64)) return nullptr;
  HMODULE module = LoadLibrary(path.c_str());
  if (!module) DorvanePrint("Dll load failed!\n");
  return module;
}

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

void DorvanePrint(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  OutputDebugStringA(line);
}

void DorvanePrintW(const wchar_t* fmt, ...) {
  wchar_t line[512];
  va_list args;
  va_start(args, fmt);
  if (vswprintf(line, 512, fmt, args) < 0) line[511] = L'\0';
  va_end(args);
  OutputDebugString(line);
}

bool DorvaneReadKorvex(LPCWSTR name, std::wstring* out, size_t chars) {
  HKEY key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::wstring buf(chars, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(chars * sizeof(wchar_t));
  LONG r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&buf[0]), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  buf.resize(wcsnlen(buf.c_str(), chars));
  if (buf.size() >= chars) return false;  // no room for the terminator
  *out = buf;
  return true;
}

void DorvaneUseScripted(const DorvaneModemMw* modem, const DorvaneGpsMw* gps) {
  g_scriptedModem = modem;
  g_scriptedGps = gps;
}

void BindMiddleWare(DorvaneModemMw* mw) {
  UnbindMiddleWare(mw);
  if (g_scriptedModem) {
    *mw = *g_scriptedModem;
    mw->module = nullptr;
    return;
  }
  HMODULE m = load_library();
  if (!m) return;
  mw->module = m;
  resolve(m, "PhoneNumber", &mw->PhoneNumber);
  resolve(m, "ModemRegistration", &mw->ModemRegistration);
  resolve(m, "ModemRssi", &mw->ModemRssi);
  resolve(m, "ModemEcIo", &mw->ModemEcIo);
  resolve(m, "Dial", &mw->Dial);
  resolve(m, "HangUp", &mw->HangUp);
  resolve(m, "RegisterClient", &mw->RegisterClient);
  resolve(m, "DeregisterClient", &mw->DeregisterClient);
  resolve(m, "ModemStatus", &mw->ModemStatus);
  resolve(m, "ManufactureSerialNumber", &mw->ManufactureSerialNumber);
  resolve(m, "DataConnect", &mw->DataConnect);
  resolve(m, "DataDisconnect", &mw->DataDisconnect);
  resolve(m, "DataOption", &mw->DataOption);
}

void BindMiddleWare(DorvaneGpsMw* mw) {
  UnbindMiddleWare(mw);
  if (g_scriptedGps) {
    *mw = *g_scriptedGps;
    mw->module = nullptr;
    return;
  }
  HMODULE m = load_library();
  if (!m) return;
  mw->module = m;
  resolve(m, "GpsReset", &mw->GpsReset);
  resolve(m, "GetGpsData", &mw->GetGpsData);
  resolve(m, "RegisterClient", &mw->RegisterClient);
  resolve(m, "DeregisterClient", &mw->DeregisterClient);
}

void UnbindMiddleWare(DorvaneModemMw* mw) {
  if (mw->module) FreeLibrary(mw->module);
  *mw = DorvaneModemMw{};
}

void UnbindMiddleWare(DorvaneGpsMw* mw) {
  if (mw->module) FreeLibrary(mw->module);
  *mw = DorvaneGpsMw{};
}

std::string MwPhoneNumber(const DorvaneModemMw& mw) { return mw.PhoneNumber ? text_of(mw.PhoneNumber(0)) : ""; }
std::string MwSerialNumber(const DorvaneModemMw& mw) {
  return mw.ManufactureSerialNumber ? text_of(mw.ManufactureSerialNumber()) : "";
}
int MwRssi(const DorvaneModemMw& mw) { return mw.ModemRssi ? mw.ModemRssi() : kRssiNoService; }
int MwEcIo(const DorvaneModemMw& mw) { return mw.ModemEcIo ? mw.ModemEcIo() : 0; }
int MwRegistration(const DorvaneModemMw& mw) { return mw.ModemRegistration ? mw.ModemRegistration() : 0; }
int MwModemStatus(const DorvaneModemMw& mw) { return mw.ModemStatus ? mw.ModemStatus() : 0; }
int MwRegisterClient(const DorvaneModemMw& mw, HWND window) {
  return mw.RegisterClient ? mw.RegisterClient(window) : 0;
}
void MwDeregisterClient(const DorvaneModemMw& mw, int client) {
  if (mw.DeregisterClient) mw.DeregisterClient(client);
}
int MwDial(const DorvaneModemMw& mw, int client, const char* number) { return mw.Dial ? mw.Dial(client, number) : 0; }
void MwHangUp(const DorvaneModemMw& mw, int client) {
  if (mw.HangUp) mw.HangUp(client);
}
int MwDataConnect(const DorvaneModemMw& mw, int client) { return mw.DataConnect ? mw.DataConnect(client) : 0; }
void MwDataDisconnect(const DorvaneModemMw& mw, int client) {
  if (mw.DataDisconnect) mw.DataDisconnect(client);
}
void MwDataOption(const DorvaneModemMw& mw, int client, int option) {
  if (mw.DataOption) mw.DataOption(client, option);
}

int MwRegisterClient(const DorvaneGpsMw& mw, HWND window) { return mw.RegisterClient ? mw.RegisterClient(window) : 0; }
void MwDeregisterClient(const DorvaneGpsMw& mw, int client) {
  if (mw.DeregisterClient) mw.DeregisterClient(client);
}
void MwGpsReset(const DorvaneGpsMw& mw, int client, int type) {
  if (mw.GpsReset) mw.GpsReset(client, type);
}
GpsPosition MwGetGpsData(const DorvaneGpsMw& mw) {
  GpsPosition p{};
  if (mw.GetGpsData && !mw.GetGpsData(&p)) p = GpsPosition{};
  return p;
}
