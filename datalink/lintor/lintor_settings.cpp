/*
 * Reads the link's two addresses and the MiddleWare library's path from the registry, and writes
 * one modem setting there. An address that is absent or malformed falls back to its default by
 * itself, so the link configuration needs no error result. Loading the library, in contrast, can
 * fail, and its result must be checked.
 */
#include "lintor_settings.h"

#include <shared/registry_keys.h>

#include <cwchar>

// Accepts exactly four decimal numbers from 0 to 255 separated by dots, with nothing before or
// after. A part may have three digits at most: "007" gives 7, while "0007" and "256" fail. Parts
// are collected aside, so out is unchanged on failure.
BOOL lintor_parse_address(const wchar_t* text, BYTE out[4]) {
  if (!text) return FALSE;
  BYTE parts[4];
  const wchar_t* p = text;
  for (int i = 0; i < 4; i++) {
    if (*p < L'0' || *p > L'9') return FALSE;
    unsigned v = 0;
    int digits = 0;
    while (*p >= L'0' && *p <= L'9') {
      v = v * 10 + static_cast<unsigned>(*p - L'0');
      if (++digits > 3 || v > 255) return FALSE;
      p++;
    }
    parts[i] = static_cast<BYTE>(v);
    if (i < 3) {
      if (*p != L'.') return FALSE;
      p++;
    }
  }
  if (*p) return FALSE;
  for (int i = 0; i < 4; i++) out[i] = parts[i];
  return TRUE;
}

namespace {
void ReadAddress(HKEY key, const wchar_t* name, const wchar_t* fallback, BYTE out[4]) {
  // The zeroed buffer and the size one character short keep the text terminated even if the stored
  // string is not.
  wchar_t text[32] = {};
  DWORD size = sizeof text - sizeof(wchar_t), type = 0;
  if (!key || RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ || !lintor_parse_address(text, out)) {
    lintor_parse_address(fallback, out);
  }
}
}  // namespace

LintorLinkConfig lintor_read_link_config() {
  LintorLinkConfig c{};
  HKEY key = nullptr;
  // A null key makes ReadAddress use the defaults.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, LINTOR_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) key = nullptr;
  ReadAddress(key, LINTOR_OWN_ADDRESS_VALUE, LINTOR_OWN_ADDRESS_DEFAULT, c.own);
  ReadAddress(key, LINTOR_PEER_ADDRESS_VALUE, LINTOR_PEER_ADDRESS_DEFAULT, c.peer);
  if (key) RegCloseKey(key);
  return c;
}

// TRUE means that the library was loaded, not that each function was found: a missing export is
// logged by its index and leaves a null pointer. On failure the structure holds no module, so
// freeing it does nothing.
BOOL lintor_load_middleware(LintorMiddleware* mw) {
  *mw = LintorMiddleware{};
  wchar_t path[65] = {};  // at most 128 bytes of text
  DWORD size = 128, type = 0;
  HKEY key = nullptr;
  LONG r = RegOpenKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, KEY_READ, &key);
  if (r == ERROR_SUCCESS) {
    r = RegQueryValueEx(key, regkeys::kMiddleware, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
  }
  if (r != ERROR_SUCCESS || type != REG_SZ || !path[0]) {
    OutputDebugString(L"Dll Query reg failed!\r\n");
    return FALSE;
  }
  mw->module = LoadLibrary(path);
  if (!mw->module) {
    OutputDebugString(L"Dll load failed!\r\n");
    return FALSE;
  }
  // The order must match the indexes of procs in the assignments below.
  static const wchar_t* const kNames[] = {L"RegisterClient", L"DeregisterClient", L"DataConnect",  L"DataDisconnect",
                                          L"DataOption",     L"SetPayState",      L"SaveLogFileEx"};
  FARPROC procs[7];
  for (int i = 0; i < 7; i++) {
    procs[i] = GetProcAddress(mw->module, kNames[i]);
    if (!procs[i]) {
      wchar_t line[32];
      wsprintf(line, L"%d load failed!\r\n", i);
      OutputDebugString(line);
    }
  }
  mw->RegisterClient = reinterpret_cast<MwRegisterClient>(procs[0]);
  mw->DeregisterClient = reinterpret_cast<MwDeregisterClient>(procs[1]);
  mw->DataConnect = reinterpret_cast<MwDataConnect>(procs[2]);
  mw->DataDisconnect = reinterpret_cast<MwDataDisconnect>(procs[3]);
  mw->DataOption = reinterpret_cast<MwDataOption>(procs[4]);
  mw->SetPayState = reinterpret_cast<MwSetPayState>(procs[5]);
  mw->SaveLogFileEx = reinterpret_cast<MwSaveLogFileEx>(procs[6]);
  return TRUE;
}

// Clearing the structure drops pointers into the unloaded library and makes a second call
// harmless.
void lintor_free_middleware(LintorMiddleware* mw) {
  if (mw->module) FreeLibrary(mw->module);
  *mw = LintorMiddleware{};
}

void lintor_set_modem_init() {
  HKEY key = nullptr;
  DWORD disp = 0;
  // Opens the key if it exists and creates it otherwise.
  LONG r = RegCreateKeyEx(HKEY_LOCAL_MACHINE, L"Drivers\\Unimodem\\Init", 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_WRITE, nullptr, &key, &disp);
  if (r != ERROR_SUCCESS) {
    wchar_t line[64];
    wsprintf(line, L"Fail to RegCreateKeyEx %d\r\n", static_cast<int>(r));
    OutputDebugString(line);
    return;
  }
  DWORD one = 1;
  RegSetValueEx(key, L"SkipInit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  OutputDebugString(L"SetModemInit OK!\r\n");
}
