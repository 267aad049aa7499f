// The self-diagnosis program's bindings of MiddleWare: the modem pages' table
// of 13 procedures and the GPS pages' separate table of four, each resolved
// by name from the library named by HKLM "SOFTWARE\Korvex" "Middleware". A
// procedure the library lacks stays empty; the Mw* helpers then give a
// defined outcome (no text, 0, or "no service" for the signal).
#pragma once

#include <windows.h>

#include <string>

#include "shared/records.h"

struct DorvaneModemMw {
  HMODULE module = nullptr;
  const char* (*PhoneNumber)(int index) = nullptr;
  int (*ModemRegistration)() = nullptr;
  int (*ModemRssi)() = nullptr;
  int (*ModemEcIo)() = nullptr;
  int (*Dial)(int client, const char* number) = nullptr;
  int (*HangUp)(int client) = nullptr;
  int (*RegisterClient)(HWND window) = nullptr;
  int (*DeregisterClient)(int client) = nullptr;
  int (*ModemStatus)() = nullptr;
  const char* (*ManufactureSerialNumber)() = nullptr;
  int (*DataConnect)(int client) = nullptr;
  int (*DataDisconnect)(int client) = nullptr;
  int (*DataOption)(int client, int option) = nullptr;
};

struct DorvaneGpsMw {
  HMODULE module = nullptr;
  int (*GpsReset)(int client, int type) = nullptr;
  int (*GetGpsData)(GpsPosition* out) = nullptr;
  int (*RegisterClient)(HWND window) = nullptr;
  int (*DeregisterClient)(int client) = nullptr;
};

// Binds the table: nothing when "Middleware" cannot be read, "Dll load
// failed!" when the library does not load, "<name> load failed!" for each
// missing procedure. With a scripted table set (DorvaneUseScripted) the
// table is a copy of it and no library is loaded.
void BindMiddleWare(DorvaneModemMw* mw);
void BindMiddleWare(DorvaneGpsMw* mw);
// Frees the library; every procedure becomes empty.
void UnbindMiddleWare(DorvaneModemMw* mw);
void UnbindMiddleWare(DorvaneGpsMw* mw);

// Tables the pages use instead of the library (tests); nullptr: the library.
void DorvaneUseScripted(const DorvaneModemMw* modem, const DorvaneGpsMw* gps);

// RSSI reported when the signal cannot be read: no service.
inline constexpr int kRssiNoService = -128;

std::string MwPhoneNumber(const DorvaneModemMw& mw);
std::string MwSerialNumber(const DorvaneModemMw& mw);
int MwRssi(const DorvaneModemMw& mw);
int MwEcIo(const DorvaneModemMw& mw);
int MwRegistration(const DorvaneModemMw& mw);
int MwModemStatus(const DorvaneModemMw& mw);
int MwRegisterClient(const DorvaneModemMw& mw, HWND window);
void MwDeregisterClient(const DorvaneModemMw& mw, int client);
int MwDial(const DorvaneModemMw& mw, int client, const char* number);
void MwHangUp(const DorvaneModemMw& mw, int client);
int MwDataConnect(const DorvaneModemMw& mw, int client);
void MwDataDisconnect(const DorvaneModemMw& mw, int client);
void MwDataOption(const DorvaneModemMw& mw, int client, int option);

int MwRegisterClient(const DorvaneGpsMw& mw, HWND window);
void MwDeregisterClient(const DorvaneGpsMw& mw, int client);
void MwGpsReset(const DorvaneGpsMw& mw, int client, int type);
// The last fix; a zeroed record when none can be read.
GpsPosition MwGetGpsData(const DorvaneGpsMw& mw);

// A narrow debug line of the program ("\n" added by the caller).
void DorvanePrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A debug line with wide texts (%ls) ("\n" added by the caller).
void DorvanePrintW(const wchar_t* fmt, ...);

// The text of HKLM "SOFTWARE\Korvex" name (REG_SZ) in at most chars
// characters, terminator included; false when it cannot be read or does
// not fit.
bool DorvaneReadKorvex(LPCWSTR name, std::wstring* out, size_t chars);
