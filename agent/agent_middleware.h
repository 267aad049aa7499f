// Everything the Agent reports to MiddleWare: the modem notifications, the
// GPS position and reports, and the data-call state. The program binds it to
// MiddleWare's ordinals; tests record it.
#pragma once

#include "agent_notify.h"
#include "gps_receiver.h"

// NotifyDataCallState values (the clients' eDataState).
enum DataCallState : int { DATA_DOWN = 0, DATA_CONNECTED = 1, DATA_BUSY = 2, DATA_FAILED = 3 };

class AgentMiddleWare : public AgentNotifier, public GpsSink {
 public:
  virtual void NotifyDataCallState(int state) = 0;  // 110
};
