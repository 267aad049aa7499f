// The window server: one thread, one epoll set. It keeps the table of the
// terminal's windows, hands out handles, answers the programs' questions,
// routes touch and keys, and composes the screen on request. It never waits
// on a program: answers and events are queued per connection and written as
// the socket takes them.
#include "ws_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pl_display.h"
#include "pl_platform.h"
#include "pl_surface.h"
#include "ws_private.h"
#include "ws_surface.h"
#include "ws_wire.h"

namespace ws {
namespace {

struct Win {
  uint32_t hwnd, pid, tid, parent, owner, style, exStyle;
  RECT rect;
  std::wstring cls, title;
  bool topLevel;
  int surfaceFd = -1;  // the surface its program handed over (top-level windows)
};

enum Role { kUnknown, kControl, kEvents };

struct Conn {
  int fd;
  Role role = kUnknown;
  uint32_t pid = 0;
  std::string in;
  std::string out;
  std::deque<int> fds;  // descriptors received, taken in order by kSurface records
  bool dead = false;
};

// A video renderer's plane: pictures of its program, shown in the key
// colour of that program's windows.
struct Plane {
  uint32_t id;
  uint32_t pid;
  int fd;
};

struct Server {
  int listenFd = -1;
  int epfd = -1;
  int stopFd = -1;
  TableSlot* table = nullptr;
  uint32_t gens[kTableSlots] = {};
  uint32_t nextSlot = 1;
  std::map<int, std::unique_ptr<Conn>> conns;
  std::map<uint32_t, Win> wins;
  std::vector<uint32_t> z;  // top-level windows, top first
  uint32_t foreground = 0;
  uint32_t capture = 0;
  std::map<std::wstring, uint32_t> regMsgs;
  uint32_t nextMsg = 0xC000;
  std::vector<Plane> planes;  // oldest first
  uint32_t nextPlane = 1;
};

Server* g_srv = nullptr;
std::atomic<bool> g_stop{false};

bool is_topmost(const Win& w) { return (w.exStyle & WS_EX_TOPMOST) != 0; }
bool visible(const Win& w) { return (w.style & WS_VISIBLE) != 0; }

void publish(uint32_t hwnd, const Win* w) {
  TableSlot& s = g_srv->table[hwnd_slot(hwnd)];
  if (w) {
    s.pid = w->pid;
    s.tid = w->tid;
    s.topLevel = w->topLevel;
    __atomic_store_n(&s.hwnd, hwnd, __ATOMIC_RELEASE);
  } else {
    __atomic_store_n(&s.hwnd, 0u, __ATOMIC_RELEASE);
  }
}

void flush(Conn* c) {
  while (!c->out.empty()) {
    ssize_t w = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c->dead = true;
      break;
    }
    c->out.erase(0, static_cast<size_t>(w));
  }
  epoll_event ev{};
  ev.events = EPOLLIN | (c->out.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
  ev.data.fd = c->fd;
  epoll_ctl(g_srv->epfd, EPOLL_CTL_MOD, c->fd, &ev);
}

void queue_out(Conn* c, uint16_t type, uint32_t seq, const void* body, size_t n) {
  if (c->dead) return;
  Header h{static_cast<uint32_t>(sizeof h + n), type, 0, seq};
  c->out.append(reinterpret_cast<const char*>(&h), sizeof h);
  if (n) c->out.append(static_cast<const char*>(body), n);
  // A program that stops reading never holds the server: past a limit its
  // connection is dropped.
  if (c->out.size() > 4 * 1024 * 1024) {
    c->dead = true;
    return;
  }
  flush(c);
}

void answer(Conn* c, const Header& h, int64_t value, uint32_t err = 0) {
  Result r{value, err};
  queue_out(c, h.type, h.seq, &r, sizeof r);
}

Conn* events_of(uint32_t pid) {
  for (auto& [fd, c] : g_srv->conns)
    if (c->role == kEvents && c->pid == pid && !c->dead) return c.get();
  return nullptr;
}

void post_to(uint32_t hwnd, uint32_t msg, uint64_t wp, int64_t lp) {
  auto it = g_srv->wins.find(hwnd);
  if (it == g_srv->wins.end()) return;
  Conn* c = events_of(it->second.pid);
  if (!c) return;
  PostBody b{hwnd, 0, msg, 0, wp, lp};
  queue_out(c, kPost, 0, &b, sizeof b);
}

void remove_window(uint32_t hwnd) {
  auto it = g_srv->wins.find(hwnd);
  if (it == g_srv->wins.end()) return;
  publish(hwnd, nullptr);
  if (it->second.surfaceFd >= 0) close(it->second.surfaceFd);
  g_srv->wins.erase(it);
  g_srv->z.erase(std::remove(g_srv->z.begin(), g_srv->z.end(), hwnd), g_srv->z.end());
  if (g_srv->foreground == hwnd) g_srv->foreground = 0;
  if (g_srv->capture == hwnd) g_srv->capture = 0;
}

// The window that takes the foreground when the one in front goes or hides:
// the top visible, enabled window of the z-order (0: none).
uint32_t next_foreground() {
  for (uint32_t h : g_srv->z) {
    const Win& w = g_srv->wins[h];
    if (visible(w) && !(w.style & WS_DISABLED) && !(w.exStyle & WS_EX_NOACTIVATE)) return h;
  }
  return 0;
}

void drop_planes(uint32_t pid) {
  auto& planes = g_srv->planes;
  for (const Plane& p : planes)
    if (p.pid == pid) close(p.fd);
  planes.erase(std::remove_if(planes.begin(), planes.end(), [&](const Plane& p) { return p.pid == pid; }),
               planes.end());
}

void drop_program(uint32_t pid) {
  drop_planes(pid);
  std::vector<uint32_t> gone;
  for (auto& [h, w] : g_srv->wins)
    if (w.pid == pid) gone.push_back(h);
  for (uint32_t h : gone) remove_window(h);
  if (g_srv->foreground == 0) g_srv->foreground = next_foreground();
  unlink(peer_socket_path(pid).c_str());
}

// A hidden window does not keep the foreground: it passes to the next
// window, and both programs hear of the change.
void pass_foreground_from(uint32_t hwnd) {
  if (g_srv->foreground != hwnd) return;
  g_srv->foreground = next_foreground();
  post_to(hwnd, WM_PL_ACTIVATE, 0, 0);
  if (g_srv->foreground) post_to(g_srv->foreground, WM_PL_ACTIVATE, 1, 0);
}

// Programs that died without closing their sockets yet (or whose sockets the
// server has not read) lose their windows before any lookup.
void reap_dead_programs() {
  std::vector<uint32_t> pids;
  for (auto& [h, w] : g_srv->wins)
    if (std::find(pids.begin(), pids.end(), w.pid) == pids.end()) pids.push_back(w.pid);
  for (uint32_t pid : pids)
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) drop_program(pid);
}

uint32_t alloc_hwnd() {
  for (int n = 0; n < kTableSlots; ++n) {
    uint32_t slot = g_srv->nextSlot;
    g_srv->nextSlot = g_srv->nextSlot % (kTableSlots - 1) + 1;
    if (__atomic_load_n(&g_srv->table[slot].hwnd, __ATOMIC_ACQUIRE) != 0) continue;
    uint32_t gen = g_srv->gens[slot] = g_srv->gens[slot] % 0x7FFFF + 1;
    uint32_t h = (gen << 12) | slot;
    if (h == 0xFFFF) {  // HWND_BROADCAST
      gen = g_srv->gens[slot] = gen + 1;
      h = (gen << 12) | slot;
    }
    return h;
  }
  return 0;
}

void place_in_z(uint32_t hwnd, int32_t after) {
  auto& z = g_srv->z;
  z.erase(std::remove(z.begin(), z.end(), hwnd), z.end());
  Win& w = g_srv->wins[hwnd];
  if (after == -1) w.exStyle |= WS_EX_TOPMOST;
  if (after == -2) w.exStyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
  bool top = is_topmost(w);
  // First place of the window's band (topmost windows first).
  size_t bandStart = 0;
  if (!top)
    while (bandStart < z.size() && is_topmost(g_srv->wins[z[bandStart]])) ++bandStart;
  size_t bandEnd = bandStart;
  while (bandEnd < z.size() && is_topmost(g_srv->wins[z[bandEnd]]) == top) ++bandEnd;
  size_t pos = bandStart;
  if (after == 1) {
    pos = top ? bandEnd : z.size();
  } else if (after > 1 || after < -2) {
    auto it = std::find(z.begin(), z.end(), static_cast<uint32_t>(after));
    if (it != z.end()) pos = std::clamp(static_cast<size_t>(it - z.begin()) + 1, bandStart, bandEnd);
  }
  z.insert(z.begin() + static_cast<long>(pos), hwnd);
}

void fill_info(const Win& w, InfoBody* b) {
  std::memset(b, 0, sizeof *b);
  b->hwnd = w.hwnd;
  b->pid = w.pid;
  b->tid = w.tid;
  b->parent = w.parent;
  b->owner = w.owner;
  b->style = w.style;
  b->exStyle = w.exStyle;
  b->foreground = g_srv->foreground == w.hwnd;
  b->rect = w.rect;
  copy_text(b->className, kClassChars, w.cls.c_str());
  copy_text(b->title, kTitleChars, w.title.c_str());
}

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

uint32_t window_at(int x, int y) {
  for (uint32_t h : g_srv->z) {
    const Win& w = g_srv->wins[h];
    if (visible(w) && inside(w.rect, x, y)) return h;
  }
  return 0;
}

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

template <class T>
const T* body_as(const Header& h, const std::string& b) {
  return b.size() == sizeof(T) ? reinterpret_cast<const T*>(b.data()) : nullptr;
}

// The video plane whose picture a window of program pid shows: the
// program's newest plane, while it holds a picture (nullptr: none). Planes
// are mapped once per composition.
const PlSurface* video_of(uint32_t pid, std::map<uint32_t, PlOverlay>* mapped) {
  const Plane* newest = nullptr;
  for (const Plane& p : g_srv->planes)
    if (p.pid == pid) newest = &p;
  if (!newest) return nullptr;
  auto it = mapped->find(newest->id);
  if (it == mapped->end()) {
    PlOverlay o{};
    if (!pl_overlay_map_readonly(newest->fd, &o)) return nullptr;
    it = mapped->emplace(newest->id, o).first;
  }
  return pl_overlay_showing(&it->second) ? &it->second.surface : nullptr;
}

// Composes the visible windows by z-order into screen (800 x 480). The
// overlay key colour of each window shows its program's video picture.
// Answers the number of pixels that show a video picture.
int compose(std::vector<uint32_t>* screen) {
  screen->assign(kScreenW * kScreenH, 0);
  PlSurface out{screen->data(), kScreenW, kScreenH, kScreenW};
  std::vector<PlLayer> layers;
  std::vector<SurfaceMap> maps;
  std::map<uint32_t, PlOverlay> planes;
  maps.reserve(g_srv->z.size());
  for (auto it = g_srv->z.rbegin(); it != g_srv->z.rend(); ++it) {
    const Win& w = g_srv->wins[*it];
    if (!visible(w)) continue;
    SurfaceMap m;
    if (!surface_map_readonly(w.surfaceFd, &m)) continue;
    maps.push_back(m);
    layers.push_back(PlLayer{m.surface, w.rect.left, w.rect.top, video_of(w.pid, &planes)});
  }
  int shown = pl_compose(layers.data(), static_cast<int>(layers.size()), &out, false, pl_display_overlay_key(), false);
  for (auto& m : maps) surface_unmap(&m);
  for (auto& [id, o] : planes) pl_overlay_close(&o);
  return shown;
}

bool screenshot(const char* path) {
  std::vector<uint32_t> screen;
  compose(&screen);
  PlSurface out{screen.data(), kScreenW, kScreenH, kScreenW};
  return pl_png_write(path, out);
}

// A program hands over a video renderer's plane (the descriptor came with
// the record); answers its id, or 0 when the descriptor is no plane.
bool on_video_plane(Conn* c, const Header& h, const std::string& b) {
  if (!b.empty() || c->fds.empty() || c->role != kControl) return false;
  int fd = c->fds.front();
  c->fds.pop_front();
  PlOverlay probe{};
  if (!pl_overlay_map_readonly(fd, &probe)) {
    close(fd);
    answer(c, h, 0, ERROR_INVALID_PARAMETER);
    return true;
  }
  pl_overlay_close(&probe);
  uint32_t id = g_srv->nextPlane++;
  g_srv->planes.push_back(Plane{id, c->pid, fd});
  answer(c, h, id);
  return true;
}

// A program takes one of its planes back (its renderer went).
bool on_video_gone(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<PlaneBody>(h, b);
  if (!p) return false;
  auto& planes = g_srv->planes;
  auto it = std::find_if(planes.begin(), planes.end(), [&](const Plane& q) { return q.id == p->id; });
  bool own = it != planes.end() && it->pid == c->pid;
  if (own) {
    close(it->fd);
    planes.erase(it);
  }
  answer(c, h, own ? 1 : 0, own ? 0 : ERROR_INVALID_PARAMETER);
  return true;
}

// How many screen pixels show a video picture now.
bool on_video_shown(Conn* c, const Header& h, const std::string& b) {
  if (!b.empty()) return false;
  reap_dead_programs();
  std::vector<uint32_t> screen;
  answer(c, h, compose(&screen));
  return true;
}

// A typed character: to the foreground program, whose window layer hands it
// to its focus window as WM_CHAR. Answers the target (0: nothing in front).
bool on_char(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<InputBody>(h, b);
  if (!p || p->vk == 0 || p->vk > 0xFFFF) return false;
  uint32_t target = g_srv->wins.count(g_srv->foreground) ? g_srv->foreground : 0;
  if (target) post_to(target, WM_PL_CHAR, p->vk, 0);
  answer(c, h, target);
  return true;
}

// The number of a registered message name, registering nothing: 0 when no
// program has registered it.
bool on_lookup_msg(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<NameBody>(h, b);
  if (!p) return false;
  wchar_t name[kTitleChars];
  copy_text(name, kTitleChars, p->name);
  auto it = g_srv->regMsgs.find(lower(name));
  answer(c, h, it == g_srv->regMsgs.end() ? 0 : it->second);
  return true;
}

// A connection names its program: the control line (answered) or the event line.
bool on_hello(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<HelloBody>(h, b);
  if (!p || c->role != kUnknown) return false;
  // A program is who the socket says it is, not what it claims.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(c->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || static_cast<uint32_t>(cred.pid) != p->pid)
    return false;
  c->pid = p->pid;
  c->role = h.type == kHello ? kControl : kEvents;
  if (h.type == kHello) answer(c, h, 1);
  return true;
}

// A new window of the calling program; answers its handle.
bool on_create(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<CreateBody>(h, b);
  if (!p || c->role != kControl || p->pid != c->pid) return false;
  uint32_t hwnd = alloc_hwnd();
  if (!hwnd) {
    answer(c, h, 0, ERROR_NOT_ENOUGH_MEMORY);
    return true;
  }
  Win w{hwnd, p->pid, p->tid, p->parent, p->owner, p->style, p->exStyle, p->rect, {}, {}, false};
  wchar_t cls[kClassChars], title[kTitleChars];
  copy_text(cls, kClassChars, p->className);
  copy_text(title, kTitleChars, p->title);
  w.cls = cls;
  w.title = title;
  w.topLevel = (p->style & WS_CHILD) == 0;
  s.wins[hwnd] = w;
  if (w.topLevel) place_in_z(hwnd, 0);
  publish(hwnd, &s.wins[hwnd]);
  answer(c, h, hwnd);
  return true;
}

// Removes a window of the calling program.
bool on_destroy(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<HwndBody>(h, b);
  if (!p) return false;
  // Only a window's own program changes it.
  if (auto it = s.wins.find(p->hwnd); it != s.wins.end() && it->second.pid != c->pid) {
    answer(c, h, 0, ERROR_ACCESS_DENIED);
    return true;
  }
  remove_window(p->hwnd);
  answer(c, h, 1);
  return true;
}

// Changes a window's rectangle, styles or title, as the record's fields say.
bool on_update(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<UpdateBody>(h, b);
  if (!p) return false;
  auto it = s.wins.find(p->hwnd);
  if (it == s.wins.end() || it->second.pid != c->pid) {
    answer(c, h, 0, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  if (p->fields & kFieldRect) it->second.rect = p->rect;
  if (p->fields & kFieldStyle) {
    bool wasVisible = visible(it->second);
    it->second.style = p->style;
    if (wasVisible && !visible(it->second) && it->second.topLevel) pass_foreground_from(p->hwnd);
    bool wasTop = is_topmost(it->second);
    it->second.exStyle = p->exStyle;
    if (it->second.topLevel && wasTop != is_topmost(it->second)) place_in_z(p->hwnd, is_topmost(it->second) ? -1 : -2);
  }
  if (p->fields & kFieldTitle) {
    wchar_t title[kTitleChars];
    copy_text(title, kTitleChars, p->title);
    it->second.title = title;
  }
  answer(c, h, 1);
  return true;
}

// Moves a top-level window of the calling program in the z-order.
bool on_zorder(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<ZOrderBody>(h, b);
  if (!p) return false;
  auto it = s.wins.find(p->hwnd);
  if (it == s.wins.end() || !it->second.topLevel || it->second.pid != c->pid) {
    answer(c, h, 0, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  place_in_z(p->hwnd, p->after);
  answer(c, h, 1);
  return true;
}

// Brings a top-level window to the front; answers the one in front before.
bool on_set_foreground(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<HwndBody>(h, b);
  if (!p) return false;
  auto it = s.wins.find(p->hwnd);
  if (it == s.wins.end() || !it->second.topLevel) {
    answer(c, h, 0, ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  // A hidden window never takes the foreground (it would take the keys
  // from the window the user sees); showing it brings it to the front.
  if (!visible(it->second)) {
    answer(c, h, 0, ERROR_ACCESS_DENIED);
    return true;
  }
  uint32_t prev = s.foreground;
  s.foreground = p->hwnd;
  place_in_z(p->hwnd, 0);
  answer(c, h, prev ? prev : 1);
  return true;
}

// Answers the foreground window (0: none).
bool on_get_foreground(Conn* c, const Header& h, const std::string&) {
  Server& s = *g_srv;
  answer(c, h, s.wins.count(s.foreground) ? s.foreground : 0);
  return true;
}

// The topmost window matching a class (any case) and/or an exact title.
bool on_find(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<FindBody>(h, b);
  if (!p) return false;
  reap_dead_programs();
  wchar_t cls[kClassChars], title[kTitleChars];
  copy_text(cls, kClassChars, p->className);
  copy_text(title, kTitleChars, p->title);
  uint32_t found = 0;
  for (uint32_t hw : s.z) {
    const Win& w = s.wins[hw];
    if (p->hasClass && lower(w.cls) != lower(cls)) continue;
    if (p->hasTitle && w.title != title) continue;
    found = hw;
    break;
  }
  answer(c, h, found);
  return true;
}

// Every top-level window, front to back.
bool on_enum(Conn* c, const Header& h, const std::string&) {
  Server& s = *g_srv;
  reap_dead_programs();
  queue_out(c, h.type, h.seq, s.z.data(), s.z.size() * sizeof(uint32_t));
  return true;
}

// One window's facts (all zero for an unknown handle).
bool on_info(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<HwndBody>(h, b);
  if (!p) return false;
  InfoBody info{};
  auto it = s.wins.find(p->hwnd);
  if (it != s.wins.end()) fill_info(it->second, &info);
  queue_out(c, h.type, h.seq, &info, sizeof info);
  return true;
}

// Every top-level window's facts, front to back.
bool on_list(Conn* c, const Header& h, const std::string&) {
  Server& s = *g_srv;
  reap_dead_programs();
  std::vector<InfoBody> all(s.z.size());
  for (size_t i = 0; i < s.z.size(); ++i) fill_info(s.wins[s.z[i]], &all[i]);
  queue_out(c, h.type, h.seq, all.data(), all.size() * sizeof(InfoBody));
  return true;
}

// The number of a message name, registering it the first time.
bool on_register_msg(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<NameBody>(h, b);
  if (!p) return false;
  wchar_t name[kTitleChars];
  copy_text(name, kTitleChars, p->name);
  std::wstring key = lower(name);
  uint32_t id = 0;
  if (!key.empty()) {
    auto it = s.regMsgs.find(key);
    if (it != s.regMsgs.end()) {
      id = it->second;
    } else if (s.nextMsg <= 0xFFFF) {
      id = s.regMsgs[key] = s.nextMsg++;
    }
  }
  answer(c, h, id, id ? 0 : ERROR_INVALID_PARAMETER);
  return true;
}

// Sends every touch to one window until released; answers the previous one.
bool on_set_capture(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<HwndBody>(h, b);
  if (!p) return false;
  uint32_t prev = s.capture;
  s.capture = s.wins.count(p->hwnd) ? p->hwnd : 0;
  answer(c, h, prev);
  return true;
}

// A touch on the screen: to the capturing window, else the visible window under it.
bool on_touch(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<InputBody>(h, b);
  if (!p || p->kind < 0 || p->kind > 2) return false;
  reap_dead_programs();
  uint32_t target = s.capture && s.wins.count(s.capture) ? s.capture : window_at(p->x, p->y);
  if (target && (s.wins[target].style & WS_DISABLED) == 0)
    post_to(target, WM_PL_TOUCH, static_cast<uint64_t>(p->kind), MAKELPARAM(p->x, p->y));
  answer(c, h, target);
  return true;
}

// A key press or release: to the foreground window.
bool on_key(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<InputBody>(h, b);
  if (!p) return false;
  uint32_t target = s.wins.count(s.foreground) ? s.foreground : 0;
  if (target) post_to(target, WM_PL_KEY, p->vk, p->kind ? 1 : 0);
  answer(c, h, target);
  return true;
}

// The visible window under a screen point.
bool on_from_point(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<InputBody>(h, b);
  if (!p) return false;
  answer(c, h, window_at(p->x, p->y));
  return true;
}

// A screenshot's file name as a client gave it: letters, digits, '.', '-'
// and '_', not starting with a dot (so never a folder or a way out of it).
bool plain_file_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '_') return false;
  return true;
}

// Writes the composed screen as a PNG file in <root>/run/shots, the only
// folder the server writes a client's file in; the client moves it on.
bool on_shot(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<PathBody>(h, b);
  if (!p) return false;
  std::string name(p->path, strnlen(p->path, sizeof p->path));
  bool ok = false;
  if (plain_file_name(name)) {
    std::string dir = pl_run_dir() + "/shots";
    mkdir(dir.c_str(), 0755);
    ok = screenshot((dir + "/" + name).c_str());
  }
  answer(c, h, ok ? 1 : 0);
  return true;
}

// A program hands over the surface of one of its top-level windows (the
// descriptor came with the record); it replaces the one composed so far.
// Answers 1, or 0 when the window is not the program's or the descriptor is
// not a sealed surface.
bool on_surface(Conn* c, const Header& h, const std::string& b) {
  auto* p = body_as<HwndBody>(h, b);
  if (!p || c->fds.empty()) return false;
  int fd = c->fds.front();
  c->fds.pop_front();
  auto it = g_srv->wins.find(p->hwnd);
  if (it == g_srv->wins.end() || it->second.pid != c->pid || !it->second.topLevel || !surface_acceptable(fd)) {
    close(fd);
    answer(c, h, 0, ERROR_INVALID_PARAMETER);
    return true;
  }
  if (it->second.surfaceFd >= 0) close(it->second.surfaceFd);
  it->second.surfaceFd = fd;
  answer(c, h, 1);
  return true;
}

// Answers a message box (a given one, or the topmost) as if a button were tapped.
bool on_answer(Conn* c, const Header& h, const std::string& b) {
  Server& s = *g_srv;
  auto* p = body_as<AnswerBody>(h, b);
  if (!p) return false;
  reap_dead_programs();
  uint32_t box = 0;
  for (uint32_t hw : s.z) {
    const Win& w = s.wins[hw];
    if (w.cls == PL_MSGBOX_CLASS && (p->hwnd == 0 || p->hwnd == hw)) {
      box = hw;
      break;
    }
  }
  if (box) post_to(box, WM_PL_ANSWER, static_cast<uint64_t>(p->id), 0);
  answer(c, h, box);
  return true;
}

// Handles one record; false drops the connection.
bool handle(Conn* c, const Header& h, const std::string& b) {
  switch (h.type) {
    case kHello:
    case kHelloEvents:
      return on_hello(c, h, b);
    case kCreate:
      return on_create(c, h, b);
    case kDestroy:
      return on_destroy(c, h, b);
    case kUpdate:
      return on_update(c, h, b);
    case kZOrder:
      return on_zorder(c, h, b);
    case kSetForeground:
      return on_set_foreground(c, h, b);
    case kGetForeground:
      return on_get_foreground(c, h, b);
    case kFind:
      return on_find(c, h, b);
    case kEnum:
      return on_enum(c, h, b);
    case kInfo:
      return on_info(c, h, b);
    case kList:
      return on_list(c, h, b);
    case kRegisterMsg:
      return on_register_msg(c, h, b);
    case kSetCapture:
      return on_set_capture(c, h, b);
    case kTouch:
      return on_touch(c, h, b);
    case kKey:
      return on_key(c, h, b);
    case kChar:
      return on_char(c, h, b);
    case kLookupMsg:
      return on_lookup_msg(c, h, b);
    case kFromPoint:
      return on_from_point(c, h, b);
    case kShot:
      return on_shot(c, h, b);
    case kAnswer:
      return on_answer(c, h, b);
    case kSurface:
      return on_surface(c, h, b);
    case kVideoPlane:
      return on_video_plane(c, h, b);
    case kVideoGone:
      return on_video_gone(c, h, b);
    case kVideoShown:
      return on_video_shown(c, h, b);
    default:
      return false;
  }
}

void close_conn(int fd) {
  auto it = g_srv->conns.find(fd);
  if (it == g_srv->conns.end()) return;
  Conn* c = it->second.get();
  epoll_ctl(g_srv->epfd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  uint32_t pid = c->role != kUnknown ? c->pid : 0;
  Role role = c->role;
  for (int f : c->fds) close(f);
  g_srv->conns.erase(it);
  // A program's windows go with its connection.
  if (pid && role != kUnknown) {
    bool other = false;
    for (auto& [f, o] : g_srv->conns)
      if (o->pid == pid && o->role != kUnknown) other = true;
    if (!other || role == kEvents) drop_program(pid);
  }
}

void on_readable(Conn* c) {
  char buf[65536];
  for (;;) {
    iovec iov{buf, sizeof buf};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t r = recvmsg(c->fd, &m, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    for (cmsghdr* cm = r >= 0 ? CMSG_FIRSTHDR(&m) : nullptr; cm; cm = CMSG_NXTHDR(&m, cm)) {
      if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
      size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < n; ++i) {
        int f;
        std::memcpy(&f, CMSG_DATA(cm) + i * sizeof(int), sizeof f);
        c->fds.push_back(f);
      }
    }
    // Descriptors no record takes: a broken program; it goes.
    if (c->fds.size() > 8 || (m.msg_flags & MSG_CTRUNC)) c->dead = true;
    if (r > 0) {
      c->in.append(buf, static_cast<size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c->dead = true;
    break;
  }
  size_t off = 0;
  while (!c->dead && c->in.size() - off >= sizeof(Header)) {
    Header h;
    std::memcpy(&h, c->in.data() + off, sizeof h);
    if (h.size < sizeof h || h.size > kMaxRecord) {
      c->dead = true;
      break;
    }
    if (c->in.size() - off < h.size) break;
    std::string body = c->in.substr(off + sizeof h, h.size - sizeof h);
    off += h.size;
    if (!handle(c, h, body)) c->dead = true;
  }
  c->in.erase(0, off);
}

}  // namespace

bool server_open() {
  std::string path = server_socket_path();
  int probe = connect_unix(path);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  auto* s = new Server;
  s->listenFd = listen_unix(path);
  if (s->listenFd < 0) {
    delete s;
    return false;
  }
  std::string tpath = table_path();
  unlink(tpath.c_str());
  int tfd = open(tpath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  size_t tsize = sizeof(TableSlot) * kTableSlots;
  void* mem = MAP_FAILED;
  if (tfd >= 0 && pl_reserve_file(tfd, tsize)) mem = mmap(nullptr, tsize, PROT_READ | PROT_WRITE, MAP_SHARED, tfd, 0);
  if (tfd >= 0) close(tfd);
  if (mem == MAP_FAILED) {
    close(s->listenFd);
    delete s;
    return false;
  }
  s->table = static_cast<TableSlot*>(mem);
  s->epfd = epoll_create1(EPOLL_CLOEXEC);
  s->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = s->listenFd;
  epoll_ctl(s->epfd, EPOLL_CTL_ADD, s->listenFd, &ev);
  ev.data.fd = s->stopFd;
  epoll_ctl(s->epfd, EPOLL_CTL_ADD, s->stopFd, &ev);
  g_stop = false;
  g_srv = s;
  return true;
}

void server_request_stop() {
  g_stop = true;
  if (g_srv) {
    uint64_t one = 1;
    ssize_t w = write(g_srv->stopFd, &one, sizeof one);
    (void)w;
  }
}

void server_loop() {
  Server* s = g_srv;
  if (!s) return;
  epoll_event evs[64];
  while (!g_stop) {
    int n = epoll_wait(s->epfd, evs, 64, -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = evs[i].data.fd;
      if (fd == s->stopFd) continue;
      if (fd == s->listenFd) {
        int cfd = accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (cfd < 0) continue;
        auto c = std::make_unique<Conn>();
        c->fd = cfd;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = cfd;
        epoll_ctl(s->epfd, EPOLL_CTL_ADD, cfd, &ev);
        s->conns[cfd] = std::move(c);
        continue;
      }
      auto it = s->conns.find(fd);
      if (it == s->conns.end()) continue;
      Conn* c = it->second.get();
      if (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) on_readable(c);
      if ((evs[i].events & EPOLLOUT) && !c->dead) flush(c);
    }
    // Connections found broken while handling this round go now.
    std::vector<int> dead;
    for (auto& [fd, c] : s->conns)
      if (c->dead) dead.push_back(fd);
    for (int fd : dead) close_conn(fd);
  }
  // Tell every program that the server is going, then close.
  for (auto& [fd, c] : s->conns) {
    if (c->role == kEvents) {
      Header h{sizeof(Header), kQuit, 0, 0};
      ssize_t w = send(fd, &h, sizeof h, MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)w;
    }
    close(fd);
  }
  s->conns.clear();
  for (auto& [h, w] : s->wins)
    if (w.surfaceFd >= 0) close(w.surfaceFd);
  for (const Plane& p : s->planes) close(p.fd);
  close(s->listenFd);
  close(s->epfd);
  close(s->stopFd);
  munmap(s->table, sizeof(TableSlot) * kTableSlots);
  unlink(server_socket_path().c_str());
  unlink(table_path().c_str());
  g_srv = nullptr;
  delete s;
}

}  // namespace ws
