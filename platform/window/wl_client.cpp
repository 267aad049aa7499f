// The program's link to the window server and to other programs.
//
// Three kinds of socket: the control connection (requests to the server,
// answered in order; one caller at a time), the events connection (the
// server's posts), and peer connections (messages between programs, one per
// pair of programs in each direction they were opened). An I/O thread reads
// events and peers and hands what arrives to the threads' queues; writers
// never wait: what a socket does not take is kept and written by the I/O
// thread when the socket can take more.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "wl_internal.h"
#include "ws_private.h"

namespace wl {
namespace {

struct Conn {
  std::shared_ptr<Peer> peer;  // peers and the events connection
  std::string in;
  bool events = false;
};

struct Client {
  std::mutex ctrlMu;
  int ctrlFd = -1;
  uint32_t seq = 0;
  const ws::TableSlot* table = nullptr;
  int epfd = -1;
  int listenFd = -1;
  int kickFd = -1;  // takes the I/O thread out of its wait
  int wakeFd = -1;  // wakes a thread that reads the sockets while it waits
  std::mutex peersMu;
  std::map<uint32_t, std::shared_ptr<Peer>> peers;  // outgoing, by pid
  std::mutex connsMu;
  std::map<int, Conn> conns;  // read by the I/O thread
  std::mutex pendingMu;
  std::map<uint64_t, std::shared_ptr<SentMsg>> pending;
  std::atomic<uint64_t> nextId{1};
  std::atomic<bool> ready{false};
  bool failed = false;
};

Client& cl() {
  static Client* c = new Client;
  return *c;
}
std::mutex g_initMu;

void watch(int fd, bool out) {
  epoll_event ev{};
  ev.events = EPOLLIN | (out ? static_cast<uint32_t>(EPOLLOUT) : 0u);
  ev.data.fd = fd;
  if (epoll_ctl(cl().epfd, EPOLL_CTL_MOD, fd, &ev) != 0) epoll_ctl(cl().epfd, EPOLL_CTL_ADD, fd, &ev);
}

void add_conn(const std::shared_ptr<Peer>& p, bool events) {
  {
    std::lock_guard<std::mutex> g(cl().connsMu);
    Conn c;
    c.peer = p;
    c.events = events;
    cl().conns[p->fd] = std::move(c);
  }
  watch(p->fd, false);
}

// The server is gone: every thread of the program gets WM_QUIT.
void server_gone() {
  for (auto& q : all_queues()) {
    MSG m{nullptr, WM_QUIT, 0, 0, 0, {0, 0}};
    queue_post(q, m);
  }
}

void fail_pending_on(const Peer* p) {
  std::vector<std::shared_ptr<SentMsg>> failed;
  {
    std::lock_guard<std::mutex> g(cl().pendingMu);
    for (auto it = cl().pending.begin(); it != cl().pending.end();) {
      if (it->second->targetPid == p->pid) {
        failed.push_back(it->second);
        it = cl().pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& sm : failed) finish_sent(sm, 0);
}

// A message whose lParam this program would follow as a pointer. Another
// program's pointers mean nothing here: only WM_COPYDATA may carry one, and
// only as bytes the record brings (rebuilt). Any other is refused, so that
// a peer's record can never make this program read or write at its address.
bool foreign_pointer(UINT msg, bool rebuilt) {
  return (msg == WM_COPYDATA && !rebuilt) || msg == WM_SETTEXT || msg == WM_GETTEXT;
}

void handle_record(Conn& c, const ws::Header& h, const char* body, size_t n) {
  switch (h.type) {
    case ws::kPost:
      if (n == sizeof(ws::PostBody)) {
        ws::PostBody b;
        std::memcpy(&b, body, sizeof b);
        if (!foreign_pointer(b.msg, false)) deliver_local_post(b);
      }
      break;
    case ws::kSend: {
      if (n < sizeof(ws::SendBody)) return;
      ws::SendBody b;
      std::memcpy(&b, body, sizeof b);
      if (n != sizeof b + b.cdsBytes || b.cdsBytes > PL_COPYDATA_MAX) return;
      auto sm = std::make_shared<SentMsg>();
      sm->hwnd = hw(b.hwnd);
      sm->msg = b.msg;
      sm->wParam = static_cast<WPARAM>(b.wParam);
      sm->lParam = static_cast<LPARAM>(b.lParam);
      sm->notify = (h.flags & ws::kSendNotify) != 0;
      if (h.flags & ws::kSendCopyData) {
        sm->data.assign(body + sizeof b, body + n);
        sm->cds.dwData = static_cast<ULONG_PTR>(b.cdsData);
        sm->cds.cbData = b.cdsBytes;
        sm->cds.lpData = sm->data.empty() ? nullptr : sm->data.data();
        sm->lParam = reinterpret_cast<LPARAM>(&sm->cds);
      }
      if (!sm->notify) {
        sm->replyPeer = c.peer;
        sm->replyId = b.id;
      }
      auto w = find_window(sm->hwnd);
      auto q = w && !foreign_pointer(sm->msg, (h.flags & ws::kSendCopyData) != 0) ? queue_of(w->tid) : nullptr;
      if (q) {
        queue_send(q, sm);
      } else {
        finish_sent(sm, 0);
      }
      break;
    }
    case ws::kReply: {
      if (n != sizeof(ws::ReplyBody)) return;
      ws::ReplyBody b;
      std::memcpy(&b, body, sizeof b);
      std::shared_ptr<SentMsg> sm;
      {
        std::lock_guard<std::mutex> g(cl().pendingMu);
        auto it = cl().pending.find(b.id);
        if (it == cl().pending.end()) return;  // answered after its time-out
        sm = it->second;
        cl().pending.erase(it);
      }
      finish_sent(sm, static_cast<LRESULT>(b.result));
      break;
    }
    case ws::kQuit:
      if (c.events) server_gone();
      break;
    case ws::kHelloPeer:
      if (n == sizeof(ws::HelloBody)) std::memcpy(&c.peer->pid, body, sizeof(uint32_t));
      break;
    default:
      break;
  }
}

void close_conn(int fd) {
  Conn c;
  {
    std::lock_guard<std::mutex> g(cl().connsMu);
    auto it = cl().conns.find(fd);
    if (it == cl().conns.end()) return;
    c = std::move(it->second);
    cl().conns.erase(it);
  }
  epoll_ctl(cl().epfd, EPOLL_CTL_DEL, fd, nullptr);
  c.peer->closed = true;
  {
    std::lock_guard<std::mutex> g(cl().peersMu);
    auto it = cl().peers.find(c.peer->pid);
    if (it != cl().peers.end() && it->second == c.peer) cl().peers.erase(it);
  }
  fail_pending_on(c.peer.get());
  if (c.events) server_gone();
}

void flush_peer(const std::shared_ptr<Peer>& p) {
  std::lock_guard<std::mutex> g(p->writeMu);
  while (!p->out.empty()) {
    ssize_t w = send(p->fd, p->out.data(), p->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) p->out.clear();
      break;
    }
    p->out.erase(0, static_cast<size_t>(w));
  }
  watch(p->fd, !p->out.empty());
}

// One round of the program's sockets: waits up to hostMs (-1: no limit) and
// handles what came. Returns the number of sockets that had something.
int io_poll(int hostMs) {
  Client& c = cl();
  epoll_event evs[32];
  static thread_local std::vector<char> buf(256 * 1024);
  int n = epoll_wait(c.epfd, evs, 32, hostMs);
  for (int i = 0; i < n; ++i) {
    int fd = evs[i].data.fd;
    if (fd == c.kickFd || fd == c.wakeFd) {
      uint64_t v;
      ssize_t r = read(fd, &v, sizeof v);
      (void)r;
      continue;
    }
    if (fd == c.listenFd) {
      int pfd = accept4(c.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (pfd >= 0) {
        auto p = std::make_shared<Peer>();
        p->fd = pfd;
        add_conn(p, false);
      }
      continue;
    }
    std::shared_ptr<Peer> peer;
    {
      std::lock_guard<std::mutex> g(c.connsMu);
      auto it = c.conns.find(fd);
      if (it == c.conns.end()) continue;
      peer = it->second.peer;
    }
    if (evs[i].events & EPOLLOUT) flush_peer(peer);
    if (!(evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
    ssize_t r = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (r <= 0) {
      close_conn(fd);
      continue;
    }
    bool bad = false;
    std::vector<std::pair<ws::Header, std::string>> records;
    Conn copy;
    {
      std::lock_guard<std::mutex> g(c.connsMu);
      auto it = c.conns.find(fd);
      if (it == c.conns.end()) continue;
      Conn& conn = it->second;
      conn.in.append(buf.data(), static_cast<size_t>(r));
      size_t off = 0;
      while (conn.in.size() - off >= sizeof(ws::Header)) {
        ws::Header h;
        std::memcpy(&h, conn.in.data() + off, sizeof h);
        if (h.size < sizeof h || h.size > ws::kMaxRecord) {
          bad = true;
          break;
        }
        if (conn.in.size() - off < h.size) break;
        records.emplace_back(h, conn.in.substr(off + sizeof h, h.size - sizeof h));
        off += h.size;
      }
      conn.in.erase(0, off);
      copy.peer = conn.peer;
      copy.events = conn.events;
    }
    for (auto& [h, body] : records) handle_record(copy, h, body.data(), body.size());
    if (bad) close_conn(fd);
  }
  return n > 0 ? n : 0;
}

// Who reads the sockets now: the I/O thread, or a thread of the program
// that waits for its queue (it then reads them itself).
enum Owner { kNobody, kIoThread, kWaiter };
struct Lead {
  std::mutex m;
  std::condition_variable cvIo;    // the I/O thread waits for its turn
  std::condition_variable cvWant;  // a waiting thread waits for the I/O thread to let go
  Owner owner = kNobody;
  int want = 0;
  int otherWaiters = 0;  // threads that wait without reading the sockets
};
Lead& lead() {
  static auto* l = new Lead;
  return *l;
}

void io_thread() {
  SetThreadDescription(GetCurrentThread(), L"pl-window-io");
  Lead& l = lead();
  for (;;) {
    {
      std::unique_lock<std::mutex> g(l.m);
      // Only needed while some thread waits without reading the sockets.
      l.cvIo.wait(g, [&] { return l.owner == kNobody && l.want == 0 && l.otherWaiters > 0; });
      l.owner = kIoThread;
    }
    io_poll(-1);
    std::lock_guard<std::mutex> g(l.m);
    l.owner = kNobody;
    if (l.want > 0) l.cvWant.notify_all();
  }
}

bool connect_all() {
  Client& c = cl();
  std::string path = ws::server_socket_path();
  int fd = ws::connect_unix(path);
  if (fd < 0) {
    // No server for this device root: run one inside this program, unless
    // the program belongs to a server program that is gone (its terminal was
    // killed): it must end with its terminal, not run on with a server of
    // its own beside the next boot.
    const char* served = getenv(ws::kServedEnv);
    if (served && *served) return false;
    pl_winserver_start();
    fd = ws::connect_unix(path);
  }
  if (fd < 0) return false;
  ws::HelloBody hello{my_pid()};
  ws::Header h;
  std::string body;
  if (!ws::write_record(fd, ws::kHello, 0, &hello, sizeof hello) || !ws::read_record(fd, &h, &body)) {
    close(fd);
    return false;
  }
  int tfd = open(ws::table_path().c_str(), O_RDONLY | O_CLOEXEC);
  void* mem =
      tfd >= 0 ? mmap(nullptr, sizeof(ws::TableSlot) * ws::kTableSlots, PROT_READ, MAP_SHARED, tfd, 0) : MAP_FAILED;
  if (tfd >= 0) close(tfd);
  int efd = ws::connect_unix(path);
  if (mem == MAP_FAILED || efd < 0 || !ws::write_record(efd, ws::kHelloEvents, 0, &hello, sizeof hello)) {
    close(fd);
    if (efd >= 0) close(efd);
    return false;
  }
  c.table = static_cast<const ws::TableSlot*>(mem);
  c.ctrlFd = fd;
  c.epfd = epoll_create1(EPOLL_CLOEXEC);
  c.listenFd = ws::listen_unix(ws::peer_socket_path(hello.pid));
  if (c.listenFd >= 0) watch(c.listenFd, false);
  c.kickFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  c.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  watch(c.kickFd, false);
  watch(c.wakeFd, false);
  auto ev = std::make_shared<Peer>();
  ev->fd = efd;
  add_conn(ev, true);
  std::thread(io_thread).detach();
  return true;
}

}  // namespace

uint32_t my_pid() {
  static const uint32_t pid = static_cast<uint32_t>(getpid());
  return pid;
}

Peer::~Peer() {
  if (fd >= 0) close(fd);
}

bool client_ready() {
  Client& c = cl();
  if (c.ready) return true;
  std::lock_guard<std::mutex> g(g_initMu);
  if (c.ready) return true;
  if (!connect_all()) return pl_fail(ERROR_NOT_READY, false);
  c.ready = true;
  return true;
}

bool rpc(uint16_t type, const void* body, size_t size, std::string* reply, int passFd) {
  if (!client_ready()) return false;
  Client& c = cl();
  std::lock_guard<std::mutex> g(c.ctrlMu);
  if (c.ctrlFd < 0) return false;
  uint32_t seq = ++c.seq;
  ws::Header h;
  if (!ws::write_record(c.ctrlFd, type, seq, body, size, nullptr, 0, 0, passFd) ||
      !ws::read_record(c.ctrlFd, &h, reply) || h.seq != seq) {
    close(c.ctrlFd);
    c.ctrlFd = -1;
    return pl_fail(ERROR_NOT_READY, false);
  }
  return true;
}

bool rpc_result(uint16_t type, const void* body, size_t size, ws::Result* r, int passFd) {
  std::string reply;
  if (!rpc(type, body, size, &reply, passFd) || reply.size() != sizeof *r) return false;
  std::memcpy(r, reply.data(), sizeof *r);
  return true;
}

bool surface_attach(uint32_t hwnd, ws::SurfaceMap* s) {
  ws::HwndBody b{hwnd};
  ws::Result r{};
  bool ok = rpc_result(ws::kSurface, &b, sizeof b, &r, s->fd) && r.value != 0;
  close(s->fd);
  s->fd = -1;
  if (!ok) {
    ws::surface_unmap(s);
    return pl_fail(r.error ? r.error : ERROR_NOT_READY);
  }
  return true;
}

uint32_t video_plane_attach(int fd) {
  // A program without windows has nothing to show a picture in: it does not
  // connect (nor start a server) for its planes.
  if (!cl().ready) return 0;
  ws::Result r{};
  return rpc_result(ws::kVideoPlane, nullptr, 0, &r, fd) && r.value > 0 ? static_cast<uint32_t>(r.value) : 0;
}

void video_plane_detach(uint32_t id) {
  ws::PlaneBody b{id};
  ws::Result r{};
  if (id && cl().ready) rpc_result(ws::kVideoGone, &b, sizeof b, &r);
}

bool remote_lookup(HWND h, RemoteInfo* out) {
  uint32_t v = hv(h);
  if (v == 0 || v > 0x7FFFFFFF || !client_ready()) return false;
  const ws::TableSlot& s = cl().table[ws::hwnd_slot(v)];
  if (__atomic_load_n(&s.hwnd, __ATOMIC_ACQUIRE) != v) return false;
  out->pid = s.pid;
  out->tid = s.tid;
  out->topLevel = s.topLevel != 0;
  // Read again: the slot may have been reused meanwhile.
  return __atomic_load_n(&s.hwnd, __ATOMIC_ACQUIRE) == v;
}

bool peer_write(const std::shared_ptr<Peer>& p, uint16_t type, const void* body, size_t size, const void* extra,
                size_t extraSize, uint16_t flags) {
  if (p->closed) return false;
  ws::Header h{static_cast<uint32_t>(sizeof h + size + extraSize), type, flags, 0};
  std::lock_guard<std::mutex> g(p->writeMu);
  if (p->out.empty()) {
    iovec iov[3] = {{&h, sizeof h}, {const_cast<void*>(body), size}, {const_cast<void*>(extra), extraSize}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = extraSize ? 3 : 2;
    ssize_t w = sendmsg(p->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (w == static_cast<ssize_t>(h.size)) return true;
    size_t done = w > 0 ? static_cast<size_t>(w) : 0;
    std::string all(reinterpret_cast<const char*>(&h), sizeof h);
    all.append(static_cast<const char*>(body), size);
    if (extraSize) all.append(static_cast<const char*>(extra), extraSize);
    p->out = all.substr(done);
  } else {
    // A program that does not read: keep a bounded backlog, refuse beyond it.
    if (p->out.size() > 16 * 1024 * 1024) return false;
    p->out.append(reinterpret_cast<const char*>(&h), sizeof h);
    p->out.append(static_cast<const char*>(body), size);
    if (extraSize) p->out.append(static_cast<const char*>(extra), extraSize);
  }
  watch(p->fd, true);
  return true;
}

bool peer_send(uint32_t pid, uint16_t type, const void* body, size_t size, const void* extra, size_t extraSize,
               std::shared_ptr<Peer>* used, uint16_t flags) {
  if (!client_ready()) return false;
  Client& c = cl();
  std::shared_ptr<Peer> p;
  {
    std::lock_guard<std::mutex> g(c.peersMu);
    auto it = c.peers.find(pid);
    if (it != c.peers.end() && !it->second->closed) p = it->second;
  }
  if (!p) {
    int fd = ws::connect_unix(ws::peer_socket_path(pid));
    if (fd < 0) return false;
    p = std::make_shared<Peer>();
    p->fd = fd;
    p->pid = pid;
    ws::HelloBody hello{my_pid()};
    if (!ws::write_record(fd, ws::kHelloPeer, 0, &hello, sizeof hello)) return false;
    std::lock_guard<std::mutex> g(c.peersMu);
    auto it = c.peers.find(pid);
    if (it != c.peers.end() && !it->second->closed) {
      p = it->second;  // another thread connected first
    } else {
      c.peers[pid] = p;
      add_conn(p, false);
    }
  }
  if (used) *used = p;
  return peer_write(p, type, body, size, extra, extraSize, flags);
}

void pending_add(uint64_t id, const std::shared_ptr<SentMsg>& sm) {
  std::lock_guard<std::mutex> g(cl().pendingMu);
  cl().pending[id] = sm;
}

void pending_remove(uint64_t id) {
  std::lock_guard<std::mutex> g(cl().pendingMu);
  cl().pending.erase(id);
}

uint64_t next_send_id() { return cl().nextId++; }

void wake_thread(const std::shared_ptr<ThreadQueue>& q) {
  // The calling thread itself is awake; a thread that reads the sockets while
  // it waits is woken through them; any other waits on the clock's wake-up.
  if (q->tid == GetCurrentThreadId()) return;
  bool reading;
  {
    std::lock_guard<std::mutex> g(q->mu);
    reading = q->fdWaiting;
  }
  if (reading) {
    uint64_t one = 1;
    ssize_t w = write(cl().wakeFd, &one, sizeof one);
    (void)w;
    return;
  }
  pl_object_changed_for(q.get());
}

void io_other_wait(bool begin) {
  Lead& l = lead();
  std::lock_guard<std::mutex> g(l.m);
  if (begin) {
    if (++l.otherWaiters == 1 && l.owner == kNobody) l.cvIo.notify_one();
  } else if (--l.otherWaiters == 0 && l.owner == kIoThread && cl().kickFd >= 0) {
    uint64_t one = 1;
    ssize_t w = write(cl().kickFd, &one, sizeof one);
    (void)w;
  }
}

void io_drain() {
  Client& c = cl();
  if (!c.ready) return;
  Lead& l = lead();
  {
    std::lock_guard<std::mutex> g(l.m);
    if (l.owner != kNobody) return;  // another thread reads them now
    l.owner = kWaiter;
  }
  // A new connection shows first on the listening socket, its records on
  // the next round: read until a round finds nothing (bounded, so that a
  // flood of records cannot hold the caller).
  for (int round = 0; round < 64 && io_poll(0) > 0; ++round) {
  }
  std::lock_guard<std::mutex> g(l.m);
  l.owner = kNobody;
  if (l.want > 0)
    l.cvWant.notify_all();
  else if (l.otherWaiters > 0)
    l.cvIo.notify_one();
}

bool io_wait(const std::shared_ptr<ThreadQueue>& q, DWORD ms) {
  Client& c = cl();
  if (!c.ready || c.wakeFd < 0) return false;
  Lead& l = lead();
  {
    std::unique_lock<std::mutex> g(l.m);
    if (l.owner == kWaiter) return false;  // another thread reads them
    ++l.want;
    if (l.owner == kIoThread) {
      uint64_t one = 1;
      ssize_t w = write(c.kickFd, &one, sizeof one);
      (void)w;
    }
    l.cvWant.wait(g, [&] { return l.owner != kIoThread; });
    --l.want;
    if (l.owner == kWaiter) {
      if (l.want == 0 && l.otherWaiters > 0) l.cvIo.notify_one();
      return false;
    }
    l.owner = kWaiter;
  }
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->fdWaiting = true;
  }
  if (!q->is_signalled()) {
    int hostMs = -1;
    if (ms != INFINITE) {
      double scale = pl_clock_scale() > 0 ? pl_clock_scale() : 1.0;
      hostMs = static_cast<int>(std::ceil(ms / scale));
    }
    io_poll(hostMs);
  }
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->fdWaiting = false;
  }
  std::lock_guard<std::mutex> g(l.m);
  l.owner = kNobody;
  if (l.otherWaiters > 0 && l.want == 0) l.cvIo.notify_one();
  return true;
}

}  // namespace wl
