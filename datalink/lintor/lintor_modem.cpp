/*
 * Assembles command lines byte by byte and acts on each at its carriage return: "$TMS" and "$TME"
 * start and end the data call and pay state, "DT1501" dials, and other lines get a plain OK. A
 * dial with the call already up starts the link at once. Otherwise lintor_connect_wait runs on its
 * own thread and posts back, and OnConnected finishes the dial. The shared state carries the
 * call's progress between these steps.
 */
#include "lintor_modem.h"

#include <cstring>

namespace {
bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
}  // namespace

void LintorModem::ResetLine() {
  memset(line_, 0, sizeof line_);
  pos_ = 0;
}

void LintorModem::ParseBytes(const BYTE* bytes, DWORD count) {
  for (DWORD i = 0; i < count; i++) ParseAtCommand(bytes[i]);
}

void LintorModem::ParseAtCommand(BYTE byte) {
  if (byte == '\r') {
    // pos_ is at most 31 here, because a byte stored at index 31 has already dropped the line, so
    // the terminator fits.
    line_[pos_] = 0;
    HandleLine();
    ResetLine();
    return;
  }
  if (byte == '\n' || byte == 0) return;
  if (pos_ == 0) {
    if (byte == 'A') line_[pos_++] = 'A';
    return;
  }
  if (pos_ == 1) {
    if (byte == 'T')
      line_[pos_++] = 'T';
    else
      ResetLine();
    return;
  }
  line_[pos_] = static_cast<char>(byte);
  if (pos_ == LINTOR_LINE_SIZE - 1) {
    // A line that fills the buffer is dropped without an answer.
    ResetLine();
    return;
  }
  pos_++;
}

void LintorModem::HandleLine() {
  // A line shorter than "AT" has no command part and gets the plain answer.
  const char* cmd = pos_ >= 2 ? line_ + 2 : "";
  if (StartsWith(cmd, "$TMS")) {
    // Index 10 may lie past the end of a short line; the cleared buffer then gives 0, which counts
    // as "other".
    if (line_[10] == '0')
      OnTmsZero();
    else
      OnTmsOther();
  } else if (StartsWith(cmd, "$TME")) {
    OnTme();
  } else if (StartsWith(cmd, "DT1501")) {
    OnDial();
  } else {
    // Clearing the tick lets the next "$TMS" set the pay state without waiting for the gap.
    state_->lastPayTick = 0;
    host_->Answer("\r\nOK\r\n");
  }
}

// The pay state is set again only after the gap; a tick of 0 means it was
// never set (or cleared), so the first "$TMS" after the terminal's start
// sets it too.
bool LintorModem::PayStateDue(DWORD now, DWORD gap) const {
  DWORD last = state_->lastPayTick;
  // The unsigned difference holds across the tick wrap: from 0xFFFFF000 to 0x1000 is 8192 ms,
  // still within a gap of 12000.
  return last == 0 || now - last > gap;
}

void LintorModem::OnTmsZero() {
  state_->eDataState = LINTOR_DATA_DOWN;
  state_->tmsVariant = 0;
  if (host_->DataConnect()) {
    DWORD now = host_->Tick();
    if (PayStateDue(now, LINTOR_TMS_PAY_GAP_MS)) {
      host_->SetPayState(1);
      state_->lastPayTick = now;
      OutputDebugString(L"=t TMS t=\r\n");
    }
    DWORD s = host_->GetRasState();
    // Outside 3 to 0x2000 the call is not under way, so the answer is delayed by 4 s but still
    // given; OnTmsOther stays silent in that case.
    if (s < 3 || s > LINTOR_RAS_CONNECTED) host_->Sleep(LINTOR_TMS_SLOW_DIAL_MS);
    host_->Answer("TCOP OK\r\n");
    return;
  }
  for (int i = 0; i < LINTOR_TMS_RETRIES; i++) {
    host_->Sleep(LINTOR_TMS_RETRY_MS);
    if (host_->DataConnect()) break;
  }
}

void LintorModem::OnTmsOther() {
  state_->eDataState = LINTOR_DATA_DOWN;
  state_->tmsVariant = 1;
  if (!host_->DataConnect()) return;
  DWORD now = host_->Tick();
  if (PayStateDue(now, LINTOR_TMSE_PAY_GAP_MS)) {
    host_->SetPayState(1);
    state_->lastPayTick = now;
    OutputDebugString(L"=e TMS e=\r\n");
  }
  DWORD s = host_->GetRasState();
  if (s >= 3 && s <= LINTOR_RAS_CONNECTED) host_->Answer("TCCL OK\r\n");
}

void LintorModem::OnTme() {
  // Answered first, because StopThreads may have to wait for a whole link to end.
  host_->Answer("TCCL OK\r\n");
  host_->StopThreads();
  if (state_->eDataState == LINTOR_DATA_UP) host_->DataDisconnect();
  OutputDebugString(L"= TME =\r\n");
  host_->SetPayState(0);
  state_->lastPayTick = 0;
}

void LintorModem::OnDial() {
  host_->StopThreads();
  host_->ResetConnectRetries();
  if (state_->eDataState == LINTOR_DATA_UP) {
    if (host_->StartServerThread()) {
      host_->Answer("\r\nCONNECT\r\n");
      state_->dataMode = 1;
    } else {
      OutputDebugString(L"[E] ServerThread NULL\r\n");
    }
    return;
  }
  if (!host_->StartConnectThread()) OutputDebugString(L"[E] ConnectThread NULL\r\n");
}

void LintorModem::OnConnected() {
  // Only a failed call refuses the dial; any other state, even down, still starts the link.
  if (state_->eDataState == LINTOR_DATA_FAILED) {
    OutputDebugString(L"[E] NO CARRIER\r\n");
    state_->dataMode = 0;
    return;
  }
  if (host_->StartServerThread()) {
    host_->Answer("\r\nCONNECT\r\n");
    state_->dataMode = 1;
  } else {
    OutputDebugString(L"[E] Fail to create ServerThread\r\n");
  }
}

void lintor_connect_wait(LintorState* state, LintorConnectHost* host) {
  int waits = 0;
  for (int n = LINTOR_CONNECT_WAITS; n >= 1; n--) {
    waits++;
    if (host->WaitConnectEvent(LINTOR_CONNECT_WAIT_MS)) {
      if (state->eDataState == LINTOR_DATA_UP) break;
      continue;
    }
    if (state->eDataState == LINTOR_DATA_BUSY) {
      // The pause shrinks with the waits already used: busy at the first wait gives 8 * 500 = 4000
      // ms, at the last 500 ms.
      host->Sleep(static_cast<DWORD>(n) * LINTOR_CONNECT_BUSY_STEP_MS);
      break;
    }
    // Catches a call that is connected although no event announced it.
    if (host->GetRasState() == LINTOR_RAS_CONNECTED) {
      state->eDataState = LINTOR_DATA_UP;
      break;
    }
  }
  if (waits == 1 && state->eDataState == LINTOR_DATA_DOWN) state->eDataState = LINTOR_DATA_WAIT;
  OutputDebugString(L"ConnectThread Exit!\n");
  host->PostConnected();
}
