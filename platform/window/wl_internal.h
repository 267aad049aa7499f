// Internal state of the window layer shared by its files: the program's
// windows, thread message queues, and the link to the window server and to
// other programs.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pl_object.h"
#include "pl_user.h"
#include "ws_surface.h"
#include "ws_wire.h"

namespace wl {

inline uint32_t hv(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
// This program's host pid (asked once).
uint32_t my_pid();
inline HWND hw(uint32_t v) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(v)); }

struct WndClass {
  WNDCLASS wc;
  std::wstring name;
};

struct Window {
  uint32_t hwnd = 0;
  DWORD tid = 0;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // screen for top-level windows, parent client area for children
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::wstring title;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<HWND> children;
  bool destroying = false;
  bool topLevel() const { return (style & WS_CHILD) == 0; }
  // Paint state.
  bool invalid = false;
  bool erase = false;
  RECT update{};
  ws::SurfaceMap surface;  // top-level windows only
};

// A message sent to a window of another thread or program.
struct SentMsg {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool notify = false;     // nobody waits for the result
  std::vector<char> data;  // WM_COPYDATA bytes (the receiver's copy)
  COPYDATASTRUCT cds{};
  // The waiting side.
  std::atomic<bool> done{false};
  LRESULT result = 0;
  std::shared_ptr<struct ThreadQueue> senderQueue;
  // A send that came from another program: answer on this connection.
  std::shared_ptr<struct Peer> replyPeer;
  uint64_t replyId = 0;
  // A send to another program: that program (its end fails the send).
  uint32_t targetPid = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT ms;
  TIMERPROC proc;
  uint64_t due;
};

struct ThreadQueue : PlWaitable {
  DWORD tid = 0;
  std::mutex mu;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMsg>> sent;
  std::vector<Timer> timers;
  std::vector<HWND> paint;  // windows of this thread that need WM_PAINT
  bool quit = false;
  int quitCode = 0;
  uint32_t wakeBits = 0;  // QS_ bits of input that came since the last look
  uint32_t waitMask = QS_ALLINPUT;
  bool inputAvailable = false;  // MWMO_INPUTAVAILABLE: any input counts
  bool replyReady = false;
  bool fdWaiting = false;  // the thread waits in io_wait
  int sendDepth = 0;       // messages being handled that were sent
  MSG last{};              // GetMessagePos / GetMessageTime
  PlObjType type() const override { return PlObjType::ThreadQueue; }
  bool is_signalled() override;
};

// The calling thread's queue (made on first use).
std::shared_ptr<ThreadQueue> my_queue();
// The queue of a thread of this program, or nullptr.
std::shared_ptr<ThreadQueue> queue_of(DWORD tid);
std::vector<std::shared_ptr<ThreadQueue>> all_queues();
// Adds a posted message and wakes the thread.
void queue_post(const std::shared_ptr<ThreadQueue>& q, const MSG& m, uint32_t bits = QS_POSTMESSAGE);
void queue_send(const std::shared_ptr<ThreadQueue>& q, const std::shared_ptr<SentMsg>& sm);
void queue_wake(const std::shared_ptr<ThreadQueue>& q, uint32_t bits);
// Wakes the queue's thread (in whichever way it waits).
void wake_thread(const std::shared_ptr<ThreadQueue>& q);
// Waits for the calling thread's queue while reading the program's sockets
// itself; false when another thread reads them now (then wait normally).
bool io_wait(const std::shared_ptr<ThreadQueue>& q, DWORD ms);
// Handles what already waits on the program's sockets, without waiting,
// unless another thread reads them now. A thread that looks at its queue
// without waiting (PeekMessage) sees then what other programs posted or sent
// meanwhile, even when no thread of the program waits for messages.
void io_drain();
// Around a wait that does not read the sockets: the I/O thread reads them
// meanwhile.
void io_other_wait(bool begin);
// Handles every message sent to the calling thread.
void process_sent(const std::shared_ptr<ThreadQueue>& q);
// Finishes a sent message with its result (wakes or answers the sender).
void finish_sent(const std::shared_ptr<SentMsg>& sm, LRESULT result);
void drop_window_messages(DWORD tid, HWND hwnd);

// ---- windows of this program -----------------------------------------------
std::shared_ptr<Window> find_window(HWND h);
// A thread that ends takes its windows with it.
void drop_thread_windows(DWORD tid);
// The thread owns a window of this program (other programs can send to it).
bool thread_has_windows(DWORD tid);
std::mutex& window_lock();
// Calls the window procedure (the window may be gone: then 0).
LRESULT call_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// Screen offset of a window's client origin.
POINT client_origin(const Window& w);
// Deepest visible, enabled window under a screen point within top.
HWND child_at(HWND top, POINT screen);
void set_focus_internal(HWND h);
HWND focus_window();
HWND capture_window();
void activate(HWND h, bool active);
bool is_descendant(HWND ancestor, HWND h);

// ---- other programs' windows -------------------------------------------------
struct RemoteInfo {
  uint32_t pid = 0;
  uint32_t tid = 0;
  bool topLevel = false;
};
// Owner of a live window of another program (from the server's table).
bool remote_lookup(HWND h, RemoteInfo* out);

// ---- the link to the server and to other programs ---------------------------
struct Peer {
  int fd = -1;
  uint32_t pid = 0;
  std::mutex writeMu;
  std::string out;  // bytes the socket did not take yet
  std::atomic<bool> closed{false};
  ~Peer();
};
// Connects to the window server (starting one in this process when none
// answers). False when no server can be reached.
bool client_ready();
// One request to the server; the answer's body goes to reply. passFd (when
// not -1) travels with the request.
bool rpc(uint16_t type, const void* body, size_t size, std::string* reply, int passFd = -1);
bool rpc_result(uint16_t type, const void* body, size_t size, ws::Result* r, int passFd = -1);
// Hands window hwnd's new surface to the server, which composes it from then
// on; the program keeps the mapping, not the descriptor. False (the surface
// unmapped, the last error set) when the server does not take it.
bool surface_attach(uint32_t hwnd, ws::SurfaceMap* s);
// Hands a video plane (its descriptor, which stays the caller's) to the
// server while this program is connected to one, without connecting; the
// server's id for it, 0 when it was not taken.
uint32_t video_plane_attach(int fd);
// Takes a plane back from the server.
void video_plane_detach(uint32_t id);
// Sends a record to another program; never waits.
bool peer_send(uint32_t pid, uint16_t type, const void* body, size_t size, const void* extra = nullptr,
               size_t extraSize = 0, std::shared_ptr<Peer>* used = nullptr, uint16_t flags = 0);
bool peer_write(const std::shared_ptr<Peer>& p, uint16_t type, const void* body, size_t size,
                const void* extra = nullptr, size_t extraSize = 0, uint16_t flags = 0);
// Sends waiting for an answer from another program.
void pending_add(uint64_t id, const std::shared_ptr<SentMsg>& sm);
void pending_remove(uint64_t id);
uint64_t next_send_id();
// Posts the private input messages of a top-level window to its thread.
void deliver_local_post(const ws::PostBody& b);

}  // namespace wl
