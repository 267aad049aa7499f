/*
 * Drains the queue one record at a time and turns each id into a call on AgentActions with the
 * payload fields that belong to it. A dropped record does not stop the reading.
 */
#include "agent_requests.h"

bool DispatchAgentRequest(const AgentRequest& r, AgentActions& a) {
  switch (r.id) {
    case REQ_ROUTE_CANCEL:
      a.UserRouteCancel();
      return true;
    case REQ_ROUTE_SEARCH:
      a.UserRouteSearch(r.route.first, r.route.second, r.route.flag);
      return true;
    case REQ_ROUTE_REPLAY:
      a.StartRouteReplay(r.replay.count, r.replay.points);
      return true;
    case REQ_DATA_CONNECT:
      a.RASConnect();
      return true;
    case REQ_DATA_DISCONNECT:
      a.HangUpData();
      return true;
    case REQ_POSITION_REPORT:
      a.SetPositionReport(r.report.id, r.report.period);
      return true;
    case REQ_GPS_RESET:
      a.ResetGPS(r.value);
      return true;
    case REQ_LINK_PROGRAM:
      // Only 1 starts the program; any other value, 2 as well as 0, closes it.
      if (r.value == 1)
        a.StartLintor();
      else
        a.CloseLintor();
      return true;
    case REQ_CHECK_SOCKET:
      a.CheckSocket(r.value);
      return true;
    default:
      // The whole range is passed on, gaps included, and ModemRequest decides whether an id is
      // carried out.
      if (r.id >= REQ_DIAL && r.id <= REQ_MODEM_RESET) return a.ModemRequest(r);
      return false;
  }
}

int OnMessageQueue(RequestSource& source, AgentActions& actions) {
  int n = 0;
  for (;;) {
    AgentRequest r = {};  // a short record reads as zeros past its end
    if (!source.Read(&r)) return n;
    // Dropped records count too: ids 35, 99 and 36 give 3.
    ++n;
    DispatchAgentRequest(r, actions);
  }
}
