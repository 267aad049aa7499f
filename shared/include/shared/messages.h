// Message numbers and codes that cross programs.
#pragma once

#include <cstdint>

namespace msg {
// Private messages: command code in wParam, value in lParam.
inline constexpr unsigned kAppCommand = 0x52C;  // WM_APP_COMMAND
inline constexpr unsigned kAppNotify = 0x52D;   // WM_APP_NOTIFY
inline constexpr unsigned kSocketError = 1310;  // WM_USER_SOCKET_ERROR: wParam 0 or the Winsock error

// WM_APP_COMMAND / WM_APP_NOTIFY codes used across programs.
inline constexpr unsigned kCmdSetVolume = 3405;  // player -> Launcher, lParam 0..10
inline constexpr unsigned kNoteVolume = 803;     // Launcher -> player, navigation, SETUP, lParam 0..10
inline constexpr unsigned kNoteGpsPort = 810;    // factory test -> navigation, lParam (port << 24) | 9600

// Registered message names.
inline constexpr const wchar_t* kKorvexBroadcast = L"WM_KORVEX_BROADCAST";
inline constexpr const wchar_t* kKorvexRasConnect = L"WM_KORVEX_RASCONNECT";
inline constexpr const wchar_t* kPowerModeChange = L"WM_POWER_MODE_CHANGE";
inline constexpr const wchar_t* kPowerOff = L"WM_POWER_OFF";
inline constexpr const wchar_t* kCardDetect = L"WM_CARD_DETECT";
inline constexpr const wchar_t* kZulBroadcast = L"ZUL_MSG_BROADCAST";
inline constexpr const wchar_t* kPellorvixBroadcast = L"PELLORVIX_MSG_BROADCAST";

// "WM_POWER_MODE_CHANGE" lParam.
inline constexpr long kPowerAccOff = 1000;
inline constexpr long kPowerAccOn = 2000;

// "WM_KORVEX_BROADCAST" wParam codes.
inline constexpr unsigned kDsConnect = 0x101;
inline constexpr unsigned kDsRinging = 0x102;
inline constexpr unsigned kDsNoCarrier = 0x103;
inline constexpr unsigned kDsCnip = 0x104;
inline constexpr unsigned kSmsRecv = 0x203;
inline constexpr unsigned kError = 0x400;
inline constexpr unsigned kErrRegistration = 0x401;
inline constexpr unsigned kErrAuthentication = 0x402;
inline constexpr unsigned kErrModemReset = 0x40A;
inline constexpr unsigned kErrModemRecovered = 0x40C;
inline constexpr unsigned kErrDataDialFailures = 0x40D;
inline constexpr unsigned kSpeedLimit = 0x1001;
inline constexpr unsigned kGuideEnd = 0x1002;
inline constexpr unsigned kPayStart = 0x2001;
inline constexpr unsigned kPayEnd = 0x2002;

// "WM_KORVEX_RASCONNECT" wParam: the data-call state.
enum DataState : int { kDataDown = 0, kDataConnected = 1, kDataBusy = 2, kDataFailed = 3 };

// WM_COPYDATA dwData values.
inline constexpr uintptr_t kCopyCdmaStatus = 9991;  // into the Launcher: two floats
inline constexpr uintptr_t kCopyCallText = 9006;    // text to the call program
inline constexpr uintptr_t kCopyCallerNumber = 0x505;
inline constexpr uintptr_t kCopyGpsPosition = 0x506;
}  // namespace msg
