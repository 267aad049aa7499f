// The Agent's notifications bound to MiddleWare's procedures.
#pragma once

#include "middleware_sink.h"

// Gathers the notifications of the modem engine and the GPS code in one object, so the engine can
// hold it as an AgentNotifier and the receiver as a GpsSink. The data-call state comes from
// AgentMiddleWare itself.
class MiddleWareExports : public AgentMiddleWare {
 public:
  void NotifyServiceState(int state) override;
  void NotifyCaiInfo(const CaiInfo& info) override;
  void NotifyModemInfo(const ModemInfo& info, int fields) override;
  void NotifySmsReceived(const char* number, const char* text, int stored) override;
  void NotifySmsStored() override;
  void NotifySmsDeleted() override;
  void NotifySmsSendResult(int result) override;
  // record may be null: OnDial passes none, with value 0, when it refuses a number.
  void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) override;
  void NotifyError(uint32_t code, uint32_t detail) override;
  void NotifyAudioLevel(int volume, int gain) override;
  void NotifyModemReset() override;
  void NotifyGpsPosition(const GpsPosition& position) override;
  int SendPositionReport(int32_t id, const GpsPosition& position) override;
  void NotifyDataCallState(int state) override;
};
