/*
 * Runs one packet-data connection from dial to hang-up. RASConnect starts the dial and keeps its
 * handle in conn_; the outcome comes later through OnRasDialEvent, which reports it and finishes
 * the engine's command. A hang-up normally runs on its own thread, so the handle, the busy flag
 * and the last RAS state are atomic, and whichever side takes the handle out of conn_ hangs it up.
 */
#include "data_call.h"

#include "agent_log.h"

DataCall::~DataCall() {
  // The thread works on this object's members, so it must end before they are destroyed.
  if (hangUpThread_) {
    WaitForSingleObject(hangUpThread_, INFINITE);
    CloseHandle(hangUpThread_);
  }
}

bool DataCall::GoodSignal() const {
  const ModemState& s = engine_->state();
  return s.ServiceState == SERVICE_IN && s.caiInfo.ecio >= -11 && s.caiInfo.rssi >= -101;
}

void DataCall::RASConnect() {
  if (HasConnection()) return;
  if (Busy()) {
    mw_->NotifyDataCallState(DATA_BUSY);
    return;
  }
  if (engine_->state().m_nResetTickCnt != 0 || engine_->state().ServiceState != SERVICE_IN) {
    mw_->NotifyDataCallState(DATA_FAILED);
    return;
  }
  busy_ = 1;
  uintptr_t conn = 0;
  DWORD err = ras_->Dial(&conn);
  if (err != 0) {
    AgentLog("[E] Fail to RASConnect(%lu)", static_cast<unsigned long>(err));
    mw_->NotifyDataCallState(DATA_FAILED);
    // Dial can set a handle even when it fails. It has not reached conn_, so it must be released
    // here.
    if (conn) ras_->HangUp(conn);
    busy_ = 0;
    return;
  }
  conn_ = conn;
}

void DataCall::HangUpData() {
  if (!HasConnection()) return;
  if (hangUpThread_) {
    // One hang-up at a time: a running one takes the connection itself.
    if (WaitForSingleObject(hangUpThread_, 0) != WAIT_OBJECT_0) return;
    CloseHandle(hangUpThread_);
    hangUpThread_ = nullptr;
  }
  mw_->NotifyDataCallState(DATA_BUSY);
  hangUpAsked_ = true;
  if (runHangUpInPlace) {
    HangUpThread();
  } else {
    hangUpThread_ = CreateThread(nullptr, 0, HangUpThreadProc, this, 0, nullptr);
    if (!hangUpThread_) {
      AgentLog("[E] Fail to CreateThread(HangUp) %lu", static_cast<unsigned long>(GetLastError()));
      HangUpThread();
    }
  }
  host_->Sleep(100);
}

DWORD WINAPI DataCall::HangUpThreadProc(LPVOID self) {
  static_cast<DataCall*>(self)->HangUpThread();
  return 0;
}

void DataCall::HangUpThread() {
  // The exchange makes this thread the connection's only owner: a second
  // hang-up, or the window thread's disconnect event, finds none.
  uintptr_t conn = conn_.exchange(0);
  if (!conn) return;
  AgentLog("T->RasHangup");
  busy_ = 1;
  DWORD noted = rasState_.load();
  // States 0 to 2 get up to nine one-second waits to move on; connected and disconnected are
  // larger values and hang up at once.
  if (noted < kRasConnectDevice) {
    for (int i = 0; i < kHangUpWaits && rasState_.load() <= 2; ++i) host_->Sleep(kHangUpWaitMs);
  }
  ras_->HangUp(conn);
  busy_ = 0;
  AgentLog("T<-RasHangup");
}

void DataCall::CountDialFailure() {
  ++dialFailures_;
  // Failures 3, 6 and 9 reset the modem; the ninth also reports the error and restarts the count.
  if (dialFailures_ % 3 != 0) return;
  if (dialFailures_ >= 9) {
    dialFailures_ = 0;
    mw_->NotifyError(0x400, 0x40D);
  }
  engine_->ResetModem(true);
}

void DataCall::OnRasDialEvent(DWORD state) {
  AgentLog("WM_RASDIALEVENT(%lu)", static_cast<unsigned long>(state));
  rasState_ = state;
  if (state == kRasOpenPort) {
    busy_ = 1;
    return;
  }
  if (state == kRasConnected) {
    busy_ = 0;
    mw_->NotifyDataCallState(DATA_CONNECTED);
    engine_->FinishCommand();
    return;
  }
  if (state != kRasDisconnected) return;
  uintptr_t conn = conn_.exchange(0);
  if (conn) {
    AgentLog("->RasHangup");
    ras_->HangUp(conn);
    AgentLog("<-RasHangup");
  }
  if (hangUpAsked_) {
    hangUpAsked_ = false;
    // A thread still running keeps its handle here; the next HangUpData or the destructor closes
    // it.
    if (hangUpThread_ && WaitForSingleObject(hangUpThread_, 0) == WAIT_OBJECT_0) {
      CloseHandle(hangUpThread_);
      hangUpThread_ = nullptr;
    }
  } else if (Busy() && GoodSignal()) {
    CountDialFailure();
  } else {
    dialFailures_ = 0;
  }
  busy_ = 0;
  mw_->NotifyDataCallState(DATA_DOWN);
  engine_->FinishCommand();
}
