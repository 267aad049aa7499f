// RAS connections of the device. The table lives in <run>/ras.shm so every
// program sees every call; a call belongs to the program that dialled it
// and goes when that program ends. Each dial runs on its own thread in the
// dialling program: it walks the states the outcome setting allows, tells
// the notifier window each one, and while connected waits for the hang-up or
// for the network to drop the call. The outcome comes from the modem
// simulator (the modem on "COM7:"), or from the device setting when that
// forces one.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ipc_modem.h"
#include "ipc_shared.h"
#include "pl_object.h"
#include "pl_platform.h"
#include "pl_ras.h"
#include "pl_user.h"
#include "ras_internal.h"

namespace {

const uint32_t kMagic = 0x52415331;  // "RAS1"
const int kConns = 8;

struct Conn {
  uint32_t id;  // the HRASCONN value; 0 = free
  uint32_t state;
  uint32_t error;
  uint32_t notifier;  // HWND, 0 = none
  ipc::ProgramId owner;
  uint32_t hangup;
  uint32_t dropNow;
  WCHAR entry[RAS_MaxEntryName + 1];
  WCHAR device[RAS_MaxDeviceName + 1];
};

struct Table {
  uint32_t magic;
  uint32_t size;
  pthread_mutex_t lock;
  uint32_t nextId;
  Conn conns[kConns];
};

Table* table() {
  static Table* t = [] {
    auto init = [](void* mem, bool fresh, void*) {
      Table* x = static_cast<Table*>(mem);
      if (!fresh && x->magic == kMagic && x->size == sizeof(Table)) return;
      memset(static_cast<void*>(x), 0, sizeof(Table));
      ipc::init_robust(&x->lock);
      x->nextId = 1;
      x->size = sizeof(Table);
      x->magic = kMagic;
    };
    return static_cast<Table*>(ipc::map_run_file("ras.shm", sizeof(Table), init, nullptr));
  }();
  return t;
}

// Frees the calls of programs that ended. Lock held.
void purge(Table* t) {
  for (Conn& c : t->conns)
    if (c.id && !ipc::alive(c.owner)) c = Conn{};
}

Conn* find(Table* t, HRASCONN h) {
  uint32_t id = (uint32_t)(uintptr_t)h;
  if (!id) return nullptr;
  for (Conn& c : t->conns)
    if (c.id == id) return &c;
  return nullptr;
}

// Waits on one call: until it is settled (connected or disconnected), or
// until it is hung up or dropped.
struct CallWatch : PlWaitable {
  enum Until { Settled, Ended };
  CallWatch(uint32_t i, Until u) : id(i), until(u) {}
  PlObjType type() const override { return PlObjType::Other; }
  bool shared() const override { return true; }
  bool is_signalled() override {
    Table* t = table();
    ipc::RobustGuard g(&t->lock);
    Conn* c = find(t, (HRASCONN)(uintptr_t)id);
    if (!c || c->hangup) return true;
    if (until == Settled) return c->state == RASCS_Connected || c->state == RASCS_Disconnected;
    return c->dropNow != 0;
  }
  uint32_t id;
  Until until;
};

struct Outcome {
  int kind = PL_DATACALL_CONNECT;
  DWORD dropMs = 0;
  DWORD stepMs = 0;
  DWORD error = 0;  // of a failed dial
  int modem = -1;   // the modem's hold on a connected call (closing it hangs up)
};

// How often a connected call looks whether the modem ended it.
constexpr DWORD kModemLookMs = 100;

std::string setting_path() { return pl_root_dir() + "/config/datacall"; }

// A number after a word of the setting (0 when none).
DWORD number_after(std::istream& in) {
  long ms = 0;
  if (!(in >> ms) || ms < 0) {
    in.clear();
    return 0;
  }
  return (DWORD)ms;
}

// The setting; forced is set when it names an outcome (a "step" alone only
// sets the pace).
Outcome read_setting(bool* forced) {
  Outcome o;
  *forced = false;
  std::ifstream f(setting_path());
  std::string word;
  while (f >> word) {
    if (word == "connect" || word == "busy" || word == "fail" || word == "drop") *forced = true;
    if (word == "busy") o.kind = PL_DATACALL_BUSY;
    if (word == "fail") o.kind = PL_DATACALL_FAIL;
    if (word == "drop") {
      o.kind = PL_DATACALL_DROP;
      o.dropMs = number_after(f);
    }
    if (word == "step") o.stepMs = number_after(f);
  }
  if (o.kind == PL_DATACALL_BUSY) o.error = ERROR_LINE_BUSY;
  if (o.kind == PL_DATACALL_FAIL) o.error = ERROR_NO_CARRIER;
  return o;
}

// The outcome of a dial: the setting when it forces one; else the modem's
// packet call. No simulator at all (a device without the emulated modem)
// connects; a modem that is off, locked or out of service fails the dial.
Outcome dial_outcome() {
  bool forced = false;
  Outcome o = read_setting(&forced);
  if (forced) return o;
  int fd = ipc::modem_connect();
  if (fd < 0) return o;
  std::string answer = ipc::modem_exchange(fd, "data-dial");
  if (answer == "OK CONNECT") {
    o.modem = fd;
    return o;
  }
  close(fd);
  o.kind = answer == "OK BUSY" ? PL_DATACALL_BUSY : PL_DATACALL_FAIL;
  o.error = answer == "OK BUSY"         ? ERROR_LINE_BUSY
            : answer == "OK NO CARRIER" ? ERROR_NO_CARRIER
                                        : ERROR_PORT_NOT_AVAILABLE;
  return o;
}

// True when the modem ended the call (its "NO CARRIER", or the connection's end).
bool modem_ended(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Moves the call to a state and tells its notifier, unless it was hung up.
// The post is made under the lock, so a hang-up's own report comes last.
bool step(uint32_t id, RASCONNSTATE state, DWORD error) {
  Table* t = table();
  {
    ipc::RobustGuard g(&t->lock);
    Conn* c = find(t, (HRASCONN)(uintptr_t)id);
    if (!c || c->hangup) return false;
    c->state = state;
    c->error = error;
    if (c->notifier) PostMessage((HWND)(uintptr_t)c->notifier, WM_RASDIALEVENT, (WPARAM)state, (LPARAM)error);
  }
  pl_shared_object_changed();
  return true;
}

// Waits ms terminal milliseconds, or less when the call is hung up or
// dropped. False when it was hung up.
bool wait_step(uint32_t id, DWORD ms) {
  auto watch = std::make_shared<CallWatch>(id, CallWatch::Ended);
  if (ms) pl_wait_objects({watch}, false, ms);
  Table* t = table();
  ipc::RobustGuard g(&t->lock);
  Conn* c = find(t, (HRASCONN)(uintptr_t)id);
  return c && !c->hangup;
}

// The next state after the setting's pause between states.
bool next(uint32_t id, const Outcome& o, RASCONNSTATE state, DWORD error = 0) {
  return wait_step(id, o.stepMs) && step(id, state, error);
}

void walk_call(uint32_t id, const Outcome& o) {
  if (!step(id, RASCS_OpenPort, 0) || !next(id, o, RASCS_PortOpened) || !next(id, o, RASCS_ConnectDevice)) return;
  if (o.kind == PL_DATACALL_BUSY || o.kind == PL_DATACALL_FAIL) {
    next(id, o, RASCS_Disconnected, o.error);
    return;
  }
  for (RASCONNSTATE s :
       {RASCS_DeviceConnected, RASCS_AllDevicesConnected, RASCS_Authenticate, RASCS_Authenticated, RASCS_Connected})
    if (!next(id, o, s)) return;
  // Connected: until the hang-up, the network drops the call, or the modem
  // ends it (a reset, the modem switched off, its carrier lost).
  auto watch = std::make_shared<CallWatch>(id, CallWatch::Ended);
  if (o.modem >= 0) {
    while (pl_wait_objects({watch}, false, kModemLookMs) == WAIT_TIMEOUT && !modem_ended(o.modem)) {
    }
  } else {
    pl_wait_objects({watch}, false, o.kind == PL_DATACALL_DROP ? o.dropMs : INFINITE);
  }
  step(id, RASCS_Disconnected, ERROR_REMOTE_DISCONNECTION);  // nothing when hung up
}

void run_call(uint32_t id) {
  SetThreadDescription(GetCurrentThread(), L"pl-ras-call");
  Outcome o = dial_outcome();
  walk_call(id, o);
  if (o.modem >= 0) close(o.modem);  // the modem's side of the hang-up
}

}  // namespace

DWORD RasDial(LPRASDIALEXTENSIONS extensions, LPCWSTR phoneBook, LPRASDIALPARAMS params, DWORD notifierType,
              LPVOID notifier, LPHRASCONN conn) {
  if (!params || !conn) return ERROR_INVALID_PARAMETER;
  *conn = nullptr;
  if (params->dwSize != sizeof(RASDIALPARAMS)) return ERROR_INVALID_SIZE;
  RASENTRY e;
  if (!ras::read_entry(params->szEntryName, &e, nullptr)) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  HWND window = nullptr;
  if (notifier) {
    if (notifierType != RAS_NOTIFIER_HWND) return ERROR_INVALID_PARAMETER;
    window = (HWND)notifier;
    if (!IsWindow(window)) return ERROR_INVALID_WINDOW_HANDLE;
  }
  Table* t = table();
  if (!t) return ERROR_OUTOFMEMORY;
  uint32_t id = 0;
  {
    ipc::RobustGuard g(&t->lock);
    purge(t);
    for (Conn& c : t->conns) {
      if (c.id) continue;
      c = Conn{};
      id = c.id = t->nextId++;
      if (!t->nextId) t->nextId = 1;
      c.state = RASCS_OpenPort;
      c.notifier = (uint32_t)(uintptr_t)window;
      c.owner = ipc::self();
      wcsncpy(c.entry, params->szEntryName, RAS_MaxEntryName);
      wcsncpy(c.device, e.szDeviceName, RAS_MaxDeviceName);
      break;
    }
  }
  if (!id) return ERROR_OUTOFMEMORY;  // every line in use
  *conn = (HRASCONN)(uintptr_t)id;
  std::thread(run_call, id).detach();
  if (window) return 0;
  // No notifier: the call is made before returning.
  auto settled = std::make_shared<CallWatch>(id, CallWatch::Settled);
  pl_wait_objects({settled}, false, INFINITE);
  RASCONNSTATUS st{};
  st.dwSize = sizeof st;
  if (RasGetConnectStatus(*conn, &st) != 0) return ERROR_REMOTE_DISCONNECTION;
  return st.rasconnstate == RASCS_Connected ? 0 : st.dwError;
}

DWORD RasHangUp(HRASCONN conn) {
  Table* t = table();
  if (!t) return ERROR_INVALID_HANDLE;
  {
    ipc::RobustGuard g(&t->lock);
    Conn* c = find(t, conn);
    if (!c) return ERROR_INVALID_HANDLE;
    if (c->state != RASCS_Disconnected && c->notifier)
      PostMessage((HWND)(uintptr_t)c->notifier, WM_RASDIALEVENT, RASCS_Disconnected, 0);
    *c = Conn{};  // the dial thread finds it gone and ends
  }
  pl_shared_object_changed();
  return 0;
}

DWORD RasEnumConnections(LPRASCONN conns, LPDWORD size, LPDWORD count) {
  if (!size || !count) return ERROR_INVALID_PARAMETER;
  if (conns && conns[0].dwSize != sizeof(RASCONN)) return ERROR_INVALID_SIZE;
  Table* t = table();
  *count = 0;
  if (!t) return 0;
  ipc::RobustGuard g(&t->lock);
  purge(t);
  DWORD n = 0;
  for (const Conn& c : t->conns)
    if (c.id && c.state != RASCS_Disconnected) n++;
  DWORD need = n * (DWORD)sizeof(RASCONN);
  if (need > 0 && (!conns || *size < need)) {
    *size = need;
    return ERROR_BUFFER_TOO_SMALL;
  }
  for (const Conn& c : t->conns) {
    if (!c.id || c.state == RASCS_Disconnected) continue;
    RASCONN& r = conns[(*count)++];
    r.dwSize = sizeof(RASCONN);
    r.hrasconn = (HRASCONN)(uintptr_t)c.id;
    wcsncpy(r.szEntryName, c.entry, RAS_MaxEntryName + 1);
  }
  *size = need;
  return 0;
}

DWORD RasGetConnectStatus(HRASCONN conn, LPRASCONNSTATUS status) {
  if (!status || status->dwSize != sizeof(RASCONNSTATUS)) return ERROR_INVALID_SIZE;
  Table* t = table();
  if (!t) return ERROR_INVALID_HANDLE;
  ipc::RobustGuard g(&t->lock);
  purge(t);
  Conn* c = find(t, conn);
  if (!c) return ERROR_INVALID_HANDLE;
  status->rasconnstate = (RASCONNSTATE)c->state;
  status->dwError = c->error;
  wcsncpy(status->szDeviceType, RASDT_Modem, RAS_MaxDeviceType + 1);
  wcsncpy(status->szDeviceName, c->device, RAS_MaxDeviceName + 1);
  return 0;
}

BOOL pl_ras_set_outcome(int outcome, DWORD dropAfterMs, DWORD stepMs) {
  static const char* kWords[] = {"connect", "busy", "fail", "drop"};
  if (outcome < PL_DATACALL_CONNECT || outcome > PL_DATACALL_DROP) return FALSE;
  ipc::make_dirs(pl_root_dir() + "/config");
  FILE* f = fopen(setting_path().c_str(), "w");
  if (!f) return FALSE;
  if (outcome == PL_DATACALL_DROP)
    fprintf(f, "%s %lu", kWords[outcome], (unsigned long)dropAfterMs);
  else
    fprintf(f, "%s", kWords[outcome]);
  if (stepMs) fprintf(f, " step %lu", (unsigned long)stepMs);
  fprintf(f, "\n");
  return fclose(f) == 0;
}

BOOL pl_ras_clear_outcome(void) {
  bool forced = false;
  Outcome o = read_setting(&forced);
  if (!o.stepMs) return std::remove(setting_path().c_str()) == 0 || errno == ENOENT;
  FILE* f = fopen(setting_path().c_str(), "w");
  if (!f) return FALSE;
  fprintf(f, "step %lu\n", (unsigned long)o.stepMs);
  return fclose(f) == 0;
}

int pl_ras_forced_outcome(DWORD* dropAfterMs) {
  bool forced = false;
  Outcome o = read_setting(&forced);
  if (!forced) return -1;
  if (dropAfterMs) *dropAfterMs = o.dropMs;
  return o.kind;
}

int pl_ras_drop_all(void) {
  Table* t = table();
  if (!t) return 0;
  int n = 0;
  {
    ipc::RobustGuard g(&t->lock);
    purge(t);
    for (Conn& c : t->conns)
      if (c.id && c.state == RASCS_Connected) {
        c.dropNow = 1;
        n++;
      }
  }
  pl_shared_object_changed();
  return n;
}
