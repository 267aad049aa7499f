// Lintor's settings: its own and its peer's PPP address (registry values
// under HKLM "SOFTWARE\Korvex\Lintor", dotted text) and the MiddleWare
// binding it uses.
#pragma once

#include <windows.h>

#include "lintor_link.h"

#define LINTOR_SETTINGS_KEY L"SOFTWARE\\Korvex\\Lintor"
#define LINTOR_OWN_ADDRESS_VALUE L"OwnAddress"
#define LINTOR_PEER_ADDRESS_VALUE L"PeerAddress"
#define LINTOR_OWN_ADDRESS_DEFAULT L"10.64.64.1"
#define LINTOR_PEER_ADDRESS_DEFAULT L"192.168.1.100"

// Parses "a.b.c.d" (each 0..255) into 4 bytes; FALSE for anything else.
BOOL lintor_parse_address(const wchar_t* text, BYTE out[4]);
// Reads both addresses; a missing or malformed value gives its default.
LintorLinkConfig lintor_read_link_config();

// MiddleWare's procedures as Lintor binds them, by name, in this order.
typedef int (*MwRegisterClient)(HWND window);
typedef int (*MwDeregisterClient)(int client);
typedef int (*MwDataConnect)(int client);
typedef int (*MwDataDisconnect)(int client);
typedef int (*MwDataOption)(int client, int option);
typedef int (*MwSetPayState)(HWND window, int state);
typedef int (*MwSaveLogFileEx)(int client);

struct LintorMiddleware {
  HMODULE module = nullptr;
  MwRegisterClient RegisterClient = nullptr;
  MwDeregisterClient DeregisterClient = nullptr;
  MwDataConnect DataConnect = nullptr;
  MwDataDisconnect DataDisconnect = nullptr;
  MwDataOption DataOption = nullptr;  // bound, never called
  MwSetPayState SetPayState = nullptr;
  MwSaveLogFileEx SaveLogFileEx = nullptr;  // bound, never called
};

// LoadMiddleware: the library named by HKLM "SOFTWARE\Korvex" "Middleware";
// a missing procedure is logged and left empty. FALSE when the value or the
// library is missing.
BOOL lintor_load_middleware(LintorMiddleware* mw);
void lintor_free_middleware(LintorMiddleware* mw);
// SetModemInit: HKLM "Drivers\Unimodem\Init" "SkipInit" = 1.
void lintor_set_modem_init();
