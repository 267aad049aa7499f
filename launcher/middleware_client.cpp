/*
 * Keeps one process-wide table of procedures looked up by name in a DLL; its slots are null before
 * LoadMiddleWare and after FreeMiddleWare, so the two call wrappers then do nothing.
 */
#include "middleware_client.h"

#include "shared/registry_keys.h"

// Order matters: name i fills procs[i], and the wrappers below use indexes 0 and 1 directly.
const wchar_t* const kMiddleWareProcNames[MIDDLEWARE_PROCS] = {
    L"RegisterClient",
    L"DeregisterClient",
    L"MessageSend",
    L"MessageRead",
    L"ModemRssi",
    L"PhoneNumber",
    L"DataConnect",
    L"DataDisconnect",
    L"ModemEcIo",
    L"ModemChannel",
    L"ModemStatus",
    L"ModemRegistration",
    L"Dial",
    L"Answer",
    L"HangUp",
    L"SetUserRoutes",
    L"AddUserRoute",
    L"DelUserRoute",
    L"SystemPower",
    L"ModelIdentification",
    L"RevisionIdentification",
    L"ManufactureSerialNumber",
    L"QueryGpsData",
    L"GetGpsData",
    L"SetBrightness",
};

namespace {
MiddleWareTable g_mw{};
}

BOOL LoadMiddleWare() {
  // A repeated call takes no second library reference, so one FreeLibrary balances it.
  if (g_mw.module) return TRUE;
  g_mw.module = LoadLibrary(regkeys::kMiddlewareDll);
  if (!g_mw.module) return FALSE;
  for (int i = 0; i < MIDDLEWARE_PROCS; i++) g_mw.procs[i] = GetProcAddress(g_mw.module, kMiddleWareProcNames[i]);
  return TRUE;
}

void FreeMiddleWare() {
  if (g_mw.module) FreeLibrary(g_mw.module);
  // Drops pointers into the unloaded library and lets a later LoadMiddleWare start afresh.
  g_mw = MiddleWareTable{};
}

const MiddleWareTable& GetMiddleWare() { return g_mw; }

int MiddleWareRegisterClient(HWND hwnd) {
  if (!g_mw.procs[0]) return -1;
  return reinterpret_cast<PFN_RegisterClient>(g_mw.procs[0])(hwnd);
}

// Has an effect only before FreeMiddleWare; the procedure's int result is dropped.
void MiddleWareDeregisterClient(int client) {
  if (g_mw.procs[1]) reinterpret_cast<PFN_DeregisterClient>(g_mw.procs[1])(client);
}
