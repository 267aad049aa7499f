// The modem's answers: line assembly, final results, unsolicited codes,
// message lines and information lines.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent_log.h"
#include "caller_number.h"
#include "modem_engine.h"
#include "sms_pdu.h"

static bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Splits at blanks, commas, double quotes, slashes and colons; empty
// tokens are skipped.
static std::vector<std::string> Tokens(const char* s) {
  std::vector<std::string> out;
  const char* start = nullptr;
  for (const char* p = s;; ++p) {
    bool sep = *p == 0 || std::strchr(" ,\"/:", *p) != nullptr;
    if (!sep && !start) start = p;
    if (sep && start) {
      out.emplace_back(start, p - start);
      start = nullptr;
    }
    if (*p == 0) break;
  }
  return out;
}

// Keeps at most 20 characters and always adds the NUL, so the text fits the 24-byte field; a
// longer answer is cut.
static void Copy20(char dst[24], const char* src) {
  size_t n = strnlen(src, 20);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The unfinished line stays in s_ between calls, so an answer may be split at any byte. CR ends a
// line; LF and NUL are dropped, and an empty line is not passed on.
void ModemEngine::OnModemData(const char* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = data[i];
    if (c == '\r') {
      if (s_.lineLength > 0) {
        s_.line[s_.lineLength] = 0;
        int len = s_.lineLength;
        s_.lineLength = 0;
        OnLine(s_.line, len);
      }
      continue;
    }
    if (c == '\n' || c == 0) continue;
    s_.line[s_.lineLength++] = c;
    // The "> " prompt comes without a CR, so it must be caught at its second character, and only
    // while AT+CMGS is awaited.
    if (s_.m_nATCommandID == ATCMD_CMGS && s_.lineLength == 2 && s_.line[0] == '>' && s_.line[1] == ' ') {
      s_.lineLength = 0;
      FinishCommand();  // the prompt releases the queued PDU
    } else if (s_.lineLength >= 2000) {
      s_.lineLength = 0;
    }
  }
}

namespace {
// The order must match kFinals, whose index is cast to this type; FINAL_NONE doubles as the number
// of texts.
enum FinalResult {
  FINAL_OK,
  FINAL_CONNECT,
  FINAL_RING,
  FINAL_NO_CARRIER,
  FINAL_ERROR,
  FINAL_NO_DIALTONE,
  FINAL_BUSY,
  FINAL_NO_ANSWER,
  FINAL_NONE
};

// The final result a line holds, or FINAL_NONE.
FinalResult FinalOf(const char* line) {
  static const char* const kFinals[] = {"OK",    "CONNECT",     "RING", "NO CARRIER",
                                        "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"};
  // The whole line must match: "OK" is a final result, "OKAY" is not. "+CMS ERROR" gives
  // FINAL_NONE and is left to HandleUnsolicited.
  if (line[0] != '+' && line[0] != '#') {
    for (int i = 0; i < FINAL_NONE; ++i)
      if (std::strcmp(line, kFinals[i]) == 0) return static_cast<FinalResult>(i);
  } else if (StartsWith(line, "+CME ERROR")) {
    return FINAL_ERROR;  // the modem's extended error is a final ERROR
  }
  return FINAL_NONE;
}
}  // namespace

// Marked message lines come first, then echoes, final results and unsolicited codes; what none of
// them claims is taken as data of the awaited command.
void ModemEngine::OnLine(char* line, int len) {
  // A line marked by the "+CMGR: " or "+CMGL: " line before it holds a PDU,
  // unless the modem ends the answer there (an empty or deleted slot): then
  // there is no message and nothing to delete.
  if ((s_.nextLineIsRead || s_.nextLineIsListed) && (FinalOf(line) != FINAL_NONE || StartsWith(line, "+CMS ERROR: "))) {
    s_.nextLineIsRead = s_.nextLineIsListed = false;
  }
  if (s_.nextLineIsRead) {
    s_.nextLineIsRead = false;
    char number[21], text[97];
    if (!DecodeSmsPdu(line, number, text)) AgentLog("[E] Bad SMS PDU (index %d)", s_.readIndex);
    notify_->NotifySmsReceived(number, text, 1);
    // The delete takes its slot from readIndex, kept from the "+CMGR: " line before this one.
    QueueAtCommand(AtCommand{ATCMD_CMGD, {}, s_.readIndex});
    return;
  }
  // No delete is queued for a listed message: in the start-up sequence a delete of all messages
  // follows the list.
  if (s_.nextLineIsListed) {
    s_.nextLineIsListed = false;
    char number[21], text[97];
    if (!DecodeSmsPdu(line, number, text)) AgentLog("[E] Bad SMS PDU in list");
    notify_->NotifySmsReceived(number, text, 0);
  }
  if (StartsWith(line, "AT")) {
    AgentLog("=> %s", line);
    // An echoed command shows that echo is on, so ATE0 is queued. The echo of ATE0 itself has 'E'
    // at index 2 and queues nothing, or it would keep repeating itself.
    if (line[2] != 'E') QueueAtCommand(ATCMD_E0);
    return;
  }
  if (HandleFinal(line)) return;
  if (HandleUnsolicited(line, len)) return;
  HandleInfo(line);
}

// True when the line was a final result. OK and ERROR release the awaited command; call results
// such as RING leave it waiting.
bool ModemEngine::HandleFinal(const char* line) {
  switch (FinalOf(line)) {
    case FINAL_NONE:
      return false;
    case FINAL_OK:
      if (s_.m_nATCommandID == ATCMD_CMGD_ALL) {
        notify_->NotifySmsDeleted();
      } else if (s_.m_nATCommandID == ATCMD_PHN) {
        // The cached own number is blanked and reported before the modem is reset. The early
        // return passes by FinishCommand and the bookkeeping below.
        s_.modemInfo.ownNumber[0] = 0;
        notify_->NotifyModemInfo(s_.modemInfo, kModemInfoOwnNumber);
        host_->Sleep(1000);
        ResetModem(true);
        return true;
      } else if (s_.m_nATCommandID == ATCMD_CLVL || s_.m_nATCommandID == ATCMD_HSMICG) {
        // Reports the levels held now, not those of the answered command: with volumes 7 and 3
        // queued together, both OKs report 3.
        notify_->NotifyAudioLevel(s_.speakerVolume, s_.micGain);
      }
      FinishCommand();
      break;
    case FINAL_ERROR:
      AgentLog("ERROR: m_nATCommandID(%d)", s_.m_nATCommandID);
      FinishCommand();
      break;
    case FINAL_CONNECT:
      notify_->NotifyVoiceCall(VOICE_CONNECT, 0, nullptr);
      break;
    case FINAL_RING:
      notify_->NotifyVoiceCall(VOICE_RING, 0, nullptr);
      break;
    case FINAL_NO_CARRIER:
    case FINAL_BUSY:
    case FINAL_NO_ANSWER:
      notify_->NotifyVoiceCall(VOICE_NO_CARRIER, 0, nullptr);
      break;
    default:
      break;
  }
  // Any final result, even RING, shows that the modem answers, so the wait and the count of missed
  // answers are cleared.
  s_.responseCountdown = 0;
  s_.noResponseCount = 0;
  // Zero means no reset is pending. The unsigned subtraction survives the tick count's wrap: from
  // 0xFFFFFF00 to 0x100 is 0x200, or 512 ms.
  if (s_.m_nResetTickCnt != 0 && host_->TickCount() - s_.m_nResetTickCnt > kResetSettleMs) {
    notify_->NotifyError(0x400, 0x40C);
    s_.m_nResetTickCnt = 0;
  }
  return true;
}

bool ModemEngine::HandleUnsolicited(char* line, int len) {
  if (StartsWith(line, "+CREG:")) {
    if (std::atoi(line + 6) != 0) notify_->NotifyServiceState(s_.ServiceState);
  } else if (StartsWith(line, "+CMGS: ")) {
    // The command stays awaited until its OK; "+CMS ERROR: " is itself the end of the answer and
    // so finishes the command.
    notify_->NotifySmsSendResult(SMS_SEND_OK);
  } else if (StartsWith(line, "+CMS ERROR: ")) {
    notify_->NotifySmsSendResult(SMS_SEND_FAILED);
    FinishCommand();
  } else if (StartsWith(line, "+CMTI: \"ME\",")) {
    notify_->NotifySmsStored();
    // The index begins after the 12-character prefix, so a line ending in "ME",3 queues a read of
    // slot 3.
    QueueRead(std::atoi(line + 12));
  } else if (StartsWith(line, "+CMGR: ")) {
    if (line[len - 1] == ',') {
      line[len - 1] = 0;  // an empty slot: delete it
      QueueAtCommand(AtCommand{ATCMD_CMGD, {}, std::atoi(line + 7)});
    } else {
      s_.readIndex = std::atoi(line + 7);
      s_.nextLineIsRead = true;
    }
  } else if (StartsWith(line, "+CMGL: ")) {
    if (line[len - 1] != ',') s_.nextLineIsListed = true;
  } else if (StartsWith(line, "#LOCK")) {
    if (line[5] == ':' && std::atoi(line + 6) != 0) {
      s_.ServiceState = SERVICE_LOCK_AUTH;
      notify_->NotifyError(0x400, 0x402);
    } else {
      s_.ServiceState = SERVICE_LOCK_REG;
      notify_->NotifyError(0x400, 0x401);
    }
    notify_->NotifyServiceState(s_.ServiceState);
  } else if (StartsWith(line, "#CNIP:")) {
    CallerNumberRecord record = CallerNumberRecordOf(line);
    notify_->NotifyVoiceCall(VOICE_CALLER_NUMBER, CallerNumberValue(line), &record);
  } else {
    // These are swallowed so that HandleInfo cannot store them as an answer: "#ROAM" arriving
    // during ATI4 would become the model.
    static const char* const kIgnored[] = {"#ROAM",     "#DISREC:", "#UNLOCK", "#SMSFULL", "#ENTERDEEP", "#EXITDEEP",
                                           "#ENTERDRM", "#EXITDRM", "#DREL",   "#CNAP:",   "#ERR_CODE",  "#ROAMGUARD"};
    for (const char* p : kIgnored)
      if (StartsWith(line, p)) return true;
    return false;
  }
  return true;
}

void ModemEngine::HandleInfo(const char* line) {
  switch (s_.m_nATCommandID) {
    case ATCMD_I4:
      Copy20(s_.modemInfo.model, line);
      break;
    case ATCMD_GMR:
      Copy20(s_.modemInfo.firmware, line);
      break;
    case ATCMD_CNUM: {
      std::vector<std::string> t = Tokens(line);
      if (t.size() >= 2) Copy20(s_.modemInfo.ownNumber, t[1].c_str());
      break;
    }
    case ATCMD_MSN:
      // A line of six characters or fewer gives an empty text. AT#MSN is the last identity query
      // of the start-up sequence, so the full record is reported here.
      Copy20(s_.modemInfo.msn, std::strlen(line) > 6 ? line + 6 : "");
      notify_->NotifyModemInfo(s_.modemInfo, kModemInfoAll);
      break;
    case ATCMD_NITZ:
      HandleNitz(line);
      break;
    case ATCMD_CAI:
      HandleCai(line);
      break;
    default:
      break;
  }
}

void ModemEngine::HandleNitz(const char* line) {
  AgentLog("AT#NITZ");
  if (std::strlen(line) <= 8) return;
  std::vector<std::string> t = Tokens(line + 8);
  if (t.size() < 6) return;
  int year = std::atoi(t[0].c_str());
  SYSTEMTIME& st = s_.networkTime;
  st.wMonth = static_cast<WORD>(std::atoi(t[1].c_str()));
  st.wDay = static_cast<WORD>(std::atoi(t[2].c_str()));
  st.wHour = static_cast<WORD>(std::atoi(t[3].c_str()));
  st.wMinute = static_cast<WORD>(std::atoi(t[4].c_str()));
  st.wSecond = static_cast<WORD>(std::atoi(t[5].c_str()));
  // A year of 10 or less is stored but does not set the clock; 24 becomes 2024 and does.
  if (year > 10) {
    if (year < 100) year += 2000;  // a two-digit year; a full year stays
    st.wYear = static_cast<WORD>(year);
    st.wDayOfWeek = 0;
    st.wMilliseconds = 0;
    if (!host_->SetLocalTime(st)) AgentLog("[E] Fail to SetLocalTime");
  } else {
    st.wYear = static_cast<WORD>(year);
  }
}

void ModemEngine::HandleCai(const char* line) {
  std::vector<std::string> t = Tokens(line);
  // A missing token leaves its target alone, so caiInfo keeps the value of an earlier line.
  auto token = [&](size_t k, int* out) {
    if (k < t.size()) *out = std::atoi(t[k].c_str());
  };
  int token5 = 0;
  token(1, &s_.caiInfo.token1);
  token(5, &token5);
  token(10, &s_.caiInfo.rssi);
  token(11, &s_.caiInfo.ecio);
  token(13, &s_.caiInfo.token13);
  notify_->NotifyCaiInfo(s_.caiInfo);
  // Such a line neither adds to the no-signal count nor clears it, and the service state stays.
  if (token5 == 700) return;
  if (s_.caiInfo.rssi == -128 && s_.caiInfo.ecio == -31) {
    // The third no-signal line resets the modem. A line with other values clears the count: two
    // without signal, one with, then one without gives 1.
    if (++s_.noSignalCount >= 3) {
      s_.noSignalCount = 0;
      ResetModem(true);
    }
    return;
  }
  s_.noSignalCount = 0;
  // Only SERVICE_NONE can become SERVICE_IN here, so a lock state is not overwritten by a good
  // signal.
  if (s_.ServiceState == SERVICE_NONE && s_.caiInfo.token13 >= 1 && s_.caiInfo.token13 <= 4) {
    s_.ServiceState = SERVICE_IN;
    notify_->NotifyServiceState(SERVICE_IN);
  }
}
