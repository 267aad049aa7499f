// The RAS phone book: one registry key an entry under HKEY_CURRENT_USER
// "Comm\RasBook", one value a property, so the entries are readable in the
// device's registry file. Passwords are never written.
#include <cwchar>
#include <string>

#include "pl_ras.h"
#include "pl_registry.h"
#include "ras_internal.h"

namespace {

// Keeps dial-up entries in the registry and hands them to the Ras calls and, through
// ras::read_entry, to the dialler. A name passes name_ok before open_entry joins it to the book's
// path, and a key stays open only for the one call, so nothing is cached. Reads lay the stored
// values over default_entry. Only RasSetEntryProperties creates a key, so it must run before an
// entry can be dialled or given a user name. The phoneBook arguments are not used.
const wchar_t* kBook = L"Comm\\RasBook";

std::wstring key_of(LPCWSTR name) { return std::wstring(kBook) + L"\\" + name; }

bool name_ok(LPCWSTR name) {
  if (!name || !*name) return false;
  // Counting stops one past the limit, which is enough to tell that a name is too long: with a
  // limit of 20, a longer name counts 21 and fails.
  size_t len = wcsnlen(name, RAS_MaxEntryName + 1);
  // A backslash would turn the name into a path to a deeper key. The length test comes first, so
  // wcschr only searches text known to end.
  return len <= RAS_MaxEntryName && !wcschr(name, L'\\');
}

// Null on any failure, a missing entry included; otherwise the caller must close the key.
HKEY open_entry(LPCWSTR name, bool create) {
  HKEY k = nullptr;
  LONG r = create ? RegCreateKeyEx(HKEY_CURRENT_USER, key_of(name).c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr)
                  : RegOpenKeyEx(HKEY_CURRENT_USER, key_of(name).c_str(), 0, 0, &k);
  return r == ERROR_SUCCESS ? k : nullptr;
}

void put_dword(HKEY k, LPCWSTR value, DWORD v) { RegSetValueEx(k, value, 0, REG_DWORD, (const BYTE*)&v, sizeof v); }

void put_text(HKEY k, LPCWSTR value, const WCHAR* text, size_t cap) {
  size_t len = wcsnlen(text, cap - 1);
  std::wstring s(text, len);
  // The size is in bytes and counts the terminator: "1501" is stored as 5 characters.
  RegSetValueEx(k, value, 0, REG_SZ, (const BYTE*)s.c_str(), (DWORD)((len + 1) * sizeof(WCHAR)));
}

void get_dword(HKEY k, LPCWSTR value, DWORD* v) {
  DWORD size = sizeof *v, type = 0;
  // The result is not looked at, so the caller must fill *v first; read_entry puts the default
  // there.
  RegQueryValueEx(k, value, nullptr, &type, (LPBYTE)v, &size);
}

void get_text(HKEY k, LPCWSTR value, WCHAR* text, size_t cap) {
  DWORD size = (DWORD)(cap * sizeof(WCHAR)), type = 0;
  // Unlike a number, a text that can't be read becomes empty and does not keep its default.
  if (RegQueryValueEx(k, value, nullptr, &type, (LPBYTE)text, &size) != ERROR_SUCCESS) text[0] = 0;
  text[cap - 1] = 0;
}

template <size_t N>
void set(WCHAR (&field)[N], const wchar_t* v) {
  // wcsncpy adds no terminator when v fills the field, hence the explicit one.
  wcsncpy(field, v, N - 1);
  field[N - 1] = 0;
}

// The properties an entry starts from.
RASENTRY default_entry() {
  RASENTRY e{};
  e.dwSize = sizeof e;
  e.dwfOptions = RASEO_IpHeaderCompression | RASEO_SwCompression;
  e.dwCountryID = 1;
  e.dwCountryCode = 1;
  e.dwfNetProtocols = RASNP_Ip;
  e.dwFramingProtocol = RASFP_Ppp;
  set(e.szDeviceType, RASDT_Modem);
  return e;
}

}  // namespace

namespace ras {

bool read_entry(LPCWSTR name, RASENTRY* e, std::wstring* user) {
  HKEY k = name_ok(name) ? open_entry(name, false) : nullptr;
  // On false neither e nor user has been written.
  if (!k) return false;
  *e = default_entry();
  get_dword(k, L"Options", &e->dwfOptions);
  get_dword(k, L"CountryID", &e->dwCountryID);
  get_dword(k, L"CountryCode", &e->dwCountryCode);
  get_dword(k, L"NetProtocols", &e->dwfNetProtocols);
  get_dword(k, L"FramingProtocol", &e->dwFramingProtocol);
  get_text(k, L"AreaCode", e->szAreaCode, RAS_MaxAreaCode + 1);
  get_text(k, L"LocalPhoneNumber", e->szLocalPhoneNumber, RAS_MaxPhoneNumber + 1);
  get_text(k, L"DeviceType", e->szDeviceType, RAS_MaxDeviceType + 1);
  get_text(k, L"DeviceName", e->szDeviceName, RAS_MaxDeviceName + 1);
  if (user) {
    WCHAR u[UNLEN + 1];
    get_text(k, L"User", u, UNLEN + 1);
    *user = u;
  }
  RegCloseKey(k);
  return true;
}

}  // namespace ras

DWORD RasValidateEntryName(LPCWSTR phoneBook, LPCWSTR name) {
  if (!name_ok(name)) return ERROR_INVALID_NAME;
  HKEY k = open_entry(name, false);
  // Success means the name is free to use. The key is opened without creating it, so asking leaves
  // no entry behind.
  if (!k) return 0;
  RegCloseKey(k);
  return ERROR_ALREADY_EXISTS;
}

DWORD RasGetEntryProperties(LPCWSTR phoneBook, LPCWSTR name, LPRASENTRY entry, LPDWORD entrySize, LPBYTE devInfo,
                            LPDWORD devInfoSize) {
  if (!entrySize) return ERROR_INVALID_PARAMETER;
  if (devInfoSize) *devInfoSize = 0;
  // A null entry is the way to ask for the size. This test also comes before dwSize is read from
  // the buffer.
  if (!entry || *entrySize < sizeof(RASENTRY)) {
    *entrySize = sizeof(RASENTRY);
    return ERROR_BUFFER_TOO_SMALL;
  }
  if (entry->dwSize != sizeof(RASENTRY)) return ERROR_INVALID_SIZE;
  if (!name || !*name) {
    *entry = default_entry();
    return 0;
  }
  RASENTRY e;
  // A malformed name gives the same error as a missing entry.
  if (!ras::read_entry(name, &e, nullptr)) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  *entry = e;
  return 0;
}

DWORD RasSetEntryProperties(LPCWSTR phoneBook, LPCWSTR name, LPRASENTRY entry, DWORD entrySize, LPBYTE devInfo,
                            DWORD devInfoSize) {
  if (!name_ok(name)) return ERROR_INVALID_NAME;
  // Checked before the key is created, so a bad structure leaves no empty entry.
  if (!entry || entrySize < sizeof(RASENTRY) || entry->dwSize != sizeof(RASENTRY)) return ERROR_INVALID_SIZE;
  HKEY k = open_entry(name, true);
  if (!k) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  put_dword(k, L"Options", entry->dwfOptions);
  put_dword(k, L"CountryID", entry->dwCountryID);
  put_dword(k, L"CountryCode", entry->dwCountryCode);
  put_dword(k, L"NetProtocols", entry->dwfNetProtocols);
  put_dword(k, L"FramingProtocol", entry->dwFramingProtocol);
  put_text(k, L"AreaCode", entry->szAreaCode, RAS_MaxAreaCode + 1);
  put_text(k, L"LocalPhoneNumber", entry->szLocalPhoneNumber, RAS_MaxPhoneNumber + 1);
  put_text(k, L"DeviceType", entry->szDeviceType, RAS_MaxDeviceType + 1);
  put_text(k, L"DeviceName", entry->szDeviceName, RAS_MaxDeviceName + 1);
  RegCloseKey(k);
  return 0;
}

DWORD RasSetEntryDialParams(LPCWSTR phoneBook, LPRASDIALPARAMS params, BOOL removePassword) {
  if (!params || params->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_SIZE;
  if (!name_ok(params->szEntryName)) return ERROR_INVALID_NAME;
  // Opened without creating: a user name can only be added to an entry that exists.
  HKEY k = open_entry(params->szEntryName, false);
  if (!k) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  put_text(k, L"User", params->szUserName, UNLEN + 1);
  put_text(k, L"Domain", params->szDomain, DNLEN + 1);
  RegCloseKey(k);
  return 0;
}
