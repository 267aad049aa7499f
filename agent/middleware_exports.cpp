/*
 * Passes each notification on to the global function of the same name and keeps no state. The
 * leading :: is essential: without it the name would find the member itself, which would call
 * itself endlessly or fail to compile where the arguments differ. Records taken by reference are
 * handed on as the address of the caller's own object, with no copy made here.
 */
#include "middleware_exports.h"

#include "shared/middleware_api.h"

void MiddleWareExports::NotifyServiceState(int state) { ::NotifyServiceState(state); }
void MiddleWareExports::NotifyCaiInfo(const CaiInfo& info) { ::NotifyCaiInfo(&info); }
void MiddleWareExports::NotifyModemInfo(const ModemInfo& info, int fields) { ::NotifyModemInfo(&info, fields); }
void MiddleWareExports::NotifySmsReceived(const char* number, const char* text, int stored) {
  ::NotifySmsReceived(number, text, stored);
}
void MiddleWareExports::NotifySmsStored() { ::NotifySmsStored(); }
void MiddleWareExports::NotifySmsDeleted() { ::NotifySmsDeleted(); }
void MiddleWareExports::NotifySmsSendResult(int result) { ::NotifySmsSendResult(result); }
// MiddleWare broadcasts the kind and, for the caller number, sends the
// record's 24 bytes to its clients as WM_COPYDATA 0x505.
void MiddleWareExports::NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) {
  ::NotifyVoiceCall(kind, value, record);
}
void MiddleWareExports::NotifyError(uint32_t code, uint32_t detail) { ::NotifyError(code, detail); }
void MiddleWareExports::NotifyAudioLevel(int volume, int gain) { ::NotifyAudioLevel(volume, gain); }
void MiddleWareExports::NotifyModemReset() { ::NotifyModemReset(); }
void MiddleWareExports::NotifyGpsPosition(const GpsPosition& position) { ::NotifyGpsPosition(&position); }
// The result must be passed back, because a 0 makes the receiver's report table drop this id.
int MiddleWareExports::SendPositionReport(int32_t id, const GpsPosition& position) {
  return ::SendPositionReport(id, &position);
}
void MiddleWareExports::NotifyDataCallState(int state) { ::NotifyDataCallState(state); }
