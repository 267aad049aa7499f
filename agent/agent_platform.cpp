/*
 * Binds the Agent's request queue and data call to the platform's message-queue and RAS functions.
 * The queue is opened for reading and gives one record per Read until it is closed. For the data
 * call, CreateEntry makes the phone-book entry that Dial later names, and both get their
 * parameters from DialParams, so a changed user name in the registry takes effect at the next
 * dial.
 */
#include "agent_platform.h"

#include <cwchar>

#include "agent_log.h"
#include "shared/registry_keys.h"
#include "shared/window_names.h"

// ---- "Message Queue" ----------------------------------------------------------------

bool PlatformRequestQueue::Open() {
  if (queue_) return true;
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof options;
  // Lets the read end exist and stay usable while no writer has the queue open.
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = kMessages;
  options.cbMaxMessage = kMessageBytes;
  options.bReadAccess = TRUE;
  queue_ = CreateMsgQueue(names::kAgentQueue, &options);
  return queue_ != nullptr;
}

void PlatformRequestQueue::Close() {
  if (!queue_) return;
  CloseMsgQueue(queue_);
  queue_ = nullptr;
}

bool PlatformRequestQueue::Read(AgentRequest* request) {
  if (!queue_) return false;
  DWORD bytes = 0, flags = 0;
  // False after 1 ms without a record is what ends the caller's read loop. A short record leaves
  // the remaining bytes as the caller set them.
  return ReadMsgQueue(queue_, request->bytes, sizeof request->bytes, &bytes, 1, &flags) != FALSE;
}

// ---- "Korvex COM1" --------------------------------------------------------------------

void PlatformRasDialer::DialParams(RASDIALPARAMS* params) {
  *params = {};
  params->dwSize = sizeof *params;
  // The structure was zeroed and each text field has room for one more than its limit, so the
  // copies stay terminated even at full length.
  std::wcsncpy(params->szEntryName, kEntryName, RAS_MaxEntryName);
  std::wcsncpy(params->szPhoneNumber, kPhoneNumber, RAS_MaxPhoneNumber);
  std::wcsncpy(params->szUserName, kDefaultUserName, UNLEN);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, regkeys::kKorvex, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    WCHAR name[UNLEN + 1] = {};
    DWORD size = sizeof name - sizeof(WCHAR);
    if (RegQueryValueEx(key, kUserNameValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(name), &size) == ERROR_SUCCESS)
      std::wcsncpy(params->szUserName, name, UNLEN);
    RegCloseKey(key);
  }
}

bool PlatformRasDialer::CreateEntry() {
  // An entry that exists is left as it is, with its stored settings; Dial supplies its own
  // parameters anyway.
  if (RasValidateEntryName(nullptr, kEntryName) == ERROR_ALREADY_EXISTS) {
    AgentLog("RAS Entry already exist");
    return true;
  }
  RASENTRY entry = {};
  entry.dwSize = sizeof entry;
  DWORD size = sizeof entry;
  DWORD err = RasGetEntryProperties(nullptr, L"", &entry, &size, nullptr, nullptr);
  if (err != 0) {
    AgentLog("[E] Unable to read entry properties %lu", static_cast<unsigned long>(err));
    return false;
  }
  // 0x28: no IP header compression, no LCP extensions.
  entry.dwfOptions = RASEO_IpHeaderCompression | RASEO_DisableLcpExtensions;
  entry.dwCountryCode = 1;
  std::wcsncpy(entry.szLocalPhoneNumber, kPhoneNumber, RAS_MaxPhoneNumber);
  entry.dwfNetProtocols = RASNP_Ip;
  entry.dwFramingProtocol = RASFP_Ppp;
  std::wcsncpy(entry.szDeviceType, RASDT_Modem, RAS_MaxDeviceType);
  std::wcsncpy(entry.szDeviceName, kEntryName, RAS_MaxDeviceName);
  err = RasSetEntryProperties(nullptr, kEntryName, &entry, sizeof entry, nullptr, 0);
  if (err != 0) {
    AgentLog("[E] Unable to create entry properties %lu", static_cast<unsigned long>(err));
    return false;
  }
  RASDIALPARAMS params;
  DialParams(&params);
  err = RasSetEntryDialParams(nullptr, &params, FALSE);
  if (err != 0) {
    AgentLog("[E] Unable to set dial params %lu", static_cast<unsigned long>(err));
    return false;
  }
  return true;
}

DWORD PlatformRasDialer::Dial(uintptr_t* conn) {
  RASDIALPARAMS params;
  DialParams(&params);
  HRASCONN h = nullptr;
  // With a window as notifier RasDial returns before the call is up, and progress follows as
  // WM_RASDIALEVENT. The handle is passed on even after an error, because RAS may still hold a
  // connection that needs hanging up.
  DWORD err = RasDial(nullptr, nullptr, &params, RAS_NOTIFIER_HWND, window_, &h);
  *conn = reinterpret_cast<uintptr_t>(h);
  return err;
}
