// Listings of folders that case-insensitive lookups have scanned, kept
// exact by inotify. A folder's listing is read once, after a watch is set
// on the very folder that was opened; from then on every creation,
// deletion and rename in it, by this process or any other, arrives as an
// event that names the entry, and is applied before the listing answers.
// A lost event (queue overflow), the folder itself moved or deleted, or a
// process that inherited the cache across fork() drops what is affected;
// a folder dropped takes the kept folders below it along, since their
// paths may no longer lead to them.
// A folder read while the folder holding it was kept and chained (the
// device's fs/ folder is the first link) is chained too: while it stays
// kept, every folder on its path is kept, so its path still leads to it
// and lookups in it need not ask the file system which folder the path
// names.
// Folders that finds list also keep what a find reports of each entry;
// their watch then also reports changes of attributes and data, and an
// entry named by any event is read again when next asked for.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "pl_dirents.h"
#include "pl_fs.h"

namespace {

// Watches count against a per-user limit shared by every program.
const size_t kFoldersMax = 256;
const uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
const uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// Changes of an entry that finds report: attributes (CE attributes, times,
// links) and data (size, last-write time).
const uint32_t kDetailEvents = IN_ATTRIB | IN_MODIFY;
// Entries kept across every folder: enough for large media folders, while
// memory stays bounded.
const size_t kInfosMax = 100000;
// Entries of a folder read by one thread each, and the most threads.
const size_t kReadPerThread = 512;
const size_t kReadThreads = 4;
// Beyond this many changed entries a folder's listing is sorted afresh.
const size_t kPatchMax = 64;

// File systems whose changes all pass through this kernel, so that inotify
// sees every one of them.
bool local_fs(int fd) {
  struct statfs sf;
  if (fstatfs(fd, &sf) != 0) return false;
  switch ((unsigned long)sf.f_type) {
    case 0xEF53:      // ext2/3/4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
      return true;
    default:
      return false;
  }
}

struct Folder {
  dev_t dev;
  ino_t ino;
  int wd;
  bool chained = false;                                             // see the top of the file
  bool birth = false;                                               // its file system records birth times
  std::unordered_map<std::string, std::vector<std::string>> names;  // folded -> entries
  bool detailed = false;                                            // the watch reports kDetailEvents too
  std::unordered_map<std::string, PlEntryRef> infos;                // entries read, by host name
  std::shared_ptr<const std::vector<PlEntryRef>> sorted;            // every entry, while none changed
  // Since sorted was last complete, only the entries named in changed had
  // their details changed (no name came or went): the next listing patches
  // last instead of sorting every entry again.
  std::shared_ptr<const std::vector<PlEntryRef>> last;
  std::vector<std::string> changed;
};

// The state lives as long as the process: threads may still look paths up
// while static objects are destroyed at exit.
struct State {
  std::mutex lock;
  int fd = -1;
  std::unordered_map<std::string, Folder> folders;  // by host path
  std::unordered_map<int, std::string> byWatch;
  size_t infoCount = 0;  // entries kept in every folder's infos
};
State& state() {
  static State* s = new State;
  return *s;
}
// Set in a child of fork(), which shares its parent's inotify instance.
std::atomic<bool> g_forked{false};
std::once_flag g_atfork_once;

void add_name(Folder& f, const std::string& name) {
  auto& v = f.names[pl_fold_name(name)];
  for (const auto& n : v)
    if (n == name) return;
  v.push_back(name);
}

void remove_name(Folder& f, const std::string& name) {
  auto it = f.names.find(pl_fold_name(name));
  if (it == f.names.end()) return;
  auto& v = it->second;
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == name) {
      v.erase(v.begin() + (long)i);
      break;
    }
  if (v.empty()) f.names.erase(it);
}

// Forgets dir's listing; its watch too, unless the kernel already took it
// away (watchGone).
void drop(const std::string& dir, bool watchGone = false) {
  auto it = state().folders.find(dir);
  if (it == state().folders.end()) return;
  if (!watchGone) inotify_rm_watch(state().fd, it->second.wd);
  state().infoCount -= it->second.infos.size();
  state().byWatch.erase(it->second.wd);
  state().folders.erase(it);
  std::vector<std::string> below;
  for (const auto& f : state().folders)
    if (f.first.size() > dir.size() && f.first[dir.size()] == '/' && f.first.compare(0, dir.size(), dir) == 0)
      below.push_back(f.first);
  for (const auto& b : below) drop(b);
}

// Forgets every listing; with reopen, on a new inotify instance.
void reset(bool reopen) {
  if (state().fd >= 0) close(state().fd);
  state().fd = -1;
  state().folders.clear();
  state().byWatch.clear();
  state().infoCount = 0;
  g_forked.store(false);
  if (reopen) {
    std::call_once(g_atfork_once, [] { pthread_atfork(nullptr, nullptr, [] { g_forked.store(true); }); });
    state().fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
}

// Within one file operation (PlDircacheOnce) the queue is read once: the
// operation's lookups then answer for one moment, as if made at once.
thread_local int t_once_depth = 0;
thread_local bool t_once_drained = false;

bool drain_queue();

// Applies every queued event. False when the cache cannot be used.
bool drain() {
  if (t_once_depth > 0 && t_once_drained) return state().fd >= 0;
  bool ok = drain_queue();
  t_once_drained = ok && t_once_depth > 0;
  return ok;
}

bool drain_queue() {
  if (state().fd < 0 || g_forked.load()) {
    // A child of fork() shares its parent's instance: reading it would
    // take the parent's events. It starts its own.
    reset(true);
    return state().fd >= 0;
  }
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(state().fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      reset(true);
      return state().fd >= 0;
    }
    // A read that left room for another event emptied the queue.
    bool emptied = (size_t)n + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf;
    for (ssize_t off = 0; off < n;) {
      auto* e = reinterpret_cast<struct inotify_event*>(buf + off);
      off += (ssize_t)(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        reset(true);
        return false;
      }
      auto w = state().byWatch.find(e->wd);
      if (w == state().byWatch.end()) continue;
      if (e->mask & kGoneEvents) {
        drop(std::string(w->second), (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0);
        continue;
      }
      auto fo = state().folders.find(w->second);
      if (fo == state().folders.end() || e->len == 0) continue;
      Folder& f = fo->second;
      if (f.sorted) f.last = std::move(f.sorted);
      f.sorted.reset();
      if ((e->mask & kEntryEvents) || f.changed.size() >= kPatchMax) {
        f.last.reset();
        f.changed.clear();
      } else if (f.last) {
        f.changed.push_back(e->name);
      }
      if (!f.infos.empty()) state().infoCount -= f.infos.erase(e->name);
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) add_name(f, e->name);
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) remove_name(f, e->name);
    }
    if (emptied) return true;
  }
}

// Reads dir's listing under a new watch. dirSt, when given, is the folder
// the caller has in hand: another one found there is not read. details:
// the watch reports kDetailEvents from the start (a find will keep what it
// reads of the entries). False when it cannot be cached.
bool fill(const std::string& dir, const struct stat* dirSt, bool details = false) {
  if (state().folders.size() >= kFoldersMax) reset(true);
  if (state().fd < 0) return false;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return false;
  struct statx sx;
  struct stat st = {};
  if (statx(dfd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) == 0) {
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
  }
  if (st.st_ino == 0 || (dirSt && (st.st_dev != dirSt->st_dev || st.st_ino != dirSt->st_ino)) || !local_fs(dfd)) {
    close(dfd);
    return false;
  }
  // The watch goes on the folder just opened, whatever its path names now.
  std::string self = "/proc/self/fd/" + std::to_string(dfd);
  int wd = inotify_add_watch(state().fd, self.c_str(),
                             kEntryEvents | kGoneEvents | IN_ONLYDIR | (details ? kDetailEvents : 0));
  if (wd < 0 || state().byWatch.count(wd)) {
    close(dfd);
    return false;
  }
  Folder f{st.st_dev, st.st_ino, wd};
  f.detailed = details;
  f.birth = (sx.stx_mask & STATX_BTIME) != 0;
  size_t slash = dir.rfind('/');
  if (dir == pl_fs_dir()) {
    f.chained = true;
  } else if (slash != std::string::npos && slash > 0) {
    auto parent = state().folders.find(dir.substr(0, slash));
    f.chained = parent != state().folders.end() && parent->second.chained;
  }
  each_entry(dfd, [&f](const char* name, unsigned char) { add_name(f, name); });
  close(dfd);
  state().byWatch[wd] = dir;
  state().folders[dir] = std::move(f);
  return true;
}

// The kept listing of folder dir (dirSt: its stat), read now when there
// is none (with details, as fill takes it); null when none can be kept.
// The lock is held.
Folder* kept(const std::string& dir, const struct stat& dirSt, bool details = false) {
  if (!drain()) return nullptr;
  auto it = state().folders.find(dir);
  if (it != state().folders.end() && (it->second.dev != dirSt.st_dev || it->second.ino != dirSt.st_ino)) {
    drop(dir);  // another folder under this path now
    it = state().folders.end();
  }
  if (it == state().folders.end()) {
    if (!fill(dir, &dirSt, details) || !drain()) return nullptr;
    it = state().folders.find(dir);
    if (it == state().folders.end()) return nullptr;
  }
  return &it->second;
}

// Makes f's watch, on the folder open as dirfd, report kDetailEvents too.
bool watch_details(Folder& f, int dirfd) {
  if (f.detailed) return true;
  std::string self = "/proc/self/fd/" + std::to_string(dirfd);
  int wd = inotify_add_watch(state().fd, self.c_str(),
                             kEntryEvents | kGoneEvents | kDetailEvents | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) return false;
  if (wd != f.wd) {
    // dirfd is another folder than the one kept under its path.
    if (!state().byWatch.count(wd)) inotify_rm_watch(state().fd, wd);
    return false;
  }
  f.detailed = true;
  return true;
}

// Reads the entries names of folder dir (open as dirfd) now; null for an
// entry that is gone. Each entry costs two system calls, which the kernel
// answers for several threads at once: a large folder is read in parallel
// parts (on this thread alone where no thread can be started).
std::vector<PlEntryRef> read_entries(const std::string& dir, int dirfd, const std::vector<const std::string*>& names) {
  std::vector<PlEntryRef> out(names.size());
  auto part = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
      const std::string& n = *names[i];
      auto e = std::make_shared<PlEntryInfo>();
      if (pl_entry_info_at(PlAt{dirfd, n.c_str(), dir, true}, pl_from_utf8(n), e.get())) out[i] = std::move(e);
    }
  };
  size_t parts = std::min(kReadThreads, names.size() / kReadPerThread + 1);
  size_t size = (names.size() + parts - 1) / parts;
  std::vector<std::thread> helpers;
  size_t done = 0;  // parts started
  for (size_t p = 1; p < parts; p++) {
    try {
      helpers.emplace_back(part, p * size, std::min(names.size(), (p + 1) * size));
      done = p;
    } catch (const std::system_error&) {
      break;
    }
  }
  part(0, std::min(names.size(), size));
  if (done + 1 < parts) part((done + 1) * size, names.size());
  for (auto& h : helpers) h.join();
  return out;
}

// Reads entry name of f (open as dirfd, host path dir) now, keeping it.
PlEntryRef read_entry(Folder& f, const std::string& dir, int dirfd, const std::string& name) {
  auto e = std::make_shared<PlEntryInfo>();
  if (!pl_entry_info_at(PlAt{dirfd, name.c_str(), dir, true}, pl_from_utf8(name), e.get())) return nullptr;
  if (e->keep && state().infoCount < kInfosMax && f.infos.emplace(name, e).second) state().infoCount++;
  return e;
}

// f's last complete listing with its changed entries read again, in place:
// their names, and so the order, are as before. Null when it cannot be
// patched (an entry gone or not found where its name sorts).
std::shared_ptr<const std::vector<PlEntryRef>> patch(Folder& f, const std::string& dir, int dirfd) {
  if (!f.last) return nullptr;
  auto all = std::make_shared<std::vector<PlEntryRef>>(*f.last);
  std::vector<std::string> changed;
  changed.swap(f.changed);
  f.last.reset();
  for (const std::string& name : changed) {
    std::wstring wide = pl_from_utf8(name);
    auto at = std::lower_bound(all->begin(), all->end(), wide,
                               [](const PlEntryRef& a, const std::wstring& w) { return pl_name_before(a->name, w); });
    if (at == all->end() || (*at)->name != wide) return nullptr;
    auto known = f.infos.find(name);
    PlEntryRef e = known != f.infos.end() ? known->second : read_entry(f, dir, dirfd, name);
    if (!e) return nullptr;
    *at = std::move(e);
  }
  if (f.infos.size() == all->size()) f.sorted = all;
  drain_queue();
  return all;
}

}  // namespace

bool pl_name_before(const std::wstring& a, const std::wstring& b) {
  int c = _wcsicmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

namespace {

// *found gets the entry of f named name in any case, "" when there is none.
void spelled_in(const Folder& f, const std::string& name, std::string* found) {
  auto n = f.names.find(pl_fold_name(name));
  found->clear();
  if (n != f.names.end() && !n->second.empty()) *found = n->second.front();
}

}  // namespace

bool pl_dircache_lookup(const std::string& dir, const struct stat& dirSt, const std::string& name, std::string* found) {
  std::lock_guard<std::mutex> g(state().lock);
  Folder* f = kept(dir, dirSt);
  if (!f) return false;
  spelled_in(*f, name, found);
  return true;
}

std::shared_ptr<const std::vector<PlEntryRef>> pl_dircache_entries(const std::string& dir, int dirfd,
                                                                   const struct stat& dirSt, bool onlyKept) {
  std::lock_guard<std::mutex> g(state().lock);
  Folder* f = kept(dir, dirSt, true);
  if (!f || !watch_details(*f, dirfd)) return nullptr;
  if (f->sorted || onlyKept) return f->sorted;
  if (auto patched = patch(*f, dir, dirfd)) return patched;
  // Entries not known yet are read now, under the watch that reports any
  // change to them from here on: such a change, applied by the drain
  // below, takes back what was read before it.
  auto all = std::make_shared<std::vector<PlEntryRef>>();
  std::vector<const std::string*> unknown;
  for (const auto& folded : f->names)
    for (const std::string& name : folded.second) {
      auto known = f->infos.find(name);
      if (known != f->infos.end())
        all->push_back(known->second);
      else
        unknown.push_back(&name);
    }
  std::vector<PlEntryRef> read = read_entries(dir, dirfd, unknown);
  for (size_t i = 0; i < read.size(); i++) {
    if (!read[i]) continue;
    all->push_back(read[i]);
    if (read[i]->keep && state().infoCount < kInfosMax) {
      f->infos.emplace(*unknown[i], std::move(read[i]));
      state().infoCount++;
    }
  }
  std::sort(all->begin(), all->end(), [](const auto& a, const auto& b) { return pl_name_before(a->name, b->name); });
  if (f->infos.size() == all->size()) f->sorted = all;
  drain_queue();
  return all;
}

bool pl_dircache_lookup_chained(const std::string& dir, const std::string& name, std::string* found, bool* birth) {
  std::lock_guard<std::mutex> g(state().lock);
  if (!drain()) return false;
  auto it = state().folders.find(dir);
  if (it == state().folders.end() || !it->second.chained) return false;
  spelled_in(it->second, name, found);
  *birth = it->second.birth;
  return true;
}

bool pl_dircache_plain(const std::string& dir, const std::string& name, const struct stat& st) {
  std::lock_guard<std::mutex> g(state().lock);
  if (!drain()) return false;
  auto it = state().folders.find(dir);
  if (it == state().folders.end()) return false;
  auto e = it->second.infos.find(name);
  return e != it->second.infos.end() && e->second->plain && e->second->dev == st.st_dev && e->second->ino == st.st_ino;
}

bool pl_dircache_spell(const std::string& root, std::vector<std::string>* names) {
  std::lock_guard<std::mutex> g(state().lock);
  if (!drain()) return false;
  std::string dir = root;
  for (auto& name : *names) {
    auto it = state().folders.find(dir);
    if (it == state().folders.end()) {
      if (!fill(dir, nullptr) || !drain()) return false;
      it = state().folders.find(dir);
      if (it == state().folders.end()) return false;
    }
    auto n = it->second.names.find(pl_fold_name(name));
    if (n == it->second.names.end() || n->second.empty()) return false;
    bool exact = false;
    for (const auto& v : n->second) exact = exact || v == name;
    if (!exact) name = n->second.front();
    dir += '/';
    dir += name;
  }
  return true;
}

PlDircacheOnce::PlDircacheOnce() {
  if (t_once_depth++ == 0) t_once_drained = false;
}

PlDircacheOnce::~PlDircacheOnce() { t_once_depth--; }

void pl_dircache_clear() {
  std::lock_guard<std::mutex> g(state().lock);
  reset(false);
}
