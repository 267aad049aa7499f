// CE message queues. A queue is one block of shared memory:
//
//   header (robust mutex, options, ring position, the programs holding
//   handles and how many read and write ends each holds), then
//   dwMaxMessages slots of {length, alert flag, cbMaxMessage bytes}.
//
// Named queues map <run>/msgq/<hex of the name>; the first program to open
// one sizes it, later ones take its size from the header. A queue whose
// holders have all gone (closed or died) is empty and free again: the next
// program to open the name starts it afresh. Every change is announced on the
// device's wake-up word, so waits in any program re-check.
#include "pl_msgqueue.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "ipc_shared.h"
#include "msgqueue_layout.h"
#include "pl_object.h"
#include "pl_platform.h"

namespace {

using namespace msgq;

const size_t kMaxNameChars = 100;
// A program that dies holding the only reader (or writer) of a queue without
// broken ends is noticed by a waiter within this time.
const DWORD kPollMs = 100;

size_t slot_size(uint32_t cbMax) { return (sizeof(Slot) + cbMax + 7) & ~size_t(7); }
size_t block_size(uint32_t max, uint32_t cbMax) { return sizeof(Header) + (size_t)max * slot_size(cbMax); }

Slot* slot(Header* h, uint32_t i) {
  return reinterpret_cast<Slot*>(reinterpret_cast<char*>(h) + sizeof(Header) + (size_t)i * slot_size(h->cbMax));
}

// The header is written by every program holding the queue: its sizes and
// ring position are believed only while they fit the block this program
// mapped (mapped bytes), so that a damaged or hostile header never makes a
// read or write leave the block.
bool header_fits(const Header* h, size_t mapped) {
  return h->magic == kMagic && h->maxMessages >= 1 && h->maxMessages <= kMaxMessages && h->cbMax >= 1 &&
         h->cbMax <= kMaxMessageBytes && block_size(h->maxMessages, h->cbMax) <= mapped && h->head < h->maxMessages &&
         h->count <= h->maxMessages;
}

// Drops holders that died; counts the live ends.
void purge(Header* h, uint32_t* readers, uint32_t* writers) {
  *readers = *writers = 0;
  for (Holder& x : h->holders) {
    if (!x.pid) continue;
    if (!ipc::alive({x.pid, x.start})) {
      x = Holder{};
      continue;
    }
    *readers += x.readers;
    *writers += x.writers;
  }
}

bool add_end(Header* h, bool reader) {
  ipc::ProgramId me = ipc::self();
  Holder* free = nullptr;
  for (Holder& x : h->holders) {
    if (x.pid == me.pid && x.start == me.start) {
      (reader ? x.readers : x.writers)++;
      return true;
    }
    if (!x.pid && !free) free = &x;
  }
  if (!free) return false;
  *free = Holder{me.pid, reader ? 1u : 0u, me.start, reader ? 0u : 1u, 0};
  return true;
}

void drop_end(Header* h, bool reader) {
  ipc::ProgramId me = ipc::self();
  for (Holder& x : h->holders) {
    if (x.pid != me.pid || x.start != me.start) continue;
    uint32_t& n = reader ? x.readers : x.writers;
    if (n) n--;
    if (!x.readers && !x.writers) x = Holder{};
  }
}

void start_fresh(Header* h, size_t total, const MSGQUEUEOPTIONS& o) {
  memset(static_cast<void*>(h), 0, sizeof(Header));
  ipc::init_robust(&h->lock);
  h->total = (uint32_t)total;
  h->flags = o.dwFlags;
  h->maxMessages = o.dwMaxMessages ? o.dwMaxMessages : kDefaultMessages;
  h->cbMax = o.cbMaxMessage;
  h->magic = kMagic;
}

// One program's mapping of a queue, shared by its handles.
struct Mapping {
  ~Mapping() { munmap(h, total); }
  Header* h = nullptr;
  size_t total = 0;
};

struct QueueEnd : PlWaitable {
  PlObjType type() const override { return PlObjType::MsgQueue; }
  bool shared() const override { return true; }
  // Flags never change after creation: read without the lock.
  DWORD poll_interval_ms() const override { return (map->h->flags & MSGQUEUE_ALLOW_BROKEN) ? INFINITE : kPollMs; }
  bool is_signalled() override {
    ipc::RobustGuard g(&h()->lock);
    if (reader) return h()->count > 0 || broken_locked();
    return h()->count < h()->maxMessages || broken_locked();
  }
  void on_last_close() override {
    {
      ipc::RobustGuard g(&h()->lock);
      drop_end(h(), reader);
    }
    pl_shared_object_changed();
  }
  // The other end has gone and the queue does not allow that. Lock held.
  bool broken_locked() {
    if (h()->flags & MSGQUEUE_ALLOW_BROKEN) return false;
    uint32_t r, w;
    purge(h(), &r, &w);
    return reader ? (w == 0 && h()->count == 0) : r == 0;
  }
  Header* h() { return map->h; }

  std::shared_ptr<Mapping> map;
  bool reader = false;
};

bool options_ok(const MSGQUEUEOPTIONS* o) {
  return o && o->dwSize >= sizeof(MSGQUEUEOPTIONS) && o->cbMaxMessage > 0 && o->cbMaxMessage <= kMaxMessageBytes &&
         o->dwMaxMessages <= kMaxMessages;
}

struct OpenCtx {
  const MSGQUEUEOPTIONS* options;
  size_t total;
  bool existed;
  bool failed;
};

HANDLE make_end(std::shared_ptr<Mapping> map, bool reader) {
  auto e = std::make_shared<QueueEnd>();
  e->map = std::move(map);
  e->reader = reader;
  return pl_handle_alloc(e);
}

// Maps the named queue, making or restarting it as needed, and adds this
// program's end under the file lock.
std::shared_ptr<Mapping> open_named(LPCWSTR name, const MSGQUEUEOPTIONS& o, bool* existed) {
  std::string file = "msgq/" + ipc::hex_name(name);
  std::string path = pl_run_dir() + "/" + file;
  // The size of a queue that exists already comes from its header.
  size_t total = block_size(o.dwMaxMessages ? o.dwMaxMessages : kDefaultMessages, o.cbMaxMessage);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    Header peek{};
    if (pread(fd, &peek, sizeof peek, 0) == (ssize_t)sizeof peek && peek.magic == kMagic && peek.total > total &&
        peek.total <= block_size(kMaxMessages, kMaxMessageBytes))
      total = peek.total;
    close(fd);
  }
  OpenCtx ctx{&o, total, false, false};
  auto init = [](void* mem, bool fresh, void* c) {
    OpenCtx* x = static_cast<OpenCtx*>(c);
    Header* h = static_cast<Header*>(mem);
    uint32_t r = 0, w = 0;
    if (!fresh && header_fits(h, x->total) && h->total <= x->total) {
      ipc::RobustGuard g(&h->lock);
      purge(h, &r, &w);
      if (r + w > 0) {
        x->existed = true;
        x->failed = !add_end(h, x->options->bReadAccess);
        return;
      }
    }
    start_fresh(h, x->total, *x->options);
    add_end(h, x->options->bReadAccess);
  };
  void* mem = ipc::map_run_file(file, total, init, &ctx);
  if (!mem) return pl_fail(ERROR_OUTOFMEMORY, nullptr);
  auto map = std::make_shared<Mapping>();
  map->h = static_cast<Header*>(mem);
  map->total = total;
  if (ctx.failed) return pl_fail(ERROR_OUTOFMEMORY, nullptr);  // too many programs hold it
  *existed = ctx.existed;
  return map;
}

std::shared_ptr<QueueEnd> get_end(HANDLE h) { return pl_handle_get_as<QueueEnd>(h, PlObjType::MsgQueue); }

// Runs op until it is done or the time is out. op returns 1 done, 0 try
// again after a wait, -1 failed (last error set).
template <class Op>
BOOL with_timeout(const std::shared_ptr<QueueEnd>& e, DWORD timeoutMs, Op op) {
  uint64_t deadline = timeoutMs == INFINITE ? 0 : pl_clock_now_ms() + timeoutMs;
  for (;;) {
    int r = op();
    if (r > 0) return TRUE;
    if (r < 0) return FALSE;
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      uint64_t now = pl_clock_now_ms();
      if (now >= deadline) return pl_fail(ERROR_TIMEOUT);
      left = (DWORD)(deadline - now);
    }
    pl_wait_objects({e}, false, left);
  }
}

}  // namespace

HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
  if (!options_ok(options)) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  bool existed = false;
  std::shared_ptr<Mapping> map;
  if (name) {
    if (wcslen(name) > kMaxNameChars) return pl_fail(ERROR_FILENAME_EXCED_RANGE, nullptr);
    map = open_named(name, *options, &existed);
    if (!map) return nullptr;
  } else {
    size_t total =
        block_size(options->dwMaxMessages ? options->dwMaxMessages : kDefaultMessages, options->cbMaxMessage);
    void* mem = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return pl_fail(ERROR_OUTOFMEMORY, nullptr);
    map = std::make_shared<Mapping>();
    map->h = static_cast<Header*>(mem);
    map->total = total;
    start_fresh(map->h, total, *options);
    add_end(map->h, options->bReadAccess);
  }
  HANDLE h = make_end(map, options->bReadAccess);
  pl_shared_object_changed();  // a new end can release a waiter
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS options) {
  auto e = get_end(hMsgQ);
  if (!e) return nullptr;
  if (!options || options->dwSize < sizeof(MSGQUEUEOPTIONS)) return pl_fail(ERROR_INVALID_PARAMETER, nullptr);
  {
    ipc::RobustGuard g(&e->h()->lock);
    if (!add_end(e->h(), options->bReadAccess)) return pl_fail(ERROR_OUTOFMEMORY, nullptr);
  }
  pl_shared_object_changed();
  return make_end(e->map, options->bReadAccess);
}

BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID buffer, DWORD cbBufferSize, LPDWORD bytesRead, DWORD timeoutMs, DWORD* flags) {
  auto e = get_end(hMsgQ);
  if (!e) return FALSE;
  if (!e->reader) return pl_fail(ERROR_ACCESS_DENIED);
  if (!buffer || !bytesRead) return pl_fail(ERROR_INVALID_PARAMETER);
  BOOL ok = with_timeout(e, timeoutMs, [&]() -> int {
    Header* h = e->h();
    ipc::RobustGuard g(&h->lock);
    if (!header_fits(h, e->map->total)) return pl_fail(ERROR_INVALID_DATA, -1);
    if (h->count == 0) {
      if (e->broken_locked()) return pl_fail(ERROR_PIPE_NOT_CONNECTED, -1);
      return 0;
    }
    Slot* s = slot(h, h->head);
    if (s->length > h->cbMax) {
      // A damaged record: dropped, so that the ones behind it can be read.
      h->head = (h->head + 1) % h->maxMessages;
      h->count--;
      return pl_fail(ERROR_INVALID_DATA, -1);
    }
    if (s->length > cbBufferSize) return pl_fail(ERROR_INSUFFICIENT_BUFFER, -1);
    memcpy(buffer, s + 1, s->length);
    *bytesRead = s->length;
    if (flags) *flags = s->alert ? MSGQUEUE_MSGALERT : 0;
    h->head = (h->head + 1) % h->maxMessages;
    h->count--;
    return 1;
  });
  if (ok) pl_shared_object_changed();  // room for a waiting writer
  return ok;
}

BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID buffer, DWORD cbDataSize, DWORD timeoutMs, DWORD flags) {
  auto e = get_end(hMsgQ);
  if (!e) return FALSE;
  if (e->reader) return pl_fail(ERROR_ACCESS_DENIED);
  if (!buffer && cbDataSize) return pl_fail(ERROR_INVALID_PARAMETER);
  BOOL ok = with_timeout(e, timeoutMs, [&]() -> int {
    Header* h = e->h();
    ipc::RobustGuard g(&h->lock);
    if (!header_fits(h, e->map->total)) return pl_fail(ERROR_INVALID_DATA, -1);
    if (cbDataSize > h->cbMax) return pl_fail(ERROR_INSUFFICIENT_BUFFER, -1);
    if (e->broken_locked()) return pl_fail(ERROR_PIPE_NOT_CONNECTED, -1);
    if (h->count >= h->maxMessages) return 0;
    uint32_t at;
    if (flags & MSGQUEUE_MSGALERT) {  // read next
      h->head = (h->head + h->maxMessages - 1) % h->maxMessages;
      at = h->head;
    } else {
      at = (h->head + h->count) % h->maxMessages;
    }
    Slot* s = slot(h, at);
    s->length = cbDataSize;
    s->alert = (flags & MSGQUEUE_MSGALERT) ? 1 : 0;
    if (cbDataSize) memcpy(s + 1, buffer, cbDataSize);
    h->count++;
    if (h->count > h->peak) h->peak = h->count;
    return 1;
  });
  if (ok) pl_shared_object_changed();
  return ok;
}

BOOL GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO info) {
  auto e = get_end(hMsgQ);
  if (!e) return FALSE;
  if (!info || info->dwSize < sizeof(MSGQUEUEINFO)) return pl_fail(ERROR_INVALID_PARAMETER);
  Header* h = e->h();
  ipc::RobustGuard g(&h->lock);
  uint32_t r, w;
  purge(h, &r, &w);
  info->dwFlags = h->flags;
  info->dwMaxMessages = h->maxMessages;
  info->cbMaxMessage = h->cbMax;
  info->dwCurrentMessages = h->count;
  info->dwMaxQueueMessages = h->peak;
  info->wNumReaders = (WORD)r;
  info->wNumWriters = (WORD)w;
  return TRUE;
}

BOOL CloseMsgQueue(HANDLE hMsgQ) {
  if (!get_end(hMsgQ)) return FALSE;
  return pl_handle_close(hMsgQ);
}
