// Client registration, the pay state, and the answers to queries from what
// the Agent has reported.
#include <cstring>

#include "mw_clients.h"
#include "mw_log.h"
#include "shared/messages.h"
#include "shared/middleware_api.h"

namespace {

const char* kTerminalVersion = "KORVEX MW 1.00";

int refuse(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies a text field into the calling thread's buffer (the shared field
// may change while the caller reads it).
template <size_t N>
const char* copy_out(char (&buf)[N], char (mw::State::*field)[24]) {
  // The lock is held until the copy is finished, so another program cannot rewrite the field
  // halfway; when the state cannot be mapped the caller gets an empty string rather than a null
  // pointer.
  mw::Locked s;
  mw::copy_field(buf, N, s ? (*s).*field : "");
  return buf;
}

template <class T>
T read_value(T mw::State::*field, T fallback) {
  mw::Locked s;
  return s ? (*s).*field : fallback;
}

}  // namespace

extern "C" {

int RegisterClient(HWND window) {
  if (!window || !IsWindow(window)) return refuse(ERROR_INVALID_WINDOW_HANDLE);
  mw::Locked s;
  if (!s) return refuse(ERROR_OUTOFMEMORY);
  mw::purge_clients(*s);
  ipc::ProgramId me = ipc::self();
  mw::Client* freeSlot = nullptr;
  // The search goes on past the first free slot, because this window may already be registered
  // further along; registering it again from the same program returns the handle it has.
  for (mw::Client& c : s->clients) {
    if (c.handle && c.hwnd == (uint32_t)(uintptr_t)window && ipc::same(c.program, me)) return c.handle;
    if (!c.handle && !freeSlot) freeSlot = &c;
  }
  if (!freeSlot) return refuse(ERROR_OUTOFMEMORY);
  *freeSlot = mw::Client{};
  // Handles start at 1, as 0 marks a free slot and is also the failure result.
  freeSlot->handle = s->nextHandle++;
  if (s->nextHandle <= 0) s->nextHandle = 1;  // after 2^31 registrations
  freeSlot->hwnd = (uint32_t)(uintptr_t)window;
  freeSlot->program = me;
  mw::log_line("client %d registered (window 0x%X)", freeSlot->handle, freeSlot->hwnd);
  return freeSlot->handle;
}

int DeregisterClient(int client) {
  mw::Locked s;
  if (!s) return refuse(ERROR_OUTOFMEMORY);
  mw::Client* c = mw::own_client(*s, client);
  if (!c) return 0;
  *c = mw::Client{};
  mw::log_line("client %d deregistered", client);
  return 1;
}

int DataOption(int client, int option) {
  mw::Locked s;
  if (!s) return refuse(ERROR_OUTOFMEMORY);
  mw::Client* c = mw::own_client(*s, client);
  if (!c) return 0;
  c->dataOption = option;
  return 1;
}

int SetPayState(HWND window, int state) {
  if (state != 0 && state != 1) return refuse(ERROR_INVALID_PARAMETER);
  if (!window || !IsWindow(window)) return refuse(ERROR_INVALID_WINDOW_HANDLE);
  {
    // The inner block gives up the lock before the broadcast, so clients that react by reading the
    // state find the new value and do not wait on this call.
    mw::Locked s;
    if (!s) return refuse(ERROR_OUTOFMEMORY);
    s->payState = state;
  }
  mw::broadcast_code(state ? msg::kPayStart : msg::kPayEnd, 0);
  return 1;
}

const char* PhoneNumber(int) {
  // One buffer per thread and per function: the pointer stays good until the same thread calls
  // this function again.
  thread_local char buf[24];
  return copy_out(buf, &mw::State::ownNumber);
}

const char* ManufactureSerialNumber() {
  thread_local char buf[24];
  return copy_out(buf, &mw::State::msn);
}

const char* ModelIdentification() {
  thread_local char buf[24];
  return copy_out(buf, &mw::State::model);
}

const char* RevisionIdentification() {
  thread_local char buf[24];
  return copy_out(buf, &mw::State::firmware);
}

const char* TerminalVersion() { return kTerminalVersion; }

// These fallbacks equal what init() puts into a fresh state, so an unmapped state reads like one
// nobody has reported to.
int ModemRssi() { return read_value(&mw::State::rssi, -128); }
int ModemEcIo() { return read_value(&mw::State::ecio, -31); }
int ModemChannel() { return read_value(&mw::State::channel, 0); }
// A serviceState of 2 reads as 0 here but as 2 from ModemRegistration().
int ModemStatus() { return read_value(&mw::State::serviceState, 0) == 1 ? 1 : 0; }
int ModemRegistration() { return read_value(&mw::State::serviceState, 0); }
int GetModemVolume() { return read_value(&mw::State::volume, 10); }
int GetModemMicGain() { return read_value(&mw::State::micGain, 4); }

int GetGpsData(GpsPosition* out) {
  if (!out) return refuse(ERROR_INVALID_PARAMETER);
  mw::Locked s;
  if (!s) return refuse(ERROR_OUTOFMEMORY);
  *out = s->lastFix;
  // 1 means the copy was made; whether it holds a position is told by the fix's own valid field.
  return 1;
}

// Returns how many messages are left after this one, so 0 is a successful read of the last message
// and -1 means none was read.
int MessageRead(int client, char* number, char* text) {
  // copy_field() zero-fills to these sizes, so the caller's buffers must be this large even for a
  // short message; longer fields are cut to 15 and 80 characters.
  const size_t kNumberBuffer = 16, kTextBuffer = 81;
  if (!number || !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  mw::Locked s;
  if (!s || !mw::own_client(*s, client) || s->inboxCount == 0) {
    number[0] = text[0] = 0;
    return -1;
  }
  const mw::InboxEntry& e = s->inbox[s->inboxHead];
  mw::copy_field(number, kNumberBuffer, e.number);
  mw::copy_field(text, kTextBuffer, e.text);
  // The inbox is a ring shared by the clients: slot 31 is followed by 0, and a message read by one
  // client is gone for the others.
  s->inboxHead = (s->inboxHead + 1) % mw::kInboxSize;
  s->inboxCount--;
  return (int)s->inboxCount;
}

}  // extern "C"
