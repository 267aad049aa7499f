// The provisioning program's binding of MiddleWare: the ten procedures it
// uses, resolved by name from "MiddleWare.dll". A procedure the library
// lacks stays empty; calling it through the Mw* helpers then gives a defined
// outcome (no text, 0, or "no service" for the signal).
#pragma once

#include <windows.h>

#include <string>

struct PravikMiddleWare {
  HMODULE module = nullptr;
  const char* (*PhoneNumber)(int index) = nullptr;
  int (*SetMyNumber)(int client, const char* number) = nullptr;
  int (*RegisterClient)(HWND window) = nullptr;
  int (*DeregisterClient)(int client) = nullptr;
  const char* (*ManufactureSerialNumber)() = nullptr;
  int (*ModemRssi)() = nullptr;
  int (*ModemEcIo)() = nullptr;
  int (*Dial)(int client, const char* number) = nullptr;
  int (*HangUp)(int client) = nullptr;
  int (*ModemRegistration)() = nullptr;
};

// Loads the library and resolves the procedures ("Dll load failed!" when it
// cannot be loaded, "<name> load failed!" for each missing procedure).
// FALSE when the library did not load.
BOOL BindMiddleWare(PravikMiddleWare* mw);
// Frees the library; every procedure becomes empty.
void UnbindMiddleWare(PravikMiddleWare* mw);

// RSSI reported when the signal cannot be read: no service.
inline constexpr int kRssiNoService = -128;

std::string MwPhoneNumber(const PravikMiddleWare& mw);
std::string MwSerialNumber(const PravikMiddleWare& mw);
int MwSetMyNumber(const PravikMiddleWare& mw, int client, const char* number);
int MwRegisterClient(const PravikMiddleWare& mw, HWND window);
void MwDeregisterClient(const PravikMiddleWare& mw, int client);
int MwRssi(const PravikMiddleWare& mw);
int MwDial(const PravikMiddleWare& mw, int client, const char* number);
void MwHangUp(const PravikMiddleWare& mw, int client);
int MwRegistration(const PravikMiddleWare& mw);

// A narrow debug line of the program ("\n" added by the caller).
void PravikPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
