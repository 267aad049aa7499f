// Client requests of the Agent's queue that the modem engine carries out.
#include <cstring>

#include "modem_engine.h"
#include "shared/records.h"

// A text field of the record, cut at its size even when it has no NUL.
template <size_t N>
static std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

bool ModemEngine::OnModemRequest(const AgentRequest& r) {
  switch (r.id) {
    case REQ_DIAL:
      OnDial(FieldText(r.number).c_str());
      return true;
    case REQ_ANSWER:
      OnAnswer();
      return true;
    case REQ_HANG_UP:
      OnHangUp();
      return true;
    case REQ_SEND_SMS:
      OnSendSms(FieldText(r.sms.number).c_str(), FieldText(r.sms.text).c_str(), r.sms.encoding,
                FieldText(r.sms.callback).c_str());
      return true;
    case REQ_SET_OWN_NUMBER:
      OnSetPhoneNumber(FieldText(r.number).c_str());
      return true;
    case REQ_VOLUME:
      OnVolume(r.value);
      return true;
    case REQ_MIC_GAIN:
      OnMicGain(r.value);
      return true;
    case REQ_DTMF:
      OnDtmf(r.value);
      return true;
    case REQ_MODEM_RESET:
      if (r.value == 3) ResetModem(true);
      return true;
    default:
      return false;
  }
}
