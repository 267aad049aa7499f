// Lintor's modem-style front end on COM0: the command-line assembly
// (ParseAtCommand), the answers to "$TMS", "$TME", "DT1501" and every other
// line, the wait for the data call before "CONNECT" (ConnectThread) and the
// answer step after it. What the front end does to the outside (MiddleWare,
// the dial-up state, the line, the threads) goes through LintorModemHost.
#pragma once

#include <windows.h>

#include <atomic>

// The data-call state as Lintor keeps it (eDataState).
enum LintorDataState : WORD {
  LINTOR_DATA_DOWN = 0,
  LINTOR_DATA_UP = 1,
  LINTOR_DATA_BUSY = 2,
  LINTOR_DATA_FAILED = 3,
  LINTOR_DATA_WAIT = 4,  // ConnectThread found nothing after its first wait
};

// Dial-up connection states of the platform.
#define LINTOR_RAS_CONNECTED 0x2000
#define LINTOR_RAS_DISCONNECTED 0x2001

#define LINTOR_LINE_SIZE 32
#define LINTOR_TMS_PAY_GAP_MS 12000   // "$TMS" with '0' as 11th character
#define LINTOR_TMSE_PAY_GAP_MS 10000  // "$TMS", any other 11th character
#define LINTOR_TMS_SLOW_DIAL_MS 4000
#define LINTOR_TMS_RETRIES 6
#define LINTOR_TMS_RETRY_MS 1000
#define LINTOR_CONNECT_WAITS 8
#define LINTOR_CONNECT_WAIT_MS 800
#define LINTOR_CONNECT_BUSY_STEP_MS 500

// State shared by the window thread, ConnectThread and ServerThread; each
// item is written whole.
struct LintorState {
  std::atomic<WORD> eDataState{LINTOR_DATA_DOWN};
  std::atomic<WORD> dataMode{0};    // 0 command mode, 1 data mode (bytes go to PPP)
  std::atomic<WORD> tmsVariant{0};  // 0 after a '0' "$TMS", 1 after another; stored only
  std::atomic<DWORD> lastPayTick{0};
};

class LintorModemHost {
 public:
  virtual ~LintorModemHost() = default;
  // MiddleWare; an unbound procedure returns 0 (DataConnect) or does nothing.
  virtual int DataConnect() = 0;
  virtual void DataDisconnect() = 0;
  virtual void SetPayState(int state) = 0;
  virtual DWORD GetRasState() = 0;
  virtual void Sleep(DWORD ms) = 0;
  virtual DWORD Tick() = 0;
  // Writes an answer to COM0.
  virtual void Answer(const char* text) = 0;
  // Waits for (and forgets) ConnectThread and ServerThread, so that a new
  // dial never runs beside an old link.
  virtual void StopThreads() = 0;
  // Zeroes the relay's connect retries of this dial.
  virtual void ResetConnectRetries() = 0;
  virtual BOOL StartServerThread() = 0;
  virtual BOOL StartConnectThread() = 0;
};

class LintorModem {
 public:
  LintorModem(LintorState* state, LintorModemHost* host) : state_(state), host_(host) {}

  // ParseAtCommand: takes one byte of a command-mode line.
  void ParseAtCommand(BYTE byte);
  // OnSerialData in command mode: every byte in order.
  void ParseBytes(const BYTE* bytes, DWORD count);
  // The answer step after ConnectThread (WM_LINTOR_CONNECTED).
  void OnConnected();
  // Back to an empty line (the interface close does it at the end of a link).
  void ResetLine();
  int LinePosition() const { return pos_; }

 private:
  void HandleLine();
  bool PayStateDue(DWORD now, DWORD gap) const;
  void OnTmsZero();
  void OnTmsOther();
  void OnTme();
  void OnDial();

  LintorState* state_;
  LintorModemHost* host_;
  char line_[LINTOR_LINE_SIZE] = {};
  int pos_ = 0;
};

// What ConnectThread needs.
class LintorConnectHost {
 public:
  virtual ~LintorConnectHost() = default;
  // Waits up to ms for the connect event; TRUE when it was set.
  virtual BOOL WaitConnectEvent(DWORD ms) = 0;
  virtual void Sleep(DWORD ms) = 0;
  virtual DWORD GetRasState() = 0;
  // Posts WM_LINTOR_CONNECTED to the window.
  virtual void PostConnected() = 0;
};

// ConnectThread's body: waits for the data call (8 waits of 800 ms) and
// posts the answer step.
void lintor_connect_wait(LintorState* state, LintorConnectHost* host);
