// Everything the Agent reports to MiddleWare: the modem notifications, the
// GPS position and reports, and the data-call state. The program binds it to
// MiddleWare's ordinals; tests record it.
#pragma once

#include "gps_receiver.h"
#include "modem_notifier.h"

class AgentMiddleWare : public AgentNotifier, public GpsSink {
 public:
  virtual void NotifyDataCallState(int state) = 0;  // 110
};
