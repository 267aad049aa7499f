// What the Agent's modem work reports to MiddleWare. One function a
// notification procedure; the Agent core connects them to MiddleWare's
// ordinals (given beside each), tests record them.
#pragma once

#include <cstdint>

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

// The caller-number record of NotifyVoiceCall kind 7: the Agent core sends it
// as WM_COPYDATA with dwData 0x505 and these 24 bytes as the data.
struct CallerNumberRecord {
  char data[24] = {};
};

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
inline constexpr int kModemInfoAll = 15;

class AgentNotifier {
 public:
  virtual ~AgentNotifier() = default;
  virtual void NotifyServiceState(int state) = 0;                        // 101
  virtual void NotifyCaiInfo(const CaiInfo& info) = 0;                   // 102
  virtual void NotifyModemInfo(const ModemInfo& info, int fields) = 0;   // 103
  // stored: 1 = a new message read, 0 = a message from the start-up list.
  virtual void NotifySmsReceived(const char* number, const char* text, int stored) = 0;  // 105
  virtual void NotifySmsStored() = 0;                                    // 106
  virtual void NotifySmsDeleted() = 0;                                   // 107
  virtual void NotifySmsSendResult(int result) = 0;                      // 111
  // record is null except for VOICE_CALLER_NUMBER.
  virtual void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) = 0;  // 112
  virtual void NotifyError(uint32_t code, uint32_t detail) = 0;          // 113
  virtual void NotifyAudioLevel(int volume, int gain) = 0;               // 115
  virtual void NotifyModemReset() = 0;                                   // 117
};
