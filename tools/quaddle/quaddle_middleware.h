// The factory test's binding of MiddleWare: 32 procedures resolved by name,
// in a fixed order, from the library named by the registry value
// "Middleware" under HKLM "SOFTWARE\Korvex". A procedure the library lacks
// stays empty, and the dialog's calls of an empty procedure do nothing.
#pragma once

#include <windows.h>

#include "shared/records.h"

struct QuaddleMiddleWare {
  HMODULE module = nullptr;
  int (*RegisterClient)(HWND window) = nullptr;
  int (*DeregisterClient)(int client) = nullptr;
  int (*MessageSendEx)(int client, const char* number, const char* text, int encoding, const char* callback) = nullptr;
  int (*MessageRead)(int client, char* number, char* text) = nullptr;
  int (*ModemRssi)() = nullptr;
  const char* (*PhoneNumber)(int index) = nullptr;
  int (*DataConnect)(int client) = nullptr;
  int (*DataDisconnect)(int client) = nullptr;
  int (*ModemEcIo)() = nullptr;
  FARPROC ModemChannel = nullptr;  // resolved, never called
  int (*ModemStatus)() = nullptr;
  int (*ModemRegistration)() = nullptr;
  int (*Dial)(int client, const char* number) = nullptr;
  int (*Answer)(int client) = nullptr;
  int (*HangUp)(int client) = nullptr;
  FARPROC SetUserRoutes = nullptr;  // resolved, never called
  FARPROC AddUserRoute = nullptr;   // resolved, never called
  FARPROC DelUserRoute = nullptr;   // resolved, never called
  int (*SystemPower)(int client, int mode) = nullptr;
  int (*QueryGpsData)(int client, int period) = nullptr;
  int (*GpsReset)(int client, int type) = nullptr;
  int (*PaySystemOn)(int client) = nullptr;
  int (*PaySystemOff)(int client) = nullptr;
  const char* (*TerminalVersion)() = nullptr;
  int (*ModemVolume)(int client, int level) = nullptr;
  int (*ModemMicGain)(int client, int gain) = nullptr;
  int (*GetModemVolume)() = nullptr;
  int (*GetModemMicGain)() = nullptr;
  int (*SaveLogFile)(int client) = nullptr;
  int (*DTMFSend)(int client, char digit) = nullptr;
  FARPROC ReportSysError = nullptr;  // resolved, never called
  int (*DataOption)(int client, int option) = nullptr;
};

// Reads the library path from the registry and binds it: FALSE ("Dll Query
// reg failed!" or "Dll load failed!" logged) when there is no path or the
// library does not load. Each missing procedure logs "<index> load
// failed!" with its place in the table.
BOOL BindMiddleWare(QuaddleMiddleWare* mw);
// Frees the library; every procedure becomes empty.
void UnbindMiddleWare(QuaddleMiddleWare* mw);

// A narrow debug line of the program (the caller ends it with "\n").
void QuaddlePrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
