// The Agent's notifications: each updates the shared state and tells the
// client windows. Broadcasts are posted, so the Agent never waits for a
// client; WM_COPYDATA records are sent, and a hung client is given up after
// a second.
#include <cstring>

#include "mw_clients.h"
#include "pl_debug.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"

namespace {

// "WM_KORVEX_BROADCAST" code of each voice-call kind; other kinds go out as
// 0x100 | kind (the dial-event range).
UINT voice_code(int kind) {
  switch (kind) {
    case VOICE_CONNECT:
      return msg::kDsConnect;
    case VOICE_RING:
      return msg::kDsRinging;
    case VOICE_NO_CARRIER:
      return msg::kDsNoCarrier;
    case VOICE_CALLER_NUMBER:
      return msg::kDsCnip;
    default:
      return 0x100u | ((UINT)kind & 0xFFu);
  }
}

}  // namespace

extern "C" {

void NotifyServiceState(int state) {
  mw::Locked s;
  if (s) s->serviceState = state;
}

void NotifyCaiInfo(const CaiInfo* info) {
  if (!info) return;
  mw::Locked s;
  if (!s) return;
  s->channel = info->token1;
  s->rssi = info->rssi;
  s->ecio = info->ecio;
}

void NotifyModemInfo(const ModemInfo* info, int fields) {
  if (!info) return;
  mw::Locked s;
  if (!s) return;
  if (fields & kModemInfoOwnNumber) mw::copy_field(s->ownNumber, sizeof s->ownNumber, info->ownNumber);
  if (fields & kModemInfoModel) mw::copy_field(s->model, sizeof s->model, info->model);
  if (fields & kModemInfoFirmware) mw::copy_field(s->firmware, sizeof s->firmware, info->firmware);
  if (fields & kModemInfoMsn) mw::copy_field(s->msn, sizeof s->msn, info->msn);
}

void NotifyGpsPosition(const GpsPosition* position) {
  if (!position) return;
  mw::Locked s;
  if (s) s->lastFix = *position;
}

void NotifySmsReceived(const char* number, const char* text, int stored) {
  {
    mw::Locked s;
    if (!s) return;
    if (s->inboxCount == mw::kInboxSize) {
      // Nobody reads: the oldest message makes room for the new one.
      OutputDebugString(L"MiddleWare: inbox full, oldest message dropped\r\n");
      s->inboxHead = (s->inboxHead + 1) % mw::kInboxSize;
      s->inboxCount--;
    }
    mw::InboxEntry& e = s->inbox[(s->inboxHead + s->inboxCount) % mw::kInboxSize];
    mw::copy_field(e.number, sizeof e.number, number);
    mw::copy_field(e.text, sizeof e.text, text);
    s->inboxCount++;
  }
  mw::broadcast_code(msg::kSmsRecv, 0);
}

void NotifySmsStored() {}
void NotifySmsDeleted() {}

int SendPositionReport(int reportId, const GpsPosition* position) {
  if (!position) return 0;
  for (const mw::Target& t : mw::targets(true))
    if (t.handle == reportId) return mw::send_copy(t.hwnd, msg::kCopyGpsPosition, position, sizeof *position) ? 1 : 0;
  return 0;
}

void NotifyDataCallState(int state) {
  {
    mw::Locked s;
    if (s) s->dataState = state;
  }
  mw::broadcast_data_state(state);
}

// 0x200 | result: 0x200 sent, 0x202 failed.
void NotifySmsSendResult(int result) { mw::broadcast_code(0x200u | ((UINT)result & 0xFu), 0); }

void NotifyVoiceCall(int kind, uint32_t value, const CallerNumberRecord* record) {
  mw::broadcast_code(voice_code(kind), (LPARAM)value);
  if (kind == VOICE_CALLER_NUMBER && record)
    for (const mw::Target& t : mw::targets())
      mw::send_copy(t.hwnd, msg::kCopyCallerNumber, record->data, sizeof record->data);
}

void NotifyError(uint32_t code, uint32_t detail) { mw::broadcast_code(code, (LPARAM)detail); }

void NotifyAudioLevel(int volume, int gain) {
  mw::Locked s;
  if (!s) return;
  s->volume = volume;
  s->micGain = gain;
}

void NotifyModemReset() {
  // The modem starts over: no signal and no service until it reports again.
  mw::Locked s;
  if (!s) return;
  s->rssi = -128;
  s->ecio = -31;
  s->serviceState = 0;
}

}  // extern "C"
