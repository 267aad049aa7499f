// Binding MiddleWare by the path in the registry, procedure by procedure.
#include "quaddle_middleware.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "shared/registry_keys.h"

// Binds MiddleWare at run time, so the program can run without the library. BindMiddleWare empties
// the table, takes the path from the registry, loads the library and looks up each procedure by
// name. The table owns the loaded module, so its pointers hold only until UnbindMiddleWare.
void QuaddlePrint(const char* fmt, ...) {
  char line[1024];
  va_list args;
  va_start(args, fmt);
  // Cuts the text at 1023 characters; a longer line loses its end, the newline included.
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  OutputDebugStringA(line);
}

namespace {

// The library path of the registry value; empty when it cannot be read. The
// value may be stored without its terminator: only what was read counts.
std::wstring MiddlewarePath() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
  DWORD type = 0, size = 0;
  std::wstring path;
  if (RegQueryValueEx(key, regkeys::kMiddleware, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= sizeof(wchar_t)) {
    path.assign(size / sizeof(wchar_t), L'\0');
    if (RegQueryValueEx(key, regkeys::kMiddleware, nullptr, &type, reinterpret_cast<BYTE*>(&path[0]), &size) !=
        ERROR_SUCCESS)
      path.clear();
    // The second query has set size to the bytes it read, so a value that shrank in between leaves
    // no zero tail.
    path.resize(std::min(path.size(), size / sizeof(wchar_t)));
    // Cuts at the first null: "a.dll" comes out as 5 characters whether stored in 12 bytes with
    // its terminator or in 10 without.
    path.resize(wcsnlen(path.c_str(), path.size()));
  }
  RegCloseKey(key);
  return path;
}

// Fn comes from the field, so the field's declaration alone decides the signature used for the
// call. A name not found stores null.
template <typename Fn>
void Resolve(HMODULE module, int index, const char* name, Fn* slot) {
  FARPROC p = GetProcAddressA(module, name);
  if (!p) QuaddlePrint("%d load failed!\n", index);
  *slot = reinterpret_cast<Fn>(p);
}

}  // namespace

// Expects mw to be default-initialised or bound earlier, as the unbind reads its module. TRUE
// means the library loaded, not that every procedure was found.
BOOL BindMiddleWare(QuaddleMiddleWare* mw) {
  UnbindMiddleWare(mw);
  std::wstring path = MiddlewarePath();
  if (path.empty()) {
    QuaddlePrint("Dll Query reg failed!\n");
    return FALSE;
  }
  HMODULE m = LoadLibrary(path.c_str());
  if (!m) {
    QuaddlePrint("Dll load failed!\n");
    return FALSE;
  }
  mw->module = m;
  // Numbers the log lines of missing procedures: RegisterClient is 0, DataOption 31. An entry
  // inserted earlier shifts those after it.
  int i = 0;
  Resolve(m, i++, "RegisterClient", &mw->RegisterClient);
  Resolve(m, i++, "DeregisterClient", &mw->DeregisterClient);
  Resolve(m, i++, "MessageSendEx", &mw->MessageSendEx);
  Resolve(m, i++, "MessageRead", &mw->MessageRead);
  Resolve(m, i++, "ModemRssi", &mw->ModemRssi);
  Resolve(m, i++, "PhoneNumber", &mw->PhoneNumber);
  Resolve(m, i++, "DataConnect", &mw->DataConnect);
  Resolve(m, i++, "DataDisconnect", &mw->DataDisconnect);
  Resolve(m, i++, "ModemEcIo", &mw->ModemEcIo);
  Resolve(m, i++, "ModemChannel", &mw->ModemChannel);
  Resolve(m, i++, "ModemStatus", &mw->ModemStatus);
  Resolve(m, i++, "ModemRegistration", &mw->ModemRegistration);
  Resolve(m, i++, "Dial", &mw->Dial);
  Resolve(m, i++, "Answer", &mw->Answer);
  Resolve(m, i++, "HangUp", &mw->HangUp);
  Resolve(m, i++, "SetUserRoutes", &mw->SetUserRoutes);
  Resolve(m, i++, "AddUserRoute", &mw->AddUserRoute);
  Resolve(m, i++, "DelUserRoute", &mw->DelUserRoute);
  Resolve(m, i++, "SystemPower", &mw->SystemPower);
  Resolve(m, i++, "QueryGpsData", &mw->QueryGpsData);
  Resolve(m, i++, "GpsReset", &mw->GpsReset);
  Resolve(m, i++, "PaySystemOn", &mw->PaySystemOn);
  Resolve(m, i++, "PaySystemOff", &mw->PaySystemOff);
  Resolve(m, i++, "TerminalVersion", &mw->TerminalVersion);
  Resolve(m, i++, "ModemVolume", &mw->ModemVolume);
  Resolve(m, i++, "ModemMicGain", &mw->ModemMicGain);
  Resolve(m, i++, "GetModemVolume", &mw->GetModemVolume);
  Resolve(m, i++, "GetModemMicGain", &mw->GetModemMicGain);
  Resolve(m, i++, "SaveLogFile", &mw->SaveLogFile);
  Resolve(m, i++, "DTMFSend", &mw->DTMFSend);
  Resolve(m, i++, "ReportSysError", &mw->ReportSysError);
  Resolve(m, i++, "DataOption", &mw->DataOption);
  return TRUE;
}

void UnbindMiddleWare(QuaddleMiddleWare* mw) {
  // A null module is skipped, and the reset below keeps a second call from freeing the library
  // twice.
  if (mw->module) FreeLibrary(mw->module);
  *mw = QuaddleMiddleWare{};
}
