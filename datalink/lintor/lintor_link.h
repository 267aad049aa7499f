// One PPP link of Lintor from "CONNECT" to its end (ServerThread): the IP
// stack start, the passive PPP open and the relay loop, which moves the pay
// device's TCP data to the socket and the server's data back, and ends the
// link when the pay device stays silent.
#pragma once

#include <windows.h>

#include <atomic>

#include "lintor_relay.h"

#define RELAY_IDLE_FIRST 600       // 100 ms waits before the first segment of a link
#define RELAY_IDLE_AFTER 140       // after each segment
#define RELAY_IDLE_AFTER_IDLE 340  // after each segment, when the last link ended idle
#define RELAY_WAIT_MS 100

struct LintorLinkConfig {
  BYTE own[4];
  BYTE peer[4];
};

class LintorLink {
 public:
  LintorLink(LintorRelay* relay, HANDLE rxEvent) : relay_(relay), rxEvent_(rxEvent) {}

  void SetRxEvent(HANDLE rxEvent) { rxEvent_ = rxEvent; }
  // ppp_session: the whole link. Returns when it has ended.
  void Session(const LintorLinkConfig& config);
  // relay_loop, once PPP is open.
  void RelayLoop();
  // Asks a running link to end (program exit); it ends within one wait.
  void Stop() {
    stop_ = true;
    if (rxEvent_) SetEvent(rxEvent_);
  }
  void ClearStop() { stop_ = false; }
  BOOL IdledOut() const { return idledOut_; }

 private:
  bool LinkUp() const;
  // Serves one slot: the server's data when it has none in flight, then TCP's send.
  void Serve(int slot);
  void AbortAll();

  LintorRelay* relay_;
  HANDLE rxEvent_;
  std::atomic<bool> stop_{false};
  std::atomic<BOOL> idledOut_{FALSE};
};
