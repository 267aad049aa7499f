// A second program for the inter-program tests. Usage:
//   ipc_peer write <queue> <count> <first id> <flags>
//     writes count 224-byte records (int32 id first) with time-out 0;
//     exits with the number written.
//   ipc_peer hold <queue> <read 0/1> <flags>
//     opens an end, sets the event "IpcPeerReady" and waits to be killed.
//   ipc_peer ras-state
//     exits 0 without a call of the device, 1 connected, 2 dialling.
//   ipc_peer ras-drop
//     the network drops the device's connected calls; exits with how many.
//   ipc_peer ras-dial <entry>
//     dials without a notifier, sets "IpcPeerReady" when connected and
//     waits to be killed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pl_msgqueue.h"
#include "pl_ras.h"
#include "windows.h"

namespace {

std::wstring wide(const char* s) {
  std::wstring w;
  for (; *s; s++) w += (wchar_t)(unsigned char)*s;
  return w;
}

MSGQUEUEOPTIONS options(DWORD flags, bool read) {
  MSGQUEUEOPTIONS o{};
  o.dwSize = sizeof o;
  o.dwFlags = flags;
  o.dwMaxMessages = 20;
  o.cbMaxMessage = 224;
  o.bReadAccess = read;
  return o;
}

}  // namespace

int ras(const std::string& cmd, const char* entry) {
  if (cmd == "ras-drop") return pl_ras_drop_all();
  if (cmd == "ras-dial") {
    RASDIALPARAMS p{};
    p.dwSize = sizeof p;
    std::wstring name = wide(entry);
    wcsncpy(p.szEntryName, name.c_str(), RAS_MaxEntryName);
    HRASCONN conn = nullptr;
    if (RasDial(nullptr, nullptr, &p, 0, nullptr, &conn) != 0) return 254;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"IpcPeerReady");
    SetEvent(ready);
    for (;;) pause();
  }
  RASCONN conns[4];
  conns[0].dwSize = sizeof(RASCONN);
  DWORD size = sizeof conns, count = 0;
  if (RasEnumConnections(conns, &size, &count) != 0) return 253;
  for (DWORD i = 0; i < count; i++) {
    RASCONNSTATUS st{};
    st.dwSize = sizeof st;
    if (RasGetConnectStatus(conns[i].hrasconn, &st) == 0) return st.rasconnstate == RASCS_Connected ? 1 : 2;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]).rfind("ras-", 0) == 0) return ras(argv[1], argc > 2 ? argv[2] : "");
  if (argc < 3) return 255;
  std::wstring name = wide(argv[2]);
  std::string cmd = argv[1];
  if (cmd == "write" && argc == 6) {
    MSGQUEUEOPTIONS o = options((DWORD)atoi(argv[5]), false);
    HANDLE q = CreateMsgQueue(name.c_str(), &o);
    if (!q) return 254;
    int n = atoi(argv[3]);
    int32_t id = atoi(argv[4]);
    int written = 0;
    for (int i = 0; i < n; i++, id++) {
      unsigned char rec[224] = {};
      memcpy(rec, &id, 4);
      if (!WriteMsgQueue(q, rec, sizeof rec, 0, 0)) break;
      written++;
    }
    CloseMsgQueue(q);
    return written;
  }
  if (cmd == "hold" && argc == 5) {
    MSGQUEUEOPTIONS o = options((DWORD)atoi(argv[4]), atoi(argv[3]) != 0);
    HANDLE q = CreateMsgQueue(name.c_str(), &o);
    if (!q) return 254;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, L"IpcPeerReady");
    SetEvent(ready);
    for (;;) pause();
  }
  return 255;
}
