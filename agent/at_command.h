// The modem's AT command table and one queued command with its arguments.
#pragma once

#include <cstdint>
#include <string>

enum AtCommandId : int {
  ATCMD_NONE = 0,
  ATCMD_E0 = 1,
  ATCMD_I4 = 2,
  ATCMD_GMR = 3,
  ATCMD_CNUM = 4,
  ATCMD_MSN = 5,
  ATCMD_CNMI = 6,
  ATCMD_CREG = 7,
  ATCMD_AUDIO = 8,
  ATCMD_PSET = 9,
  ATCMD_NOTI = 10,
  ATCMD_CALM = 11,
  ATCMD_CRSL = 12,
  ATCMD_CMGL = 13,
  ATCMD_CMGD_ALL = 14,
  ATCMD_AMP_P = 15,
  ATCMD_AMP_W = 16,
  ATCMD_NITZ = 17,
  ATCMD_CAI = 18,
  ATCMD_DIAL = 19,
  ATCMD_ANSWER = 20,
  ATCMD_CHUP = 21,
  ATCMD_CMGS = 22,
  ATCMD_PDU = 23,
  ATCMD_CMGR = 24,
  ATCMD_CMGD = 25,
  ATCMD_PHN = 26,
  ATCMD_CLVL = 28,
  ATCMD_HSMICG = 29,
  ATCMD_VTS = 30,
};

// One entry of the AT queue. Each command keeps its own arguments, taken when
// it was queued: a number or PDU text, and a number (volume, gain, index,
// PDU length, DTMF character). ATCMD_AUDIO reads the current volume and gain.
struct AtCommand {
  int id = ATCMD_NONE;
  std::string text;
  int value = 0;
};

// The text sent for a command, "" for ids that send nothing.
// volume and gain are used by ATCMD_AUDIO only.
std::string FormatAtCommand(const AtCommand& cmd, int volume, int gain);

// Field checks for text that clients put into commands: each accepts only
// the characters its field allows, so that no text can end a command early
// or add one.
bool IsDialNumber(const char* s);   // 1..20 of 0-9 * # +
bool IsPhoneNumber(const char* s);  // 1..20 digits
bool IsDtmfChar(int c);             // 0-9 * # A-D
bool IsHexText(const char* s);      // even count of 0-9 A-F a-f
