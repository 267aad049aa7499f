// Queue, sending, supervision, reset and client requests of the modem engine.
// The modem's answers are handled in modem_lines.cpp.
#include "modem_engine.h"

#include <cstring>

#include "agent_log.h"
#include "sms_pdu.h"

// ---- queue ---------------------------------------------------------------------

void ModemEngine::QueueAtCommand(const AtCommand& cmd, int mode) {
  // Queueing ATCMD_NONE stores nothing; it acts as a finish, ending the current wait and releasing
  // the next command.
  if (cmd.id == ATCMD_NONE) {
    FinishCommand();
    return;
  }
  if (mode == QUEUE_HEAD || mode == QUEUE_HEAD_NOW)
    s_.atQueue.push_front(cmd);
  else
    s_.atQueue.push_back(cmd);
  // The size is read after the push, so 1 means the queue was empty. With entries already waiting,
  // the event is left to FinishCommand, which keeps a burst of queued commands going out one per
  // answer.
  if (mode == QUEUE_HEAD_NOW || s_.atQueue.size() == 1) host_->SetCommandEvent();
}

void ModemEngine::FinishCommand() {
  s_.m_nATCommandID = 0;
  // With an empty queue no event is needed: the next QueueAtCommand finds a size of 1 and sets it.
  if (!s_.atQueue.empty()) host_->SetCommandEvent();
}

void ModemEngine::OnAtCommand() {
  // The command stays queued while a data call holds the line.
  if (host_->DataCallBusy()) return;
  // An event can outlive its command, as when ResetModem clears the queue before the window thread
  // gets here.
  if (s_.atQueue.empty()) {
    AgentLog("ERROR: OnAtCommand %d", s_.m_nATCommandID);
    s_.m_nATCommandID = 0;
    return;
  }
  // Kept whole, arguments included, because OnTick puts this same command back at the head when no
  // answer comes.
  s_.current = std::move(s_.atQueue.front());
  s_.atQueue.pop_front();
  s_.m_nATCommandID = s_.current.id;
  AgentLog("OnAtCommand %d", s_.m_nATCommandID);
  std::string text = FormatAtCommand(s_.current, s_.speakerVolume, s_.micGain);
  if (text.empty()) return;
  host_->PortWrite(text.data(), static_cast<int>(text.size()));
  s_.responseCountdown = s_.current.id == ATCMD_CMGL ? kListResponseSeconds : kResponseSeconds;
}

void ModemEngine::InitModem() {
  // Runs over consecutive ids, so the enum order is the sending order and an id added inside the
  // range joins the start-up list.
  for (int id = ATCMD_E0; id <= ATCMD_AMP_W; ++id) QueueAtCommand(id);
}

// A new message is read before any pending bulk delete, which would
// otherwise remove it unread.
void ModemEngine::QueueRead(int index) {
  AtCommand read{ATCMD_CMGR, {}, index};
  for (auto it = s_.atQueue.begin(); it != s_.atQueue.end(); ++it) {
    if (it->id == ATCMD_CMGD_ALL) {
      // No event is set here: the delete already in the queue has one due, and the read now goes
      // out in its place. The insert invalidates the iterator, so the loop must end at once.
      s_.atQueue.insert(it, read);
      return;
    }
  }
  QueueAtCommand(read);
}

// ---- tick and supervision -----------------------------------------------------

void ModemEngine::OnTick() {
  ++s_.tickCounter;
  // The port is checked first, so a dead line is noticed during a data call too; only retries and
  // polls are held back.
  if (!CheckModemPort() || host_->DataCallBusy()) return;
  if (s_.responseCountdown != 0) {
    if (--s_.responseCountdown == 0) {
      AgentLog("Retry: Send Command ID [%d]", s_.m_nATCommandID);
      // QUEUE_HEAD_NOW resends ahead of waiting commands and sets the event even when the queue is
      // long. The countdown stays 0 until OnAtCommand sends again.
      QueueAtCommand(s_.current, QUEUE_HEAD_NOW);
    }
    return;
  }
  if (--s_.caiCountdown <= 0) {
    s_.caiCountdown = 5;
    QueueAtCommand(ATCMD_CAI);
  }
  // A zero year means no network time yet, so it is asked for on each idle tick in service. Later
  // it is refreshed when an idle tick falls on a multiple of 4096, about every 68 minutes.
  if (s_.ServiceState == SERVICE_IN && (s_.networkTime.wYear == 0 || s_.tickCounter % 4096 == 0))
    QueueAtCommand(ATCMD_NITZ);
}

int ModemEngine::CheckModemPort() {
  if (host_->PortIsOpen()) {
    s_.portReopenCount = 0;
    if (!host_->PortStatusOk()) {
      AgentLog("[E] Abnormal Port closed!");
      ResetModem(false);
      return 0;
    }
    // Counts across retries. With a 3-tick countdown and a silent modem, ticks 3 and 6 resend, and
    // tick 9 resets here before OnTick can retry a third time.
    if (s_.responseCountdown != 0 && ++s_.noResponseCount >= kNoResponseTicks) {
      AgentLog("[E] No Response during 9 SEC");
      ResetModem(true);
      return 0;
    }
    return 1;
  }
  ++s_.portReopenCount;
  if (s_.portReopenCount < 13) {
    // Setting 12 makes the next tick count 13 and try to open, instead of waiting out all twelve
    // ticks. The unsigned difference stays right when the tick count wraps.
    if (host_->TickCount() - s_.m_nResetTickCnt > kResetSettleMs && host_->PortDevicePresent()) s_.portReopenCount = 12;
    return 0;
  }
  AgentLog("RESET: m_nResetTickCnt %u nTimeVal %d", s_.m_nResetTickCnt, s_.portReopenCount);
  // Counts 13 to 19 each try to open the port; if all seven fail, count 20 power-cycles the modem
  // and the wait starts over.
  if (s_.portReopenCount >= 20) {
    s_.portReopenCount = 0;
    ResetModem(true);
  } else if (host_->PortOpen()) {
    host_->Sleep(1000);
    InitModem();
  }
  return 0;
}

void ModemEngine::ResetModem(bool powerCycle) {
  // The tick is the "reset pending" mark, so it must not be 0.
  DWORD now = host_->TickCount();
  s_.m_nResetTickCnt = now ? now : 1;
  host_->PortClose();
  s_.noResponseCount = 0;
  s_.responseCountdown = 0;
  notify_->NotifyError(0x400, 0x40A);
  s_.m_nATCommandID = 0;
  s_.atQueue.clear();
  s_.caiInfo.rssi = -128;
  s_.caiInfo.ecio = -31;
  s_.caiInfo.token13 = 5;
  s_.ServiceState = SERVICE_NONE;
  // A zero year makes OnTick ask for the time again once service is back.
  s_.networkTime = SYSTEMTIME{};
  s_.lineLength = 0;
  // Drops a half-received line and any expected PDU, so the restarted modem's first bytes are not
  // taken for old text.
  s_.nextLineIsRead = s_.nextLineIsListed = false;
  if (powerCycle && !host_->PowerCycleModem()) AgentLog("[E] Fail to createfile(PIO1)");
  notify_->NotifyModemReset();
}

// ---- client requests ----------------------------------------------------------

// The first 20 characters of a client's text field.
static std::string Field20(const char* s) { return std::string(s ? s : "", s ? strnlen(s, 20) : 0); }

void ModemEngine::OnDial(const char* number) {
  std::string n = Field20(number);
  if (s_.m_nResetTickCnt != 0 || !IsDialNumber(n.c_str())) {
    if (s_.m_nResetTickCnt == 0) AgentLog("[E] OnDial: refused number");
    notify_->NotifyVoiceCall(VOICE_DIAL_REFUSED, 0, nullptr);
    return;
  }
  // Must come before the dial is queued, since OnAtCommand sends nothing while a data call is
  // busy.
  host_->HangUpDataForDial();
  QueueAtCommand(AtCommand{ATCMD_DIAL, n, 0});
}

bool ModemEngine::OnSetPhoneNumber(const char* number) {
  std::string n = Field20(number);
  if (!IsPhoneNumber(n.c_str())) {
    AgentLog("[E] OnSetPhoneNumber: refused number");
    return false;
  }
  QueueAtCommand(AtCommand{ATCMD_PHN, n, 0});
  return true;
}

void ModemEngine::OnVolume(int level) {
  // Stored before the modem confirms, because OnAtCommand passes the stored volume and gain to the
  // formatter.
  s_.speakerVolume = level;
  QueueAtCommand(AtCommand{ATCMD_CLVL, {}, level});
}

void ModemEngine::OnMicGain(int gain) {
  s_.micGain = gain;
  QueueAtCommand(AtCommand{ATCMD_HSMICG, {}, gain});
}

bool ModemEngine::OnDtmf(int value) {
  // Only the low byte counts: 0x131 is sent as 0x31, the digit 1.
  int c = value & 0xFF;
  if (!IsDtmfChar(c)) {
    AgentLog("[E] OnDtmf: refused character %d", c);
    return false;
  }
  QueueAtCommand(AtCommand{ATCMD_VTS, {}, c});
  return true;
}

void ModemEngine::OnSendSms(const char* destination, const char* text, int encoding, const char* callback) {
  if (s_.m_nResetTickCnt != 0 || s_.ServiceState != SERVICE_IN) {
    notify_->NotifySmsSendResult(SMS_SEND_FAILED);
    return;
  }
  std::string dest = Field20(destination);
  std::string cb = Field20(callback);
  // The own number may itself be empty before the modem has reported it, so an empty callback is
  // still accepted below.
  if (cb.empty()) cb = s_.modemInfo.ownNumber;
  // An own number in international form ("+8210...") gives its digits as
  // the callback; a destination keeps its "+" (the PDU sends it as an
  // international number).
  if (!cb.empty() && cb[0] == '+') cb.erase(0, 1);
  const char* destDigits = dest.c_str() + (dest[0] == '+' ? 1 : 0);
  // Hex text takes two characters per byte, so 160 characters carry the same 80 bytes as the other
  // encodings.
  std::string body(text ? text : "", text ? strnlen(text, encoding == 2 ? 160 : 80) : 0);
  if (!IsPhoneNumber(destDigits) || (!cb.empty() && !IsPhoneNumber(cb.c_str())) ||
      (encoding == 2 && !IsHexText(body.c_str()))) {
    AgentLog("[E] OnSendSms: refused message");
    notify_->NotifySmsSendResult(SMS_SEND_FAILED);
    return;
  }
  int length = 0;
  std::string pdu = BuildSmsPdu(dest.c_str(), cb.c_str(), body.c_str(), encoding, &length);
  // The PDU length goes out first; the PDU waits behind it as its own command until the modem's
  // prompt releases it.
  QueueAtCommand(AtCommand{ATCMD_CMGS, {}, length});
  QueueAtCommand(AtCommand{ATCMD_PDU, pdu, 0});
}
