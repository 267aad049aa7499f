// Thread message queues: posted and sent messages, timers, paint and quit,
// and the calls that read them (GetMessage, PeekMessage, the waits).
#include <unistd.h>

#include <algorithm>
#include <map>

#include "pl_platform.h"
#include "wl_internal.h"
#include "ws_private.h"

namespace wl {
namespace {

// Guards the map below and nothing inside the queues, which each have their own mu. The two locks
// are not held together here: a lookup copies the shared_ptr, drops this lock and only then locks
// the queue.
std::mutex g_queuesMu;
// Allocated once and not freed, so threads that end while static objects are being destroyed can
// still look up and erase their entry.
std::map<DWORD, std::shared_ptr<ThreadQueue>>& queues() {
  static auto* m = new std::map<DWORD, std::shared_ptr<ThreadQueue>>;
  return *m;
}
thread_local std::shared_ptr<ThreadQueue> t_queue;
thread_local SentMsg* t_current = nullptr;  // the sent message being handled

uint32_t bits_of(UINT msg) {
  if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return QS_KEY;
  // WM_MOUSEMOVE has the same value as WM_MOUSEFIRST, so it must be tested before the range check,
  // or moves would count as buttons.
  if (msg == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return QS_MOUSEBUTTON;
  if (msg == WM_PL_TOUCH) return QS_MOUSEBUTTON;
  if (msg == WM_PL_KEY || msg == WM_PL_CHAR) return QS_KEY;
  return QS_POSTMESSAGE;
}

// Both bounds 0 means no filter. With lo above hi the range wraps: lo 0x200 and hi 0x100 accept
// 0x50 and 0x300 but not 0x180.
bool in_range(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  if (lo <= hi) return msg >= lo && msg <= hi;
  return msg >= lo || msg <= hi;
}

// A null filter accepts everything, -1 accepts just messages without a window, and a real window
// also accepts those of its descendants.
bool window_matches(HWND filter, HWND h) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return h == nullptr;
  return h == filter || is_descendant(filter, h);
}

// Turns the server's private input records into the real messages, for the
// window that should have them now (capture, child under the point, focus).
void translate_private(MSG* m) {
  if (m->message == WM_PL_TOUCH) {
    // The record carries screen coordinates. They are kept for pt, while lParam is converted to
    // the client area of the final target, so the target must be settled before ScreenToClient.
    POINT screen{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
    HWND target = capture_window();
    if (!target || !IsWindow(target)) target = child_at(m->hwnd, screen);
    if (!target) target = m->hwnd;
    POINT c = screen;
    ScreenToClient(target, &c);
    static const UINT kinds[3] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP};
    // The record's wParam picks the phase: 0 is down, 1 is move, 2 is up. The remainder keeps the
    // index inside the table for other values.
    UINT kind = kinds[m->wParam % 3];
    m->hwnd = target;
    m->message = kind;
    m->wParam = kind == WM_LBUTTONUP ? 0 : MK_LBUTTON;
    m->lParam = MAKELPARAM(c.x, c.y);
    m->pt = screen;
    return;
  }
  if (m->message == WM_PL_CHAR) {
    HWND target = focus_window();
    // The focus window gets the character only if it lies within the window the record names;
    // otherwise that window itself gets it.
    if (!target || !is_descendant(m->hwnd, target)) target = m->hwnd;
    m->hwnd = target;
    m->message = WM_CHAR;
    m->lParam = 1;
    return;
  }
  if (m->message == WM_PL_KEY) {
    HWND target = focus_window();
    if (!target || !is_descendant(m->hwnd, target)) target = m->hwnd;
    bool down = m->lParam != 0;
    m->hwnd = target;
    m->message = down ? WM_KEYDOWN : WM_KEYUP;
    // A release carries repeat count 1 with bits 30 and 31 set, the usual marks for "was down" and
    // "now going up".
    m->lParam = down ? 1 : static_cast<LPARAM>(0xC0000001u);
  }
}

uint64_t now_ms() { return pl_clock_now_ms(); }

// One look at the queue; fills m and returns true when there is a message.
bool take(const std::shared_ptr<ThreadQueue>& q, MSG* m, HWND filter, UINT lo, UINT hi, UINT remove) {
  for (;;) {
    // Must run before mu is taken, because process_sent locks mu itself and calls window
    // procedures.
    process_sent(q);
    std::unique_lock<std::mutex> g(q->mu);
    // Cleared under the same lock as the scan. A post that comes after the scan sets its bit
    // again, so the following wait returns at once instead of missing it.
    q->wakeBits = 0;
    bool found = false;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      // The filter is applied to the message the caller will see, not to the private number. All
      // touch phases are tested as WM_LBUTTONDOWN, since the real kind is settled later in
      // translate_private.
      UINT shown = it->message == WM_PL_TOUCH  ? WM_LBUTTONDOWN
                   : it->message == WM_PL_KEY  ? WM_KEYDOWN
                   : it->message == WM_PL_CHAR ? WM_CHAR
                                               : it->message;
      if (it->message != WM_QUIT && (!window_matches(filter, it->hwnd) || !in_range(shown, lo, hi))) continue;
      *m = *it;
      if (remove & PM_REMOVE) q->posted.erase(it);
      found = true;
      break;
    }
    if (found) {
      // Translation looks up other windows, so it runs without mu. It changes the caller's copy
      // alone; a record left in the queue by a peek stays private and is translated anew when next
      // read.
      g.unlock();
      translate_private(m);
      q->last = *m;
      return true;
    }
    // Quit is a flag, not a queue entry, so it comes up once no posted message matches. It ignores
    // both filters and stays set if the caller only peeks.
    if (q->quit) {
      if (remove & PM_REMOVE) q->quit = false;
      *m = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {0, 0}};
      return true;
    }
    uint64_t now = now_ms();
    if (in_range(WM_TIMER, lo, hi)) {
      Timer* best = nullptr;
      // Of the due timers that match, the one longest overdue goes first, so a short period cannot
      // starve a long one.
      for (auto& t : q->timers)
        if (t.due <= now && window_matches(filter, t.hwnd) && (!best || t.due < best->due)) best = &t;
      if (best) {
        *m = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now), {0, 0}};
        // The next period counts from now, not from the old due time, so missed ticks collapse
        // into one. A 100 ms timer due at 1000 and read at 1250 gives one WM_TIMER and is next due
        // at 1350.
        if (remove & PM_REMOVE) best->due = now + best->ms;
        q->last = *m;
        return true;
      }
    }
    if (in_range(WM_PAINT, lo, hi)) {
      // Reading WM_PAINT does not take the window off the list, even with PM_REMOVE. The same
      // message comes back until the window is removed from q->paint elsewhere.
      for (HWND h : q->paint) {
        if (!window_matches(filter, h)) continue;
        *m = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(now), {0, 0}};
        return true;
      }
    }
    return false;
  }
}

// Milliseconds until the earliest timer, 0 if one is already due, INFINITE if there is none. With
// a timer due at 1500 and the clock at 1200 it gives 300. The cap keeps a very long wait from
// being cut to a wrong DWORD or read as INFINITE.
DWORD next_timer_wait(const std::shared_ptr<ThreadQueue>& q) {
  std::lock_guard<std::mutex> g(q->mu);
  uint64_t now = now_ms();
  uint64_t best = UINT64_MAX;
  for (auto& t : q->timers) best = std::min(best, t.due);
  if (best == UINT64_MAX) return INFINITE;
  return best <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(best - now, 0x7FFFFFFF));
}

// quiet: the wait needs nothing from the program's sockets (see send_other).
void wait_queue(const std::shared_ptr<ThreadQueue>& q, uint32_t mask, DWORD ms, bool quiet = false) {
  {
    // The mask has to be in place before the wait starts, since is_signalled judges the queue by
    // it.
    std::lock_guard<std::mutex> g(q->mu);
    q->waitMask = mask;
  }
  std::vector<std::shared_ptr<PlWaitable>> objs{q};
  if (quiet) {
    pl_wait_objects(objs, false, ms);
    return;
  }
  // On the running clock the thread reads the sockets itself while it waits
  // (one wake-up less per message between programs); on the manual clock it
  // waits on the clock like every other wait.
  if (!pl_clock_is_manual() && io_wait(q, ms)) return;
  io_other_wait(true);
  pl_wait_objects(objs, false, ms);
  io_other_wait(false);
}

// Raised before use, so the first generated id is 0x7F01.
UINT_PTR g_nextTimerId = 0x7F00;

}  // namespace

// Tells the wait functions whether the queue should end a wait. It locks mu, a plain mutex, so it
// must not be called with mu held. A ready reply counts whatever the mask is, which lets
// send_other wait with mask 0 and still wake for its answer.
bool ThreadQueue::is_signalled() {
  std::lock_guard<std::mutex> g(mu);
  if (replyReady || (wakeBits & waitMask)) return true;
  // Looks at the list as well as the wake bits, because take and send_other clear the bits and a
  // message may have been sent just before that.
  if ((waitMask & QS_SENDMESSAGE) && !sent.empty()) return true;
  // Set for MWMO_INPUTAVAILABLE: messages already seen by a peek count too, though their wake bits
  // are gone.
  if (inputAvailable && !posted.empty()) return true;
  if (waitMask & QS_TIMER) {
    // A timer that fell due (the manual clock moves without a wait's
    // time-out running out).
    uint64_t now = pl_clock_now_ms();
    for (auto& t : timers)
      if (t.due <= now) return true;
  }
  return false;
}

// Creates the calling thread's queue on first use and registers it so that other threads can reach
// it. Until then queue_of gives null for this thread, and posts to it from other threads fail.
std::shared_ptr<ThreadQueue> my_queue() {
  if (t_queue) return t_queue;
  auto q = std::make_shared<ThreadQueue>();
  q->tid = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> g(g_queuesMu);
    queues()[q->tid] = q;
  }
  t_queue = q;
  DWORD tid = q->tid;
  pl_thread_at_exit([tid] {
    // The windows go first, then the registry entry, then the unanswered messages. Once the entry
    // is gone no new lookup finds this queue, so the final sweep comes after it.
    drop_thread_windows(tid);
    std::shared_ptr<ThreadQueue> gone;
    {
      std::lock_guard<std::mutex> g(g_queuesMu);
      auto it = queues().find(tid);
      if (it == queues().end()) return;
      gone = it->second;
      queues().erase(it);
    }
    // Senders still waiting on this thread get 0.
    std::deque<std::shared_ptr<SentMsg>> left;
    {
      std::lock_guard<std::mutex> g(gone->mu);
      left.swap(gone->sent);
    }
    for (auto& sm : left) finish_sent(sm, 0);
  });
  return q;
}

// Null if the thread has made no queue yet or has ended. The shared_ptr keeps the queue alive for
// the caller even if the thread ends meanwhile.
std::shared_ptr<ThreadQueue> queue_of(DWORD tid) {
  std::lock_guard<std::mutex> g(g_queuesMu);
  auto it = queues().find(tid);
  return it == queues().end() ? nullptr : it->second;
}

// Returns a snapshot, so callers can go through the queues without holding the registry lock.
std::vector<std::shared_ptr<ThreadQueue>> all_queues() {
  std::lock_guard<std::mutex> g(g_queuesMu);
  std::vector<std::shared_ptr<ThreadQueue>> out;
  for (auto& [t, q] : queues()) out.push_back(q);
  return out;
}

void queue_wake(const std::shared_ptr<ThreadQueue>& q, uint32_t bits) {
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->wakeBits |= bits;
  }
  wake_thread(q);
}

// The message and its wake bit are set under one lock, so a reader never sees one without the
// other. The wake-up follows after mu is released, because is_signalled needs mu.
void queue_post(const std::shared_ptr<ThreadQueue>& q, const MSG& m, uint32_t bits) {
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->posted.push_back(m);
    q->wakeBits |= bits;
  }
  wake_thread(q);
}

void queue_send(const std::shared_ptr<ThreadQueue>& q, const std::shared_ptr<SentMsg>& sm) {
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->sent.push_back(sm);
    q->wakeBits |= QS_SENDMESSAGE;
  }
  wake_thread(q);
}

// Gives the sender its result, by a reply to the other program or through the sender's queue. The
// done flag makes a second call do nothing, which is how an early ReplyMessage wins over the
// procedure's return value. Notify messages have nobody waiting.
void finish_sent(const std::shared_ptr<SentMsg>& sm, LRESULT result) {
  if (sm->notify || sm->done) return;
  sm->result = result;
  if (sm->replyPeer) {
    ws::ReplyBody r{sm->replyId, static_cast<int64_t>(result)};
    sm->done = true;
    peer_write(sm->replyPeer, ws::kReply, &r, sizeof r);
    return;
  }
  sm->done = true;
  if (auto q = sm->senderQueue) {
    {
      std::lock_guard<std::mutex> g(q->mu);
      q->replyReady = true;
    }
    wake_thread(q);
  }
}

// Runs the waiting sent messages in order of arrival, including those that arrive during the loop.
// Each is taken off the list under the lock, but the procedure runs without it, so it may post,
// send or set timers on this same queue.
void process_sent(const std::shared_ptr<ThreadQueue>& q) {
  for (;;) {
    std::shared_ptr<SentMsg> sm;
    {
      std::lock_guard<std::mutex> g(q->mu);
      if (q->sent.empty()) return;
      sm = q->sent.front();
      q->sent.pop_front();
    }
    // A procedure that sends to another thread re-enters this function through send_other. Saving
    // the outer message keeps InSendMessage and ReplyMessage right once the inner one returns.
    SentMsg* saved = t_current;
    t_current = sm.get();
    ++q->sendDepth;
    LRESULT r = call_proc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    --q->sendDepth;
    t_current = saved;
    finish_sent(sm, r);
  }
}

// Clears what is queued for one window: posted messages, timers and its paint entry. Sent messages
// stay, so process_sent still finishes them and their senders are not left waiting.
void drop_window_messages(DWORD tid, HWND hwnd) {
  auto q = queue_of(tid);
  if (!q) return;
  std::lock_guard<std::mutex> g(q->mu);
  q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                  q->posted.end());
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                  q->timers.end());
  q->paint.erase(std::remove(q->paint.begin(), q->paint.end(), hwnd), q->paint.end());
}

// Queues a post described by a PostBody, the form PostMessage uses towards other programs. A
// window handle decides the thread; without one, tid does. If the window or queue is gone the
// message is dropped silently.
void deliver_local_post(const ws::PostBody& b) {
  MSG m{hw(b.hwnd), b.msg, static_cast<WPARAM>(b.wParam), static_cast<LPARAM>(b.lParam), GetTickCount(), {0, 0}};
  std::shared_ptr<ThreadQueue> q;
  if (b.hwnd) {
    auto w = find_window(m.hwnd);
    if (w) q = queue_of(w->tid);
  } else {
    q = queue_of(b.tid);
  }
  if (q) queue_post(q, m, bits_of(m.message));
}

}  // namespace wl

using namespace wl;

// ---- posting --------------------------------------------------------------------

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Each top-level window gets its own post. Single failures are ignored, so a broadcast reports
  // TRUE regardless.
  if (hwnd == HWND_BROADCAST) {
    MSG m{nullptr, msg, wParam, lParam, 0, {0, 0}};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          auto* m = reinterpret_cast<MSG*>(p);
          PostMessage(h, m->message, m->wParam, m->lParam);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&m));
    return TRUE;
  }
  if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), msg, wParam, lParam);
  if (auto w = find_window(hwnd)) {
    auto q = queue_of(w->tid);
    if (!q) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
    queue_post(q, MSG{hwnd, msg, wParam, lParam, GetTickCount(), {0, 0}}, bits_of(msg));
    return TRUE;
  }
  RemoteInfo ri;
  // A handle that the lookup assigns to this program, but find_window does not know, has no window
  // to receive the message, so it fails like an unknown one.
  if (!remote_lookup(hwnd, &ri) || ri.pid == my_pid()) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  ws::PostBody b{hv(hwnd), 0, msg, 0, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
  if (!peer_send(ri.pid, ws::kPost, &b, sizeof b)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The own queue is created on demand; another thread must already have one, or the call fails
  // with ERROR_INVALID_THREAD_ID.
  auto q = threadId == GetCurrentThreadId() ? my_queue() : queue_of(threadId);
  if (!q) return pl_fail(ERROR_INVALID_THREAD_ID);
  queue_post(q, MSG{nullptr, msg, wParam, lParam, GetTickCount(), {0, 0}}, bits_of(msg));
  return TRUE;
}

// Sets a flag instead of queueing WM_QUIT, so messages already posted are still read first. A
// second call before the quit is read replaces the exit code.
void PostQuitMessage(int exitCode) {
  auto q = my_queue();
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->quit = true;
    q->quitCode = exitCode;
    q->wakeBits |= QS_POSTMESSAGE;
  }
  wake_thread(q);
}

// ---- sending --------------------------------------------------------------------

namespace {

// Sends to a window of another thread or program; waits up to ms (INFINITE)
// handling messages sent to this thread unless SMTO_BLOCK.
bool send_other(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool notify, UINT flags, DWORD ms, LRESULT* result) {
  const COPYDATASTRUCT* cds = msg == WM_COPYDATA ? reinterpret_cast<const COPYDATASTRUCT*>(lParam) : nullptr;
  // Refuses oversized data and a length without a buffer before anything is queued, since the
  // bytes are copied or written out below.
  if (cds && (cds->cbData > PL_COPYDATA_MAX || (cds->cbData && !cds->lpData))) {
    return pl_fail(ERROR_INVALID_PARAMETER, false);
  }
  auto sm = std::make_shared<SentMsg>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->notify = notify;
  auto me = my_queue();
  // Left empty for a notify message: its sender does not wait and must not be woken.
  if (!notify) sm->senderQueue = me;
  bool local = false;
  if (auto w = find_window(hwnd)) {
    local = true;
    auto q = queue_of(w->tid);
    if (!q) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, false);
    if (cds) {
      // The receiver gets its own copy: the sender may reuse its buffer.
      sm->data.assign(static_cast<const char*>(cds->lpData), static_cast<const char*>(cds->lpData) + cds->cbData);
      sm->cds = *cds;
      // Points into sm->data, so it is set after the copy, and data must not change from here on.
      // The shared SentMsg keeps both alive even if the sender times out.
      sm->cds.lpData = sm->data.empty() ? nullptr : sm->data.data();
      sm->lParam = reinterpret_cast<LPARAM>(&sm->cds);
    }
    queue_send(q, sm);
  } else {
    RemoteInfo ri;
    if (!remote_lookup(hwnd, &ri) || ri.pid == my_pid()) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, false);
    ws::SendBody b{};
    // Id 0 stands for "no reply expected". The time-out path below also uses it to tell a local
    // send from a remote one.
    b.id = notify ? 0 : next_send_id();
    b.hwnd = hv(hwnd);
    b.msg = msg;
    b.wParam = wParam;
    b.lParam = lParam;
    uint16_t sflags = notify ? ws::kSendNotify : 0;
    if (cds) {
      b.cdsData = cds->dwData;
      b.cdsBytes = cds->cbData;
      sflags |= ws::kSendCopyData;
    }
    sm->targetPid = ri.pid;
    sm->replyId = b.id;
    // Registered before the send, because the reply may arrive before peer_send returns. A failed
    // send takes it back.
    if (!notify) pending_add(b.id, sm);
    if (!peer_send(ri.pid, ws::kSend, &b, sizeof b, cds ? cds->lpData : nullptr, cds ? cds->cbData : 0, nullptr,
                   sflags)) {
      if (!notify) pending_remove(b.id);
      return pl_fail(ERROR_INVALID_WINDOW_HANDLE, false);
    }
  }
  if (notify) return true;
  // A thread without windows that waits for a reply from this program needs
  // nothing from the sockets: it waits on its queue alone, leaving the
  // socket reading to whoever does it now (no hand-over per message).
  const bool quiet = local && !thread_has_windows(me->tid);
  uint64_t deadline = ms == INFINITE ? UINT64_MAX : pl_clock_now_ms() + ms;
  for (;;) {
    // Handling incoming sends while waiting is what keeps two threads that send to each other from
    // deadlocking. With SMTO_BLOCK they stay queued until later.
    if (!(flags & SMTO_BLOCK)) process_sent(me);
    {
      std::lock_guard<std::mutex> g(me->mu);
      // Cleared before done is tested, not after: a reply that lands in between sets the flag
      // again and ends the next wait at once. The flag belongs to the queue, not to one message,
      // so done decides whether this send was answered.
      me->replyReady = false;
      if (!(flags & SMTO_BLOCK)) me->wakeBits &= ~static_cast<uint32_t>(QS_SENDMESSAGE);
    }
    if (sm->done) {
      *result = sm->result;
      return true;
    }
    uint64_t now = pl_clock_now_ms();
    // Tested after done, so an answer that is already there wins over an expired deadline. A local
    // message stays in the receiver's queue and is still handled; its result is simply not read.
    if (now >= deadline) {
      if (sm->replyId) pending_remove(sm->replyId);
      return pl_fail(ERROR_TIMEOUT, false);
    }
    // Recomputed on each pass, so wake-ups for other messages do not extend the time limit: with
    // the deadline at 5000 and the clock at 4200, 800 ms remain.
    DWORD wait = deadline == UINT64_MAX ? INFINITE : static_cast<DWORD>(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
    wait_queue(me, (flags & SMTO_BLOCK) ? 0 : QS_SENDMESSAGE, wait, quiet);
  }
}

bool same_thread(HWND hwnd) {
  auto w = find_window(hwnd);
  return w && w->tid == GetCurrentThreadId();
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA && lParam && reinterpret_cast<const COPYDATASTRUCT*>(lParam)->cbData > PL_COPYDATA_MAX) {
    return pl_fail(ERROR_INVALID_PARAMETER, 0);
  }
  // A window of this thread is called directly, without the queue; waiting for an answer from
  // oneself would never end.
  if (same_thread(hwnd)) return call_proc(hwnd, msg, wParam, lParam);
  LRESULT r = 0;
  send_other(hwnd, msg, wParam, lParam, false, SMTO_NORMAL, INFINITE, &r);
  return r;
}

BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // Handles are gathered first and sent to afterwards, so procedures of this thread's windows do
    // not run inside the enumeration.
    std::vector<HWND> all;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    for (HWND h : all) SendNotifyMessage(h, msg, wParam, lParam);
    return TRUE;
  }
  if (same_thread(hwnd)) {
    call_proc(hwnd, msg, wParam, lParam);
    return TRUE;
  }
  LRESULT r;
  return send_other(hwnd, msg, wParam, lParam, true, 0, 0, &r) ? TRUE : FALSE;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms, PDWORD_PTR result) {
  LRESULT r = 0;
  // In a direct call flags and ms have no effect; the procedure runs to its end.
  if (same_thread(hwnd)) {
    r = call_proc(hwnd, msg, wParam, lParam);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return 1;
  }
  if (!send_other(hwnd, msg, wParam, lParam, false, flags, ms, &r)) {
    if (result) *result = 0;
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

// True for notify messages too. A direct call within the same thread does not set t_current, so by
// itself it does not count.
BOOL InSendMessage(void) { return t_current != nullptr; }

BOOL ReplyMessage(LRESULT result) {
  if (!t_current) return FALSE;
  // Answer now; the procedure's own return value is then ignored.
  auto* sm = t_current;
  if (sm->notify || sm->done) return FALSE;
  // finish_sent needs the shared owner; the queue keeps sm alive meanwhile.
  std::shared_ptr<SentMsg> alias(std::shared_ptr<SentMsg>(), sm);
  finish_sent(alias, result);
  return TRUE;
}

// ---- reading ----------------------------------------------------------------------

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return pl_fail(ERROR_INVALID_PARAMETER, -1);
  if (hwnd && !IsWindow(hwnd)) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, -1);
  auto q = my_queue();
  for (;;) {
    if (take(q, msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    wait_queue(q, QS_ALLINPUT, next_timer_wait(q));
  }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) return FALSE;
  // Unlike GetMessage, this never gets to wait_queue, where the sockets are read, so it calls
  // io_drain before looking.
  io_drain();
  return take(my_queue(), msg, hwnd, filterMin, filterMax, remove) ? TRUE : FALSE;
}

BOOL WaitMessage(void) {
  auto q = my_queue();
  process_sent(q);
  {
    std::lock_guard<std::mutex> g(q->mu);
    // Needed because an earlier peek clears the wake bits but may leave its message queued;
    // waiting on the bits alone could then sleep with a message there.
    if (!q->posted.empty() || q->quit || !q->paint.empty()) return TRUE;
  }
  wait_queue(q, QS_ALLINPUT, next_timer_wait(q));
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  wchar_t ch = 0;
  // Covers just these keys, whose codes equal their characters, except that letters become lower
  // case: 'A' (0x41) gives 'a' (0x61). Other keys yield no WM_CHAR.
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
      vk == VK_ESCAPE || vk == VK_TAB)
    ch = static_cast<wchar_t>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk);
  if (!ch) return FALSE;
  auto q = my_queue();
  std::lock_guard<std::mutex> g(q->mu);
  // Put at the front so the character is read before any key that was queued behind its
  // WM_KEYDOWN.
  q->posted.push_front(MSG{msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt});
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  // take stores the timer's callback in lParam. When present it replaces the window procedure,
  // which also lets timers without a window work.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto w = find_window(msg->hwnd);
  // A procedure is run only on the thread that owns its window.
  if (!w || w->tid != GetCurrentThreadId()) return 0;
  return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetQueueStatus(UINT flags) {
  auto q = my_queue();
  std::lock_guard<std::mutex> g(q->mu);
  DWORD have = 0;
  for (auto& m : q->posted) have |= bits_of(m.message);
  if (!q->sent.empty()) have |= QS_SENDMESSAGE;
  if (!q->paint.empty()) have |= QS_PAINT;
  uint64_t now = pl_clock_now_ms();
  for (auto& t : q->timers)
    if (t.due <= now) have |= QS_TIMER;
  DWORD news = q->wakeBits;
  // The high word holds what arrived since take last cleared the bits, the low word what is there
  // now. One posted WM_KEYDOWN gives 0x00010001 for QS_KEY; after a peek that leaves it queued,
  // 0x00000001.
  return ((news & flags) << 16) | (have & flags);
}

DWORD GetMessagePos(void) {
  auto q = my_queue();
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}

LONG GetMessageTime(void) { return static_cast<LONG>(my_queue()->last.time); }

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD flags) {
  std::vector<std::shared_ptr<PlWaitable>> objs;
  // The queue takes one slot itself, so count must stay below the maximum.
  if (count >= MAXIMUM_WAIT_OBJECTS || !pl_handles_to_waitables(count, handles, &objs)) {
    if (count >= MAXIMUM_WAIT_OBJECTS) SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto q = my_queue();
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->waitMask = wakeMask;
    q->inputAvailable = (flags & MWMO_INPUTAVAILABLE) != 0;
  }
  // Timers that are due count as input.
  DWORD timerWait = (wakeMask & QS_TIMER) ? next_timer_wait(q) : INFINITE;
  if (timerWait == 0) return WAIT_OBJECT_0 + count;
  // Added last, so its index is count and a wake by the queue comes back as WAIT_OBJECT_0 + count.
  objs.push_back(q);
  bool all = (flags & MWMO_WAITALL) != 0;
  // INFINITE is the largest DWORD, so the smaller value is right without a special case. With ms
  // 1000 and a timer due in 300, the wait lasts 300, and its time-out is reported below as input,
  // not as WAIT_TIMEOUT.
  DWORD wait = std::min(ms, timerWait);
  io_other_wait(true);
  DWORD r = pl_wait_objects(objs, all, wait);
  io_other_wait(false);
  {
    std::lock_guard<std::mutex> g(q->mu);
    q->inputAvailable = false;
  }
  if (r == WAIT_TIMEOUT && wait < ms) return WAIT_OBJECT_0 + count;  // a timer fell due
  return r;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, ms, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

// ---- timers -----------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    auto w = find_window(hwnd);
    if (!w) return pl_fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    // The timer lives in the queue of the window's own thread, which may not be the caller's; that
    // thread reads the WM_TIMER.
    q = queue_of(w->tid);
    if (!q) return 0;
  } else {
    q = my_queue();
  }
  // With a period of 0 the timer would be due again at the very moment it was read.
  if (ms == 0) ms = 1;
  uint64_t due = pl_clock_now_ms() + ms;
  {
    std::lock_guard<std::mutex> g(q->mu);
    if (!hwnd) {
      // A timer without a window gets a fresh id unless it replaces its own.
      bool mine = false;
      for (auto& t : q->timers)
        if (!t.hwnd && t.id == id) mine = true;
      if (!mine) {
        do {
          id = ++g_nextTimerId;
        } while (id == 0);
      }
    }
    bool replaced = false;
    // Window and id together identify a timer. Setting the same pair again changes period and
    // callback and restarts the count instead of adding a second timer.
    for (auto& t : q->timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t = Timer{hwnd, id, ms, proc, due};
        replaced = true;
      }
    }
    if (!replaced) q->timers.push_back(Timer{hwnd, id, ms, proc, due});
    q->wakeBits |= QS_TIMER;
  }
  // The owner may be asleep with a time-out worked out before this timer existed; waking it makes
  // it compute a new one.
  wake_thread(q);
  // Id 0 is allowed with a window, but a return of 0 means failure, so 1 is returned. KillTimer
  // still needs the original 0.
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    auto w = find_window(hwnd);
    if (!w) return pl_fail(ERROR_INVALID_WINDOW_HANDLE);
    q = queue_of(w->tid);
  } else {
    q = my_queue();
  }
  if (!q) return FALSE;
  std::lock_guard<std::mutex> g(q->mu);
  auto it =
      std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  // A WM_TIMER already taken is not taken back; nothing of it is queued.
  return TRUE;
}
