/*
 * Turns a queued command into the exact characters the modem expects, and tells whether a text is
 * fit to be put into one. FormatAtCommand inserts text and value unchanged, so the checks on
 * numbers, tones and hex text belong before it. Volume and gain are used by the audio setup alone.
 */
#include "at_command.h"

#include <cstdio>
#include <cstring>

std::string FormatAtCommand(const AtCommand& cmd, int volume, int gain) {
  char buf[128];
  switch (cmd.id) {
    case ATCMD_E0:
      return "ATE0\r";
    case ATCMD_I4:
      return "ATI4\r";
    case ATCMD_GMR:
      return "AT+GMR\r";
    case ATCMD_CNUM:
      return "AT+CNUM\r";
    case ATCMD_MSN:
      return "AT#MSN\r";
    case ATCMD_CNMI:
      return "AT+CNMI=1\r";
    case ATCMD_CREG:
      return "AT+CREG=1\r";
    case ATCMD_AUDIO:
      std::snprintf(buf, sizeof buf, "AT#PSEL=3;+CLVL=%d;#HSMICG=%d;#SPKMUT=0;#HSRECG=0;#SHSEC=1;#SHSNR=1;#SHSSD=0\r",
                    volume, gain);
      return buf;
    case ATCMD_PSET:
      return "AT#PSET=0,0,-1,2,50,-20,12,6,6,12,0,24\r";
    case ATCMD_NOTI:
      return "AT#NOTI=1,1;#NOTI=4,1;#NOTI=11,1;#NOTI=15,1\r";
    case ATCMD_CALM:
      return "AT+CALM=2\r";
    case ATCMD_CRSL:
      return "AT+CRSL=0\r";
    case ATCMD_CMGL:
      return "AT+CMGL=0\r";
    case ATCMD_CMGD_ALL:
      return "AT+CMGD=0,4\r";
    case ATCMD_AMP_P:
      return "AT&P\r";
    case ATCMD_AMP_W:
      return "AT&W\r";
    case ATCMD_NITZ:
      return "AT#NITZ?\r";
    case ATCMD_CAI:
      return "AT#CAI?\r";
    case ATCMD_DIAL:
      // The semicolon asks for a voice call; without it ATD would start a data call.
      return "ATD" + cmd.text + ";\r";
    case ATCMD_ANSWER:
      return "ATA\r";
    case ATCMD_CHUP:
      return "AT+CHUP\r";
    case ATCMD_CMGS:
      std::snprintf(buf, sizeof buf, "AT+CMGS=%d\r", cmd.value);
      return buf;
    case ATCMD_PDU:
      // The message body ends with Ctrl-Z, which sends it, and not with a carriage return.
      return cmd.text + '\x1A';
    case ATCMD_CMGR:
      std::snprintf(buf, sizeof buf, "AT+CMGR=%d\r", cmd.value);
      return buf;
    case ATCMD_CMGD:
      std::snprintf(buf, sizeof buf, "AT+CMGD=%d\r", cmd.value);
      return buf;
    case ATCMD_PHN:
      return "AT#PHN=" + cmd.text + "\r";
    case ATCMD_CLVL:
      std::snprintf(buf, sizeof buf, "AT+CLVL=%d\r", cmd.value);
      return buf;
    case ATCMD_HSMICG:
      std::snprintf(buf, sizeof buf, "AT#HSMICG=%d\r", cmd.value);
      return buf;
    case ATCMD_VTS:
      // The value is a character code, not a number: 0x35 sends the tone 5.
      std::snprintf(buf, sizeof buf, "AT+VTS=%c\r", cmd.value & 0xFF);
      return buf;
    default:
      // An id without a text here gives an empty string.
      return "";
  }
}

// Null, empty and overlong texts all fail before a character is looked at.
static bool AllOf(const char* s, size_t maxLen, bool (*ok)(int)) {
  size_t n = s ? std::strlen(s) : 0;
  if (n == 0 || n > maxLen) return false;
  for (size_t i = 0; i < n; ++i)
    if (!ok(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

static bool IsDigit(int c) { return c >= '0' && c <= '9'; }
static bool IsDialChar(int c) { return IsDigit(c) || c == '*' || c == '#' || c == '+'; }
static bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsDialNumber(const char* s) { return AllOf(s, 20, IsDialChar); }
bool IsPhoneNumber(const char* s) { return AllOf(s, 20, IsDigit); }
bool IsDtmfChar(int c) { return IsDigit(c) || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }
// Unlike the checks above, null and empty text pass and there is no upper length. Two digits make
// a byte, so "078" fails and "0780" passes.
bool IsHexText(const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  if (n % 2) return false;
  for (size_t i = 0; i < n; ++i)
    if (!IsHexDigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}
