// Running a window server, and the control calls on a running one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "pl_platform.h"
#include "pl_winserver.h"
#include "ws_server.h"
#include "ws_wire.h"

// Starts a window server as a thread, in the calling thread or as a separate process, and sends
// control requests to a running one. Each request opens its own connection, writes one record and
// reads one answer through control_call; control_result adds the decoding of a single number.
// These connections send no hello record, so closing them removes no program's windows.
extern char** environ;

namespace {

// Guards g_thread, so that starting and stopping cannot overlap.
std::mutex g_mu;
std::thread* g_thread = nullptr;

// One request on a connection of its own; the answer's body to reply.
bool control_call(uint16_t type, const void* body, size_t size, std::string* reply) {
  int fd = ws::connect_unix(ws::server_socket_path());
  if (fd < 0) return false;
  ws::Header h;
  // The sequence number can be a constant 1 because the connection carries a single request.
  bool ok = ws::write_record(fd, type, 1, body, size) && ws::read_record(fd, &h, reply) && h.type == type;
  close(fd);
  return ok;
}

bool control_result(uint16_t type, const void* body, size_t size, int64_t* value) {
  std::string reply;
  // The size must match exactly before the bytes are copied into the struct.
  if (!control_call(type, body, size, &reply) || reply.size() != sizeof(ws::Result)) return false;
  ws::Result r;
  std::memcpy(&r, reply.data(), sizeof r);
  if (value) *value = r.value;
  return true;
}

}  // namespace

bool pl_winserver_start() {
  std::lock_guard<std::mutex> g(g_mu);
  // The socket is opened before the thread starts, so a true result means clients can already
  // connect.
  if (g_thread || !ws::server_open()) return false;
  g_thread = new std::thread(ws::server_loop);
  return true;
}

void pl_winserver_stop() {
  std::lock_guard<std::mutex> g(g_mu);
  // Must come before the join: the loop sleeps in epoll_wait without a time limit, and this
  // request wakes it.
  ws::server_request_stop();
  if (g_thread) {
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
  }
}

bool pl_winserver_run() {
  if (!ws::server_open()) return false;
  ws::server_loop();
  return true;
}

int pl_winserver_spawn() {
  const char* bin = getenv("TERMINAL_BIN");
  std::string exe = std::string(bin ? bin : ".") + "/terminal_winserver";
  std::string rootEnv = std::string(PL_ROOT_ENV) + "=" + pl_root_dir();
  std::vector<char*> env;
  // Drops an inherited root setting so that the child sees one value. sizeof counts the
  // terminator, which makes up for the "=": a name of 3 letters compares 4 characters.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, PL_ROOT_ENV "=", sizeof(PL_ROOT_ENV)) != 0) env.push_back(*e);
  // The vector holds bare pointers, so rootEnv must outlive the spawn.
  env.push_back(rootEnv.data());
  env.push_back(nullptr);
  char* argv[] = {exe.data(), nullptr};
  pid_t pid;
  if (pl_spawn(&pid, exe.c_str(), argv, env.data()) != 0) return -1;
  setenv(ws::kServedEnv, "1", 1);
  // Ready when it accepts; a server that exits at once (another one runs) fails.
  for (int i = 0; i < 5000; ++i) {
    // Up to 5000 tries with a 1 ms sleep after each give the server at least 5 seconds.
    int fd = ws::connect_unix(ws::server_socket_path());
    if (fd >= 0) {
      close(fd);
      return pid;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  // Reaps the killed child so that no zombie remains.
  waitpid(pid, nullptr, 0);
  return -1;
}

bool pl_ws_list_windows(std::vector<PlWindowInfo>* out) {
  std::string reply;
  // An empty reply is valid and gives an empty list; a partial record fails and leaves out
  // untouched.
  if (!out || !control_call(ws::kList, nullptr, 0, &reply) || reply.size() % sizeof(ws::InfoBody)) return false;
  out->clear();
  for (size_t off = 0; off < reply.size(); off += sizeof(ws::InfoBody)) {
    ws::InfoBody b;
    std::memcpy(&b, reply.data() + off, sizeof b);
    // Ends both texts inside their arrays before they are read as strings.
    b.className[ws::kClassChars - 1] = 0;
    b.title[ws::kTitleChars - 1] = 0;
    PlWindowInfo i;
    i.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(b.hwnd));
    i.pid = b.pid;
    i.threadId = b.tid;
    i.className = b.className;
    i.title = b.title;
    i.rect = b.rect;
    i.style = b.style;
    i.exStyle = b.exStyle;
    i.visible = (b.style & WS_VISIBLE) != 0;
    i.foreground = b.foreground != 0;
    i.owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(b.owner));
    out->push_back(i);
  }
  return true;
}

bool pl_ws_touch(int kind, int x, int y) {
  ws::InputBody b{kind, x, y, 0};
  return control_result(ws::kTouch, &b, sizeof b, nullptr);
}

// Kind 0 presses and kind 2 releases; the release is skipped if the press got no answer.
bool pl_ws_tap(int x, int y) { return pl_ws_touch(0, x, y) && pl_ws_touch(2, x, y); }

bool pl_ws_key(UINT vk, bool down) {
  ws::InputBody b{down ? 1 : 0, 0, 0, vk};
  return control_result(ws::kKey, &b, sizeof b, nullptr);
}

bool pl_ws_char(wchar_t unit) {
  ws::InputBody b{0, 0, 0, static_cast<uint32_t>(unit) & 0xFFFF};
  int64_t v = 0;
  // A zero answer means no window was in front to receive the character.
  return control_result(ws::kChar, &b, sizeof b, &v) && v != 0;
}

UINT pl_ws_registered_message(const wchar_t* name) {
  ws::NameBody b{};
  // Zero stands for a null name, a name nobody registered and a failed request alike.
  if (!name) return 0;
  ws::copy_text(b.name, ws::kTitleChars, name);
  int64_t v = 0;
  return control_result(ws::kLookupMsg, &b, sizeof b, &v) ? static_cast<UINT>(v) : 0;
}

// The server writes the picture in <root>/run/shots under a name of this
// process's own; the file is then moved (or copied, across file systems) to
// where the caller asked, with the caller's rights.
bool pl_ws_screenshot(const char* path) {
  static std::atomic<unsigned> shots{0};
  if (!path || !*path) return false;
  ws::PathBody b{};
  // The process id separates programs and the counter separates calls, so names do not collide in
  // the shared folder.
  std::snprintf(b.path, sizeof b.path, "shot-%d-%u.png", static_cast<int>(getpid()), shots++);
  int64_t v = 0;
  if (!control_result(ws::kShot, &b, sizeof b, &v) || v != 1) return false;
  std::string written = pl_run_dir() + "/shots/" + b.path;
  if (std::rename(written.c_str(), path) == 0) return true;
  bool ok = false;
  {
    std::ifstream in(written, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Flushing here brings out write errors while they can still change the result.
    ok = in && out && (out << in.rdbuf()) && out.flush();
  }
  std::remove(written.c_str());
  return ok;
}

int pl_ws_video_pixels() {
  int64_t v = 0;
  // -1 tells a failed request from a screen that shows no video pixels.
  return control_result(ws::kVideoShown, nullptr, 0, &v) ? static_cast<int>(v) : -1;
}

bool pl_ws_answer_msgbox(HWND box, int id) {
  // A null box becomes 0, which selects the topmost message box.
  ws::AnswerBody b{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(box)), id};
  int64_t v = 0;
  return control_result(ws::kAnswer, &b, sizeof b, &v) && v != 0;
}
