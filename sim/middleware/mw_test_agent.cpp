/*
 * Runs a worker thread that takes requests off a message queue, counts them by id, and carries out
 * data connect and disconnect through RAS, reporting each outcome to MiddleWare. The counts are
 * shared with the test's thread under mu_, while call_ belongs to the worker until Stop() has
 * joined it. Two free functions read MiddleWare's state under its own lock.
 */
#include "mw_test_agent.h"

#include <pl_msgqueue.h>
#include <pl_ras.h>

#include <chrono>
#include <cwchar>

#include "mw_state.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"
#include "shared/records.h"
#include "shared/window_names.h"

namespace {

// The data entry as the Agent makes it, when it is missing.
void MakeDataEntry() {
  if (RasValidateEntryName(nullptr, names::kDataEntry) != 0) return;  // exists
  RASENTRY e{};
  e.dwSize = sizeof e;
  DWORD size = sizeof e;
  RasGetEntryProperties(nullptr, L"", &e, &size, nullptr, nullptr);
  wcscpy(e.szDeviceType, RASDT_Modem);
  wcscpy(e.szDeviceName, names::kDataEntry);
  wcscpy(e.szLocalPhoneNumber, L"1501");
  RasSetEntryProperties(nullptr, names::kDataEntry, &e, sizeof e, nullptr, 0);
}

}  // namespace

BOOL MwTestAgent::Start() {
  if (queue_) return TRUE;
  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 20;
  options.cbMaxMessage = sizeof(AgentRequest);
  options.bReadAccess = TRUE;
  queue_ = CreateMsgQueue(names::kAgentQueue, &options);
  if (!queue_) return FALSE;
  // Cleared before the thread starts, or a Start() after a Stop() would end its loop at once.
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
  return TRUE;
}

void MwTestAgent::Stop() {
  stop_ = true;
  // Joined first, because the loop still uses queue_ and call_.
  if (thread_.joinable()) thread_.join();
  if (queue_) CloseMsgQueue(queue_);
  queue_ = nullptr;
  if (call_) RasHangUp(call_);
  call_ = nullptr;
}

int MwTestAgent::Taken(int id) {
  std::lock_guard<std::mutex> g(mu_);
  return taken_[id];
}

void MwTestAgent::Loop() {
  while (!stop_) {
    AgentRequest r{};
    DWORD bytes = 0, flags = 0;
    // The 100 ms limit bounds how long Stop() waits for an idle loop to notice stop_.
    if (ReadMsgQueue(queue_, r.bytes, sizeof r.bytes, &bytes, 100, &flags)) Take(r.id);
  }
}

void MwTestAgent::Take(int id) {
  // Counted before it is acted on: a test that sees the answer the request
  // leads to (the call's state reaching the program) sees it counted.
  {
    std::lock_guard<std::mutex> g(mu_);
    ++taken_[id];
  }
  tookOne_.notify_all();
  if (id == REQ_DATA_CONNECT) {
    int state = msg::kDataConnected;
    // A connect while a call is held does not dial again; it just reports the call as connected.
    if (!call_) {
      MakeDataEntry();
      RASDIALPARAMS p{};
      p.dwSize = sizeof p;
      wcscpy(p.szEntryName, names::kDataEntry);
      if (RasDial(nullptr, nullptr, &p, 0, nullptr, &call_) != 0) {
        // RasDial can hand back a connection even when it fails, and that must be hung up too.
        if (call_) RasHangUp(call_);
        call_ = nullptr;
        state = msg::kDataFailed;
      }
    }
    NotifyDataCallState(state);
  } else if (id == REQ_DATA_DISCONNECT) {
    if (call_) RasHangUp(call_);
    call_ = nullptr;
    NotifyDataCallState(msg::kDataDown);
  }
}

bool MwTestAgent::WaitTaken(int id, int count, DWORD ms) {
  std::unique_lock<std::mutex> g(mu_);
  // The count runs over the object's whole life; Start() and Stop() do not reset it.
  return tookOne_.wait_for(g, std::chrono::milliseconds(ms), [&] { return taken_[id] >= count; });
}

BOOL MwTestIsClient(HWND window) {
  mw::Locked s;
  if (!s) return FALSE;
  for (const mw::Client& c : s->clients)
    if (c.handle && c.hwnd == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))) return TRUE;
  return FALSE;
}

int MwTestPayState() {
  mw::Locked s;
  return s ? s->payState : 0;
}
