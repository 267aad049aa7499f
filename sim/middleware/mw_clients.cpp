/*
 * Finds and drops entries in the shared table of client windows and delivers messages to them.
 * Each broadcast works on a snapshot from targets(), which takes the lock, purges dead clients and
 * copies out windows and handles. The lock is released before anything is posted or sent, so a
 * slow receiver cannot hold up other programs.
 */
#include "mw_clients.h"

#include <algorithm>

#include "mw_log.h"
#include "shared/messages.h"

namespace mw {

namespace {

const UINT kCopyTimeoutMs = 1000;

bool gone(const Client& c) { return !ipc::alive(c.program) || !IsWindow((HWND)(uintptr_t)c.hwnd); }

UINT registered(const wchar_t* name) { return RegisterWindowMessage(name); }

}  // namespace

Client* own_client(State& s, int handle) {
  ipc::ProgramId me = ipc::self();
  // Cleared slots have handle 0, so a caller's 0 must not reach the search.
  if (handle > 0)
    for (Client& c : s.clients)
      if (c.handle == handle && ipc::same(c.program, me)) return &c;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void purge_clients(State& s) {
  for (Client& c : s.clients)
    if (c.handle && gone(c)) c = Client{};
}

std::vector<Target> targets(bool gpsOnly) {
  std::vector<Target> out;
  Locked s;
  // Without the lock the list is empty and a broadcast reaches nobody.
  if (!s) return out;
  purge_clients(*s);
  std::vector<const Client*> live;
  for (const Client& c : s->clients)
    if (c.handle && (!gpsOnly || c.gpsPeriod)) live.push_back(&c);
  // Slots are reused: registration order is handle order.
  std::sort(live.begin(), live.end(), [](const Client* a, const Client* b) { return a->handle < b->handle; });
  for (const Client* c : live) out.push_back({(HWND)(uintptr_t)c->hwnd, c->handle});
  return out;
}

void broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (const Target& t : targets()) PostMessage(t.hwnd, msg, wParam, lParam);
}

void broadcast_code(UINT code, LPARAM detail) {
  log_line("broadcast 0x%X %ld", code, static_cast<long>(detail));
  broadcast(registered(msg::kKorvexBroadcast), code, detail);
}

void broadcast_data_state(int state) {
  log_line("data state %d", state);
  broadcast(registered(msg::kKorvexRasConnect), (WPARAM)state, 0);
}

bool send_copy(HWND to, ULONG_PTR kind, const void* data, DWORD size) {
  COPYDATASTRUCT cds{};
  cds.dwData = kind;
  cds.cbData = size;
  cds.lpData = const_cast<void*>(data);
  DWORD_PTR result = 0;
  // Success means the window handled the message in time; the value its procedure returned is
  // ignored.
  return SendMessageTimeout(to, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_ABORTIFHUNG, kCopyTimeoutMs, &result) != 0;
}

}  // namespace mw
