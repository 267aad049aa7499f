// Binding MiddleWare by name, and calls with a defined outcome for
// procedures the library lacks.
#include "pravik_middleware.h"

#include <cstdarg>
#include <cstdio>

#include "shared/registry_keys.h"

namespace {

// Loads a DLL at run time, stores the addresses of its procedures in a struct the caller owns, and
// wraps nearly all of them in helpers that test the pointer before the call. BindMiddleWare fills
// the struct and UnbindMiddleWare empties it, so a helper used before binding or after unbinding
// returns its fallback instead of jumping through a null pointer.
template <typename Fn>
void resolve(HMODULE module, const char* name, Fn* slot) {
  FARPROC p = GetProcAddressA(module, name);
  // A missing procedure is only reported; the null is still stored and binding goes on with the
  // next name.
  if (!p) PravikPrint("%s load failed!\n", name);
  *slot = reinterpret_cast<Fn>(p);
}

}  // namespace

void PravikPrint(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  // Output longer than 511 characters is cut, and the line still ends in a terminator.
  vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  OutputDebugStringA(line);
}

BOOL BindMiddleWare(PravikMiddleWare* mw) {
  // Releases an earlier binding first, so binding twice does not leak a library reference. The
  // struct must therefore be initialised: its module field is read here.
  UnbindMiddleWare(mw);
  mw->module = LoadLibrary(regkeys::kMiddlewareDll);
  if (!mw->module) {
    PravikPrint("Dll load failed!\n");
    return FALSE;
  }
  resolve(mw->module, "PhoneNumber", &mw->PhoneNumber);
  resolve(mw->module, "SetMyNumber", &mw->SetMyNumber);
  resolve(mw->module, "RegisterClient", &mw->RegisterClient);
  resolve(mw->module, "DeregisterClient", &mw->DeregisterClient);
  resolve(mw->module, "ManufactureSerialNumber", &mw->ManufactureSerialNumber);
  resolve(mw->module, "ModemRssi", &mw->ModemRssi);
  resolve(mw->module, "ModemEcIo", &mw->ModemEcIo);
  resolve(mw->module, "Dial", &mw->Dial);
  resolve(mw->module, "HangUp", &mw->HangUp);
  resolve(mw->module, "ModemRegistration", &mw->ModemRegistration);
  return TRUE;
}

void UnbindMiddleWare(PravikMiddleWare* mw) {
  // The handle has to be freed before the assignment below erases it.
  if (mw->module) FreeLibrary(mw->module);
  *mw = PravikMiddleWare{};
}

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty text.
std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

std::string MwPhoneNumber(const PravikMiddleWare& mw) { return mw.PhoneNumber ? text_of(mw.PhoneNumber(0)) : ""; }

std::string MwSerialNumber(const PravikMiddleWare& mw) {
  return mw.ManufactureSerialNumber ? text_of(mw.ManufactureSerialNumber()) : "";
}

int MwSetMyNumber(const PravikMiddleWare& mw, int client, const char* number) {
  return mw.SetMyNumber ? mw.SetMyNumber(client, number) : 0;
}

int MwRegisterClient(const PravikMiddleWare& mw, HWND window) {
  return mw.RegisterClient ? mw.RegisterClient(window) : 0;
}

void MwDeregisterClient(const PravikMiddleWare& mw, int client) {
  if (mw.DeregisterClient) mw.DeregisterClient(client);
}

int MwRssi(const PravikMiddleWare& mw) { return mw.ModemRssi ? mw.ModemRssi() : kRssiNoService; }

int MwDial(const PravikMiddleWare& mw, int client, const char* number) { return mw.Dial ? mw.Dial(client, number) : 0; }

void MwHangUp(const PravikMiddleWare& mw, int client) {
  if (mw.HangUp) mw.HangUp(client);
}

int MwRegistration(const PravikMiddleWare& mw) { return mw.ModemRegistration ? mw.ModemRegistration() : 0; }
