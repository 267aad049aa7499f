// Records and codes that cross between the Agent and MiddleWare: the
// arguments of the notification procedures (declared in middleware_api.h).
#pragma once

#include <cstdint>

#include "shared/messages.h"

// NotifyCaiInfo: first CAI token, RSSI in dBm (-128 = none), Ec/Io in dB
// (-31 = none), CAI token 13 (start 5).
struct CaiInfo {
  int32_t token1 = 0;
  int32_t rssi = -128;
  int32_t ecio = -31;
  int32_t token13 = 5;
};

// NotifyModemInfo: four texts of at most 20 characters, NUL-terminated.
struct ModemInfo {
  char model[24] = {};
  char firmware[24] = {};
  char ownNumber[24] = {};
  char msn[24] = {};
};
static_assert(sizeof(ModemInfo) == 96);

// The caller-number record of NotifyVoiceCall kind 7: the Agent core sends it
// as WM_COPYDATA with dwData 0x505 and these 24 bytes as the data.
struct CallerNumberRecord {
  char data[24] = {};
};
static_assert(sizeof(CallerNumberRecord) == 24);

// Kinds of NotifyVoiceCall.
enum VoiceCallKind : int {
  VOICE_NO_CARRIER = 0,
  VOICE_RING = 2,
  VOICE_CONNECT = 3,
  VOICE_DIAL_REFUSED = 6,
  VOICE_CALLER_NUMBER = 7,
};

// Results of NotifySmsSendResult.
enum SmsSendResult : int { SMS_SEND_OK = 0, SMS_SEND_FAILED = 2 };

// NotifyModemInfo's second argument: which fields are new.
inline constexpr int kModemInfoOwnNumber = 1;
inline constexpr int kModemInfoModel = 2;
inline constexpr int kModemInfoFirmware = 4;
inline constexpr int kModemInfoMsn = 8;
inline constexpr int kModemInfoAll = 15;

// NotifyDataCallState values: the clients' eDataState, the wParam of
// "WM_KORVEX_RASCONNECT" (msg::DataState).
inline constexpr int DATA_DOWN = msg::kDataDown;
inline constexpr int DATA_CONNECTED = msg::kDataConnected;
inline constexpr int DATA_BUSY = msg::kDataBusy;
inline constexpr int DATA_FAILED = msg::kDataFailed;
