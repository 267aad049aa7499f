// A message queue's shared header and slots as another program may have
// left them: the fields after the lock and the records' lengths come from
// the input, then this program reads, writes, asks for the queue's state
// and opens the name again. Nothing may reach outside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msgqueue_testing.h"
#include "pl_msgqueue.h"

namespace {

bool set_up() {
  if (!getenv("TERMINAL_ROOT")) {
    char templ[] = "/tmp/msgqueue_fuzz_XXXXXX";
    if (!mkdtemp(templ)) return false;
    pl_set_root_dir(templ);
  }
  return true;
}

MSGQUEUEOPTIONS options(bool read) {
  MSGQUEUEOPTIONS o{};
  o.dwSize = sizeof o;
  o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  o.dwMaxMessages = 4;
  o.cbMaxMessage = 32;
  o.bReadAccess = read;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  if (!ready) return 0;
  MSGQUEUEOPTIONS wo = options(false), ro = options(true);
  HANDLE w = CreateMsgQueue(L"Fuzz", &wo);
  HANDLE r = CreateMsgQueue(L"Fuzz", &ro);
  if (!w || !r) __builtin_trap();
  unsigned char rec[64] = {1, 2, 3};
  WriteMsgQueue(w, rec, 8, 0, 0);
  WriteMsgQueue(w, rec, 32, 0, MSGQUEUE_MSGALERT);
  {
    msgq::QueueBlock q(L"Fuzz");
    if (!q.header) __builtin_trap();
    // Six fields: flags, maxMessages, cbMax, head, count, peak; then the
    // four slots' lengths.
    uint32_t fields[10];
    memset(fields, 0, sizeof fields);
    memcpy(fields, data, std::min(size, sizeof fields));
    q.header->flags = fields[0] & MSGQUEUE_ALLOW_BROKEN;
    q.header->maxMessages = fields[1];
    q.header->cbMax = fields[2];
    q.header->head = fields[3];
    q.header->count = fields[4];
    q.header->peak = fields[5];
    for (uint32_t i = 0; i < 4; i++) q.slot(i, 32)->length = fields[6 + i];
  }
  DWORD n = 0, flags = 0;
  for (int i = 0; i < 3; i++) {
    ReadMsgQueue(r, rec, sizeof rec, &n, 0, &flags);
    WriteMsgQueue(w, rec, static_cast<DWORD>(size % sizeof rec), 0, size & 1 ? MSGQUEUE_MSGALERT : 0);
  }
  MSGQUEUEINFO info{};
  info.dwSize = sizeof info;
  GetMsgQueueInfo(r, &info);
  HANDLE again = CreateMsgQueue(L"Fuzz", &ro);
  if (again) {
    ReadMsgQueue(again, rec, sizeof rec, &n, 0, &flags);
    CloseMsgQueue(again);
  }
  CloseMsgQueue(r);
  CloseMsgQueue(w);
  return 0;
}
