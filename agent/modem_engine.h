// The modem AT engine: the command queue and its sending rule, the line
// assembler for the modem's answers, final and unsolicited result codes,
// information lines, caller identification, port supervision and modem
// reset. Everything runs on the Agent's window thread.
#pragma once

#include <deque>
#include <string>

#include "at_command.h"
#include "modem_host.h"
#include "modem_notifier.h"

enum ServiceStateValue : int {
  SERVICE_NONE = 0,
  SERVICE_IN = 1,
  SERVICE_LOCK_AUTH = 3,
  SERVICE_LOCK_REG = 4,
};

// Queue modes of QueueAtCommand.
enum QueueMode : int {
  QUEUE_TAIL = 0,      // tail; event only when the queue now holds one command
  QUEUE_HEAD = 1,      // head; same event rule
  QUEUE_HEAD_NOW = 2,  // head; event always
};

// Response countdowns, in agent ticks (seconds).
inline constexpr int kResponseSeconds = 3;
inline constexpr int kListResponseSeconds = 60;
inline constexpr int kNoResponseTicks = 9;
inline constexpr DWORD kResetSettleMs = 4000;

// The Agent's members that the modem work uses, with their start values.
struct ModemState {
  std::deque<AtCommand> atQueue;
  int m_nATCommandID = 0;
  AtCommand current;  // the command m_nATCommandID names, with its arguments
  int responseCountdown = 0;
  int noResponseCount = 0;
  DWORD m_nResetTickCnt = 0;  // non-zero: a reset not yet confirmed
  int caiCountdown = 5;
  int speakerVolume = 10;
  int micGain = 4;
  int ServiceState = SERVICE_NONE;
  CaiInfo caiInfo;
  ModemInfo modemInfo;
  SYSTEMTIME networkTime = {};
  uint32_t tickCounter = 0;  // seconds since start, one per agent tick
  // Line assembly and supervision.
  char line[2001] = {};
  int lineLength = 0;
  bool nextLineIsRead = false;
  bool nextLineIsListed = false;
  int readIndex = 0;  // index of the message whose PDU line comes next
  int noSignalCount = 0;
  int portReopenCount = 0;
};

class ModemEngine {
 public:
  ModemEngine(ModemHost* host, AgentNotifier* notify) : host_(host), notify_(notify) {}

  ModemState& state() { return s_; }
  const ModemState& state() const { return s_; }

  // ---- queue -------------------------------------------------------------
  void QueueAtCommand(const AtCommand& cmd, int mode = QUEUE_TAIL);
  void QueueAtCommand(int id, int mode = QUEUE_TAIL) { QueueAtCommand(AtCommand{id, {}, 0}, mode); }
  // Finishes the awaited command and releases the next one.
  void FinishCommand();
  // WM_AGENT_ATCOMMAND: sends the head of the queue.
  void OnAtCommand();
  // Queues the identity and set-up list (ids 1 to 16).
  void InitModem();

  // ---- modem input -------------------------------------------------------
  // WM_AGENT_COMMDATA: feeds the bytes, in order, to the line assembler.
  void OnModemData(const char* data, size_t count);

  // ---- tick and supervision ----------------------------------------------
  // The modem part of the agent tick: tick counter, CheckModemPort, then the
  // retry or the idle polls.
  void OnTick();
  // Returns 1 when the port is open and answering, else 0.
  int CheckModemPort();
  void ResetModem(bool powerCycle);

  // ---- requests from clients ---------------------------------------------
  // Each checks its text against what its field allows and refuses the
  // request otherwise (dial: NotifyVoiceCall kind 6; SMS: send result 2).
  void OnDial(const char* number);
  void OnAnswer() { QueueAtCommand(ATCMD_ANSWER); }
  void OnHangUp() { QueueAtCommand(ATCMD_CHUP); }
  bool OnSetPhoneNumber(const char* number);
  void OnVolume(int level);
  void OnMicGain(int gain);
  bool OnDtmf(int value);
  void OnSendSms(const char* destination, const char* text, int encoding, const char* callback);
  // Carries out a request of ids 19 to 31 read from the Agent's queue;
  // false for ids that are not the modem's.
  bool OnModemRequest(const union AgentRequest& request);

 private:
  void OnLine(char* line, int len);
  bool HandleFinal(const char* line);
  bool HandleUnsolicited(char* line, int len);
  void HandleInfo(const char* line);
  void HandleCai(const char* line);
  void HandleNitz(const char* line);
  void QueueRead(int index);

  ModemHost* host_;
  AgentNotifier* notify_;
  ModemState s_;
};
