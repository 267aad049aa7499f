// A second program for the inter-program tests. Usage:
//   ipc_peer write <queue> <count> <first id> <flags>
//     writes count 224-byte records (int32 id first) with time-out 0;
//     exits with the number written.
//   ipc_peer hold <queue> <read 0/1> <flags>
//     opens an end, sets the event "IpcPeerReady" and waits to be killed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pl_msgqueue.h"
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

int main(int argc, char** argv) {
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
