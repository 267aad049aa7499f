// Client requests: each call becomes one AgentRequest record on the Agent's
// queue "Message Queue", written without waiting (a full queue refuses the
// request and keeps what it holds; a missing Agent finds the records when it
// opens the queue, as long as a client program holds it).
#include <cstring>
#include <mutex>

#include "mw_clients.h"
#include "mw_log.h"
#include "pl_msgqueue.h"
#include "shared/middleware_api.h"

namespace {

// The calls that reach the Agent and the request id each becomes.
enum class Call {
  Dial,
  Answer,
  HangUp,
  SendSms,
  SetOwnNumber,
  Volume,
  MicGain,
  Dtmf,
  ModemPower,
  RouteCancel,
  RouteSearch,
  RouteReplay,
  DataConnect,
  DataDisconnect,
  PositionReport,
  GpsReset,
  LinkProgram,
  SocketError,
};

struct Mapping {
  Call call;
  int32_t id;
  const char* procedures;
};

constexpr Mapping kRequests[] = {
    {Call::Dial, REQ_DIAL, "Dial"},
    {Call::Answer, REQ_ANSWER, "Answer"},
    {Call::HangUp, REQ_HANG_UP, "HangUp"},
    {Call::SendSms, REQ_SEND_SMS, "MessageSendEx, MessageSend"},
    {Call::SetOwnNumber, REQ_SET_OWN_NUMBER, "SetMyNumber"},
    {Call::Volume, REQ_VOLUME, "ModemVolume"},
    {Call::MicGain, REQ_MIC_GAIN, "ModemMicGain"},
    {Call::Dtmf, REQ_DTMF, "DTMFSend"},
    {Call::ModemPower, REQ_MODEM_RESET, "SystemPower"},
    {Call::RouteCancel, REQ_ROUTE_CANCEL, "DelUserRoute"},
    {Call::RouteSearch, REQ_ROUTE_SEARCH, "AddUserRoute"},
    {Call::RouteReplay, REQ_ROUTE_REPLAY, "SetUserRoutes"},
    {Call::DataConnect, REQ_DATA_CONNECT, "DataConnect"},
    {Call::DataDisconnect, REQ_DATA_DISCONNECT, "DataDisconnect"},
    {Call::PositionReport, REQ_POSITION_REPORT, "QueryGpsData"},
    {Call::GpsReset, REQ_GPS_RESET, "GpsReset"},
    {Call::LinkProgram, REQ_LINK_PROGRAM, "PaySystemOn (1), PaySystemOff (0)"},
    {Call::SocketError, REQ_CHECK_SOCKET, "ReportSysError"},
};

int32_t id_of(Call c) {
  for (const Mapping& m : kRequests)
    if (m.call == c) return m.id;
  return 0;
}

HANDLE agent_queue() {
  static std::mutex lock;
  static HANDLE q = nullptr;
  std::lock_guard<std::mutex> g(lock);
  if (!q) {
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof o;
    o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    o.dwMaxMessages = 20;
    o.cbMaxMessage = sizeof(AgentRequest);
    o.bReadAccess = FALSE;
    q = CreateMsgQueue(L"Message Queue", &o);
  }
  return q;
}

bool refuse(DWORD error) {
  SetLastError(error);
  return false;
}

// A number for the Agent: at most 20 characters (it dials no more).
bool number_ok(const char* n, bool emptyOk) {
  if (!n) return emptyOk;
  size_t len = strnlen(n, mw::kNumberChars + 1);
  return len <= (size_t)mw::kNumberChars && (emptyOk || len > 0);
}

// True when client is one of the calling program's.
bool client_ok(int client) {
  mw::Locked s;
  if (!s) return refuse(ERROR_OUTOFMEMORY);
  return mw::own_client(*s, client) != nullptr;
}

// Queues the record for a registered client of this program.
int post(int client, Call call, AgentRequest r) {
  if (!client_ok(client)) return 0;
  r.id = id_of(call);
  HANDLE q = agent_queue();
  if (!q) return 0;
  BOOL queued = WriteMsgQueue(q, &r, sizeof r, 0, 0);
  mw::log_line("client %d request %d %s", client, r.id, queued ? "queued" : "refused");
  return queued ? 1 : 0;
}

int post_value(int client, Call call, int32_t value) {
  AgentRequest r{};
  r.value = value;
  return post(client, call, r);
}

int post_number(int client, Call call, const char* number) {
  if (!number_ok(number, false)) return refuse(ERROR_INVALID_PARAMETER);
  AgentRequest r{};
  mw::copy_field(r.number, sizeof r.number, number);
  return post(client, call, r);
}

}  // namespace

extern "C" {

int Dial(int client, const char* number) { return post_number(client, Call::Dial, number); }
int Answer(int client) { return post(client, Call::Answer, AgentRequest{}); }
int HangUp(int client) { return post(client, Call::HangUp, AgentRequest{}); }
int DTMFSend(int client, char digit) { return post_value(client, Call::Dtmf, (unsigned char)digit); }

int MessageSendEx(int client, const char* number, const char* text, int encoding, const char* callback) {
  AgentRequest r{};
  // The text must end within the callers' 300-byte buffer; the record keeps
  // what fits and the Agent cuts it to what one message carries.
  if (!number_ok(number, false) || !number_ok(callback, true) || !text ||
      strnlen(text, mw::kTextBuffer) >= mw::kTextBuffer)
    return refuse(ERROR_INVALID_PARAMETER);
  mw::copy_field(r.sms.number, sizeof r.sms.number, number);
  mw::copy_field(r.sms.text, sizeof r.sms.text, text);
  mw::copy_field(r.sms.callback, sizeof r.sms.callback, callback);
  r.sms.encoding = encoding;
  return post(client, Call::SendSms, r);
}

int MessageSend(int client, const char* number, const char* text) { return MessageSendEx(client, number, text, 1, ""); }

int SetMyNumber(int client, const char* number) { return post_number(client, Call::SetOwnNumber, number); }
int ModemVolume(int client, int level) { return post_value(client, Call::Volume, level); }
int ModemMicGain(int client, int gain) { return post_value(client, Call::MicGain, gain); }
int SystemPower(int client, int mode) { return post_value(client, Call::ModemPower, mode); }
int DataConnect(int client) { return post(client, Call::DataConnect, AgentRequest{}); }
int DataDisconnect(int client) { return post(client, Call::DataDisconnect, AgentRequest{}); }
int PaySystemOn(int client) { return post_value(client, Call::LinkProgram, 1); }
int PaySystemOff(int client) { return post_value(client, Call::LinkProgram, 0); }

int QueryGpsData(int client, int period) {
  if (period <= 0) return refuse(ERROR_INVALID_PARAMETER);
  {
    mw::Locked s;
    if (!s) return refuse(ERROR_OUTOFMEMORY);
    mw::Client* c = mw::own_client(*s, client);
    if (!c) return 0;
    c->gpsPeriod = period;
  }
  // The report id is the client handle: SendPositionReport finds the window by it.
  AgentRequest r{};
  r.report.id = client;
  r.report.period = period;
  return post(client, Call::PositionReport, r);
}

int GpsReset(int client, int type) {
  if (type < 0 || type > 2) return refuse(ERROR_INVALID_PARAMETER);
  if (!post_value(client, Call::GpsReset, type)) return 0;
  // The receiver restarts without its fix: the fix held from before is no
  // answer to a client that asked for the restart (the Agent reports the
  // cleared position when it sends the restart, and the next fix after it).
  mw::Locked s;
  if (s) {
    s->lastFix.valid = 0;
    s->lastFix.counter[1] = 0;
  }
  return 1;
}

int AddUserRoute(int client, int first, int second, int flag) {
  AgentRequest r{};
  r.route.first = first;
  r.route.second = second;
  r.route.flag = flag;
  return post(client, Call::RouteSearch, r);
}

int SetUserRoutes(int client, int count, const RoutePoint* points) {
  AgentRequest r{};
  if (count < 1 || count > 4 || !points) return refuse(ERROR_INVALID_PARAMETER);
  r.replay.count = (uint32_t)count;
  memcpy(r.replay.points, points, sizeof(RoutePoint) * (size_t)count);
  return post(client, Call::RouteReplay, r);
}

int DelUserRoute(int client) { return post(client, Call::RouteCancel, AgentRequest{}); }
int ReportSysError(int client, int code) { return post_value(client, Call::SocketError, code); }

int SaveLogFile(int client) {
  if (!client_ok(client)) return 0;
  return mw::save_log(mw::kLogFile, nullptr);
}
int SaveLogFileEx(int client, const char* text) {
  if (!client_ok(client)) return 0;
  return mw::save_log(mw::kLogFile, text);
}
int SetBrightness(int client, int level) { return refuse(ERROR_NOT_SUPPORTED); }

}  // extern "C"
