// The packet-data call: the RAS entry "Korvex COM1", the asynchronous dial,
// the hang-up thread, the dial's state events and the count of failed dials
// in good signal. The window thread runs everything except HangUpThread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "middleware_sink.h"
#include "modem_engine.h"

// RAS connection states the Agent tells apart.
inline constexpr DWORD kRasOpenPort = 0;
inline constexpr DWORD kRasConnectDevice = 3;
inline constexpr DWORD kRasConnected = 0x2000;
inline constexpr DWORD kRasDisconnected = 0x2001;

// The dial-up service for the entry "Korvex COM1" (the platform's RAS, or a
// fake in tests).
class RasDialer {
 public:
  virtual ~RasDialer() = default;
  // The window that gets the dial's WM_RASDIALEVENT messages.
  virtual void SetNotifyWindow(HWND window) {}
  // Creates the entry when it does not exist; false on failure (logged).
  virtual bool CreateEntry() = 0;
  // Dials asynchronously; state events reach the Agent window as
  // WM_RASDIALEVENT. Returns 0 or the error; *conn may be set either way.
  virtual DWORD Dial(uintptr_t* conn) = 0;
  virtual void HangUp(uintptr_t conn) = 0;
};

class DataCall {
 public:
  static constexpr int kHangUpWaits = 9;
  static constexpr DWORD kHangUpWaitMs = 1000;

  DataCall(ModemEngine* engine, ModemHost* host, AgentMiddleWare* mw, RasDialer* ras)
      : engine_(engine), host_(host), mw_(mw), ras_(ras) {}
  ~DataCall();

  // REQ_DATA_CONNECT.
  void RASConnect();
  // REQ_DATA_DISCONNECT, before a voice dial, and at power-down: moves the
  // connection to the hang-up thread.
  void HangUpData();
  // WM_RASDIALEVENT.
  void OnRasDialEvent(DWORD state);

  // The hang-up thread's work (public for tests, which run it in place).
  void HangUpThread();

  bool Busy() const { return busy_.load() != 0; }
  bool HasConnection() const { return conn_.load() != 0; }
  int DialFailures() const { return dialFailures_; }
  DWORD RasState() const { return rasState_.load(); }
  // Tests: replaces thread starts by a direct call of HangUpThread.
  bool runHangUpInPlace = false;

 private:
  static DWORD WINAPI HangUpThreadProc(LPVOID self);
  bool GoodSignal() const;
  void CountDialFailure();

  ModemEngine* engine_;
  ModemHost* host_;
  AgentMiddleWare* mw_;
  RasDialer* ras_;
  // Shared with the hang-up thread.
  std::atomic<int> busy_{0};
  std::atomic<uintptr_t> conn_{0};
  std::atomic<DWORD> rasState_{kRasDisconnected};
  // Window thread only.
  HANDLE hangUpThread_ = nullptr;
  bool hangUpAsked_ = false;
  int dialFailures_ = 0;
};
