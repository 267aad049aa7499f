// Dial-up networking: phone-book entries, dial, hang-up, connection state.
//
// Entries live in the device's registry (HKEY_CURRENT_USER, key
// "Comm\RasBook\<entry>", one value a property; passwords are never stored). Connections
// are shared by the device's programs: any program sees every dial with
// RasEnumConnections and RasGetConnectStatus. A dial runs on a thread of the
// dialling program and reports each state to the notifier window as
// WM_RASDIALEVENT (wParam the RASCONNSTATE, lParam the error, 0 for none).
// The emulated terminal has no modem link at this level: once connected,
// data flows over the host's network. How the call goes is the device
// setting described at the end.
#pragma once

#include "pl_kernel.h"

#define WM_RASDIALEVENT 0xCCCD

#define RAS_MaxEntryName 20
#define RAS_MaxDeviceType 16
#define RAS_MaxDeviceName 32
#define RAS_MaxPhoneNumber 128
#define RAS_MaxAreaCode 10
#define RAS_MaxCallbackNumber 48
#define UNLEN 256
#define PWLEN 256
#define DNLEN 15

// Results of the Ras calls (0 = success).
#ifndef ERROR_BUFFER_TOO_SMALL
#define ERROR_BUFFER_TOO_SMALL 603L
#endif
#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623L
#define ERROR_REMOTE_DISCONNECTION 629L
#define ERROR_INVALID_SIZE 632L
#define ERROR_PORT_NOT_AVAILABLE 633L
#define ERROR_LINE_BUSY 676L
#define ERROR_NO_ANSWER 678L
#define ERROR_NO_CARRIER 679L

// RASENTRY.dwfOptions
#define RASEO_IpHeaderCompression 0x00000008
#define RASEO_SwCompression 0x00000200
#define RASEO_DisableLcpExtensions 0x00000020
// RASENTRY.dwfNetProtocols, dwFramingProtocol
#define RASNP_Ip 0x00000004
#define RASFP_Ppp 0x00000001
#define RASDT_Modem L"modem"

PL_DECLARE_HANDLE(HRASCONN);
typedef HRASCONN* LPHRASCONN;

typedef enum tagRASCONNSTATE {
  RASCS_OpenPort = 0,
  RASCS_PortOpened,
  RASCS_ConnectDevice,
  RASCS_DeviceConnected,
  RASCS_AllDevicesConnected,
  RASCS_Authenticate,
  RASCS_AuthNotify,
  RASCS_AuthRetry,
  RASCS_AuthCallback,
  RASCS_AuthChangePassword,
  RASCS_AuthProject,
  RASCS_AuthLinkSpeed,
  RASCS_AuthAck,
  RASCS_ReAuthenticate,
  RASCS_Authenticated,
  RASCS_PrepareForCallback,
  RASCS_WaitForModemReset,
  RASCS_WaitForCallback,
  RASCS_Projected,
  RASCS_Interactive = 0x1000,
  RASCS_RetryAuthentication,
  RASCS_CallbackSetByCaller,
  RASCS_PasswordExpired,
  RASCS_Connected = 0x2000,
  RASCS_Disconnected,
} RASCONNSTATE;

typedef struct tagRASIPADDR {
  BYTE a, b, c, d;
} RASIPADDR;

typedef struct tagRASENTRY {
  DWORD dwSize;
  DWORD dwfOptions;
  DWORD dwCountryID;
  DWORD dwCountryCode;
  WCHAR szAreaCode[RAS_MaxAreaCode + 1];
  WCHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
  DWORD dwAlternateOffset;
  RASIPADDR ipaddr;
  RASIPADDR ipaddrDns;
  RASIPADDR ipaddrDnsAlt;
  RASIPADDR ipaddrWins;
  RASIPADDR ipaddrWinsAlt;
  DWORD dwFrameSize;
  DWORD dwfNetProtocols;
  DWORD dwFramingProtocol;
  WCHAR szScript[MAX_PATH];
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  DWORD dwChannels;
  DWORD dwReserved1;
  DWORD dwReserved2;
} RASENTRY, *LPRASENTRY;

typedef struct tagRASDIALPARAMS {
  DWORD dwSize;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
  WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  WCHAR szCallbackNumber[RAS_MaxCallbackNumber + 1];
  WCHAR szUserName[UNLEN + 1];
  WCHAR szPassword[PWLEN + 1];
  WCHAR szDomain[DNLEN + 1];
} RASDIALPARAMS, *LPRASDIALPARAMS;

typedef struct tagRASDIALEXTENSIONS {
  DWORD dwSize;
  DWORD dwfOptions;
  HWND hwndParent;
  ULONG_PTR reserved;
} RASDIALEXTENSIONS, *LPRASDIALEXTENSIONS;

typedef struct tagRASCONN {
  DWORD dwSize;
  HRASCONN hrasconn;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
} RASCONN, *LPRASCONN;

typedef struct tagRASCONNSTATUS {
  DWORD dwSize;
  RASCONNSTATE rasconnstate;
  DWORD dwError;
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
} RASCONNSTATUS, *LPRASCONNSTATUS;

// RasDial's notifierType for a window handle notifier.
#define RAS_NOTIFIER_HWND 0xFFFFFFFF

// 0 when name can be a new entry; ERROR_ALREADY_EXISTS when it is one;
// ERROR_INVALID_NAME when empty, too long or holding '\'. phoneBook: NULL.
PLAPI DWORD RasValidateEntryName(LPCWSTR phoneBook, LPCWSTR name);
// The entry's properties; an empty or NULL name gives the default entry. A
// NULL entry or a *entrySize below sizeof(RASENTRY) sets *entrySize and
// returns ERROR_BUFFER_TOO_SMALL; entry->dwSize must be sizeof(RASENTRY)
// (ERROR_INVALID_SIZE). Device information: none (*devInfoSize = 0).
PLAPI DWORD RasGetEntryProperties(LPCWSTR phoneBook, LPCWSTR name, LPRASENTRY entry, LPDWORD entrySize, LPBYTE devInfo,
                                  LPDWORD devInfoSize);
// Creates or replaces the entry.
PLAPI DWORD RasSetEntryProperties(LPCWSTR phoneBook, LPCWSTR name, LPRASENTRY entry, DWORD entrySize, LPBYTE devInfo,
                                  DWORD devInfoSize);
// Stores the user name and domain for params->szEntryName
// (which must exist). The password is not stored.
PLAPI DWORD RasSetEntryDialParams(LPCWSTR phoneBook, LPRASDIALPARAMS params, BOOL removePassword);
// Dials params->szEntryName (its number, unless params gives one). With a
// window notifier (notifierType RAS_NOTIFIER_HWND) it returns at once and the
// states follow as WM_RASDIALEVENT; with none it returns when the call is
// connected (0) or has failed (the error). *conn gets the connection either
// way, to be given to RasHangUp.
PLAPI DWORD RasDial(LPRASDIALEXTENSIONS extensions, LPCWSTR phoneBook, LPRASDIALPARAMS params, DWORD notifierType,
                    LPVOID notifier, LPHRASCONN conn);
// Ends the call and frees the connection; a call not yet disconnected
// reports RASCS_Disconnected (error 0) to its notifier.
PLAPI DWORD RasHangUp(HRASCONN conn);
// The device's calls that are dialling or connected. conns[0].dwSize must be
// sizeof(RASCONN); a buffer too small (or none, while there are calls) gets
// ERROR_BUFFER_TOO_SMALL and the size needed in *size.
PLAPI DWORD RasEnumConnections(LPRASCONN conns, LPDWORD size, LPDWORD count);
PLAPI DWORD RasGetConnectStatus(HRASCONN conn, LPRASCONNSTATUS status);

// ---- the emulated terminal's data network (sim/, control tool, tests) ---------
// Each dial asks the modem (the modem simulator behind "COM7:", through its
// control socket): a modem switched off, resetting, with a locked SIM or out
// of service fails the dial (ERROR_PORT_NOT_AVAILABLE); its data-call result
// decides the rest (busy, no carrier, connect), and a connected call ends when
// the modem ends it (reset, switched off, dropped): ERROR_REMOTE_DISCONNECTION.
// Without a modem simulator the call connects. The device setting
// "<root>/config/datacall" forces an outcome instead (for tests), one line,
// e.g. "busy" or "drop 60000 step 500":
//   connect       the call connects
//   busy          the network is busy: ERROR_LINE_BUSY
//   fail          no carrier: ERROR_NO_CARRIER
//   drop <ms>     connects, then the network drops it after <ms> terminal ms
//                 (RASCS_Disconnected with ERROR_REMOTE_DISCONNECTION)
//   step <ms>     (alone or with any of them) terminal ms between two states
//                 of the dial, so that a dial takes time as on the terminal
//                 (0: none); alone it forces no outcome
enum PlDataCallOutcome { PL_DATACALL_CONNECT, PL_DATACALL_BUSY, PL_DATACALL_FAIL, PL_DATACALL_DROP };
// Writes the setting. False when it cannot be written.
PLAPI BOOL pl_ras_set_outcome(int outcome, DWORD dropAfterMs, DWORD stepMs);
// Takes the forced outcome out of the setting (a "step" stays): the modem
// decides again. False when it cannot be written.
PLAPI BOOL pl_ras_clear_outcome(void);
// The outcome the setting forces (PL_DATACALL_...; a drop's time in
// *dropAfterMs when given), or -1 when the modem decides.
PLAPI int pl_ras_forced_outcome(DWORD* dropAfterMs);
// The network drops every connected call of the device now. Returns how many.
PLAPI int pl_ras_drop_all(void);
