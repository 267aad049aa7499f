// What the Agent's modem work reports to MiddleWare. One function a
// notification procedure; the Agent core connects them to MiddleWare's
// ordinals (given beside each), tests record them.
#pragma once

#include <cstdint>

#include "shared/middleware_records.h"

class AgentNotifier {
 public:
  virtual ~AgentNotifier() = default;
  virtual void NotifyServiceState(int state) = 0;                       // 101
  virtual void NotifyCaiInfo(const CaiInfo& info) = 0;                  // 102
  virtual void NotifyModemInfo(const ModemInfo& info, int fields) = 0;  // 103
  // stored: 1 = a new message read, 0 = a message from the start-up list.
  virtual void NotifySmsReceived(const char* number, const char* text, int stored) = 0;  // 105
  virtual void NotifySmsStored() = 0;                                                    // 106
  virtual void NotifySmsDeleted() = 0;                                                   // 107
  virtual void NotifySmsSendResult(int result) = 0;                                      // 111
  // record is null except for VOICE_CALLER_NUMBER.
  virtual void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) = 0;  // 112
  virtual void NotifyError(uint32_t code, uint32_t detail) = 0;                                  // 113
  virtual void NotifyAudioLevel(int volume, int gain) = 0;                                       // 115
  virtual void NotifyModemReset() = 0;                                                           // 117
};
