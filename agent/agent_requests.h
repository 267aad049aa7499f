// The requests of the Agent's queue "Message Queue": one 224-byte
// AgentRequest record each, carried out by id. Ids 19 to 31 are the modem
// engine's; unknown ids are dropped.
#pragma once

#include "shared/records.h"

// What the requests do, on the Agent's window thread (the Agent, or a fake).
class AgentActions {
 public:
  virtual ~AgentActions() = default;
  // Ids 19 to 31; false for ids the modem does not carry out.
  virtual bool ModemRequest(const AgentRequest& request) = 0;
  virtual void UserRouteCancel() = 0;
  virtual void UserRouteSearch(int32_t first, int32_t second, int32_t flag) = 0;
  virtual void StartRouteReplay(uint32_t count, const RoutePoint* points) = 0;
  virtual void RASConnect() = 0;
  virtual void HangUpData() = 0;
  virtual void SetPositionReport(int32_t id, int32_t period) = 0;
  virtual void ResetGPS(int type) = 0;
  virtual void StartLintor() = 0;
  virtual void CloseLintor() = 0;
  virtual void CheckSocket(int code) = 0;
};

// Carries out one record; false when its id is dropped.
bool DispatchAgentRequest(const AgentRequest& request, AgentActions& actions);

// Reads one record from the queue with a 1 ms wait (the platform's, or a fake).
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  virtual bool Read(AgentRequest* request) = 0;
};

// WM_AGENT_MSGQUEUE: reads and carries out records until the queue is
// empty; returns how many were read.
int OnMessageQueue(RequestSource& source, AgentActions& actions);
