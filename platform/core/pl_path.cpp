// CE paths to host paths. Every component is matched case-insensitively
// against what exists; a path with or without a leading '\' starts at the
// file-system root; '.' is skipped; '..' and links that lead out of the
// root are refused with ERROR_ACCESS_DENIED.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pl_fs.h"

namespace {

wchar_t fold_char(wchar_t c) {
  if (c < 0x80) return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c;
  return (wchar_t)towlower((wint_t)c);
}

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Spellings found by earlier scans: "<dir>/<folded name>" -> entry name.
// Only a hit that lstat confirms is used, so a stale one costs a scan.
// Kept for the life of the process: threads may still look paths up while
// static objects are destroyed at exit.
struct Spellings {
  std::mutex lock;
  std::unordered_map<std::string, std::string> map;
};
Spellings& spellings() {
  static Spellings* s = new Spellings;
  return *s;
}
const size_t kSpellingsMax = 512;

// The entry of dir (dirSt: its stat) whose name equals name ignoring case
// ("" when none); st gets its lstat. The folder's kept listing answers
// when there is one; otherwise the folder is scanned.
std::string scan_entry(const std::string& dir, const struct stat& dirSt, const std::string& name, struct stat* st) {
  std::string known;
  if (pl_dircache_lookup(dir, dirSt, name, &known)) {
    if (known.empty()) return "";
    if (lstat((dir + "/" + known).c_str(), st) == 0) return known;
    known.clear();  // gone in the meantime: the scan below tells
  }
  std::string want = pl_fold_name(name);
  std::string key = dir + "/" + want;
  {
    std::lock_guard<std::mutex> g(spellings().lock);
    auto it = spellings().map.find(key);
    if (it != spellings().map.end()) known = it->second;
  }
  if (!known.empty() && lstat((dir + "/" + known).c_str(), st) == 0) return known;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (pl_fold_name(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (!found.empty() && lstat((dir + "/" + found).c_str(), st) != 0) found.clear();
  if (!found.empty()) {
    std::lock_guard<std::mutex> g(spellings().lock);
    if (spellings().map.size() >= kSpellingsMax) spellings().map.clear();
    spellings().map[key] = found;
  }
  return found;
}

// The characters a CE name may not hold (the wildcards among them), by
// table: every character of a path passes here.
struct BadAscii {
  bool bad[0x80];
  constexpr BadAscii() : bad() {
    for (int c = 0; c < 0x80; c++)
      bad[c] = c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == ':' || c == '*' || c == '?';
  }
};
constexpr BadAscii kBadAscii;

bool bad_path_char(wchar_t c) { return (uint32_t)c < 0x80 ? kBadAscii.bad[c] : c < 0; }

// The same, with '*' and '?' allowed when allowWild.
bool bad_char(wchar_t c, bool allowWild) { return !(allowWild && (c == L'*' || c == L'?')) && bad_path_char(c); }

}  // namespace

bool pl_valid_name(const std::wstring& name, bool allowWild) {
  if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos) return false;
  for (wchar_t c : name)
    if (bad_char(c, allowWild)) return false;
  return true;
}

namespace {

bool has_wild(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

// Splits a CE path into its components, refusing ".." and bad characters.
bool split(LPCWSTR cePath, bool allowWild, std::vector<std::wstring>* parts) {
  if (!cePath) return pl_fail(ERROR_INVALID_PARAMETER);
  std::wstring path = cePath;
  if (path.empty()) return pl_fail(ERROR_PATH_NOT_FOUND);
  if (path.size() >= MAX_PATH) return pl_fail(ERROR_FILENAME_EXCED_RANGE);
  std::wstring cur;
  for (size_t i = 0; i <= path.size(); i++) {
    wchar_t c = i < path.size() ? path[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (cur == L"..") return pl_fail(ERROR_ACCESS_DENIED);
      if (!cur.empty() && cur != L".") parts->push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (size_t i = 0; i < parts->size(); i++)
    for (wchar_t c : (*parts)[i])
      if (bad_char(c, allowWild && i + 1 == parts->size())) return pl_fail(ERROR_INVALID_NAME);
  return true;
}

// Whether link (an existing host link) leads to a place inside the root;
// st gets what it leads to. A dangling link counts as leading out: where
// it would lead once its target appears is not known.
bool link_inside(const std::string& link, const std::string& fs, struct stat* st) {
  char buf[PATH_MAX], rootBuf[PATH_MAX];
  if (!realpath(link.c_str(), buf)) return false;
  std::string rootReal = realpath(fs.c_str(), rootBuf) ? rootBuf : fs;
  std::string r = buf;
  bool inside = r == rootReal || r.compare(0, rootReal.size() + 1, rootReal + "/") == 0;
  return inside && stat(link.c_str(), st) == 0;
}

std::atomic<bool> g_no_openat2{false};

// Opens host (an absolute host path) only if no component of it is a
// link: the kernel refuses any on the way. -1 otherwise.
int openat2_linkless(const std::string& host, int flags, mode_t mode) {
  if (g_no_openat2.load(std::memory_order_relaxed)) return -1;
  struct open_how how = {};
  how.flags = (uint64_t)flags;
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = (int)syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) g_no_openat2.store(true, std::memory_order_relaxed);
  return fd;
}

// Opens folder only if no component of it is a link.
int open_linkless_dir(const std::string& folder) {
  return openat2_linkless(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

// The common case in one walk: no folder on the way is a link. The folder
// is opened with links refused, in the spelling given or else as the kept
// listings spell it; then the last name is looked up in it: by its
// spelling, else in the folder's kept listing for another case. False, with out left for
// the full walk, whenever that walk must decide (a link, a folder in
// another case or missing, no listing kept).
bool resolve_fast(const std::string& fs, const std::vector<std::wstring>& parts, bool allowWild, PlPath* out) {
  std::vector<std::string> folders;
  for (size_t i = 0; i + 1 < parts.size(); i++) folders.push_back(pl_to_utf8(parts[i]));
  auto join = [&fs, &folders] {
    std::string r = fs;
    for (const auto& f : folders) {
      r += '/';
      r += f;
    }
    return r;
  };
  std::string parent = join();
  std::string name = pl_to_utf8(parts.back());
  int fd = open_linkless_dir(parent);
  if (fd < 0 && errno == ENOENT && !folders.empty() && pl_dircache_spell(fs, &folders)) {
    // A folder in another case: spelled as it exists, then opened the same way.
    parent = join();
    fd = open_linkless_dir(parent);
  }
  if (fd < 0) return false;
  struct stat st = {};
  bool decided = true, exists = false;
  if (!(allowWild && has_wild(parts.back()))) {
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
    } else if (errno == ENOENT) {
      struct stat dirSt;
      std::string found;
      if (fstat(fd, &dirSt) != 0 || !pl_dircache_lookup(parent, dirSt, name, &found))
        decided = false;
      else if (!found.empty() && fstatat(fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        name = found, exists = true;
      else if (!found.empty())
        decided = false;  // gone in the meantime
    } else {
      decided = false;
    }
    if (exists && S_ISLNK(st.st_mode)) decided = false;
  }
  close(fd);
  if (!decided) return false;
  out->parent = parent;
  out->parentExists = true;
  out->name = name;
  out->host = parent + "/" + name;
  out->exists = exists;
  out->st = exists ? st : (struct stat){};
  return true;
}

}  // namespace

// The last path given in another letter case than it exists in, cut
// after its last component so spelled ("/fs/Residentflash" for
// "/fs/ResidentFlash"): paths below it are tried at once as spelled. The
// kept listings decide whenever that spelling does not open.
struct Respelled {
  std::mutex lock;
  std::string given;
  std::string spelled;
};
Respelled& respelled() {
  static Respelled* r = new Respelled;
  return *r;
}

// Applies the remembered respelling to *path if it lies below it (the
// spelling has the same length): true when it did.
bool apply_respelling(std::string* path) {
  std::lock_guard<std::mutex> g(respelled().lock);
  const std::string& given = respelled().given;
  if (given.empty() || path->size() <= given.size() || (*path)[given.size()] != '/' ||
      path->compare(0, given.size(), given) != 0)
    return false;
  path->replace(0, given.size(), respelled().spelled);
  return true;
}

// Remembers how given (a host path) is spelled, up to its last component
// that differs.
void remember_respelling(const std::string& given, const std::string& spelled) {
  if (given.size() != spelled.size()) return;  // letter case only changes bytes in place here
  size_t end = 0;
  for (size_t i = 0; i < given.size(); i++)
    if (given[i] != spelled[i]) end = given.find('/', i);
  if (end == 0) return;
  if (end == std::string::npos) end = given.size();
  std::lock_guard<std::mutex> g(respelled().lock);
  respelled().given = given.substr(0, end);
  respelled().spelled = spelled.substr(0, end);
}

namespace {

// The host path of cePath below fs in one pass, its components as split
// takes them; *cut gets where its last '/' is. False for paths the full way
// must refuse. Most file operations start here, so it builds one string and
// nothing else.
bool exact_host(LPCWSTR cePath, const std::string& fs, std::string* host, size_t* cut) {
  if (!cePath) return false;
  size_t len = wcslen(cePath);
  if (len == 0 || len >= MAX_PATH) return false;
  // Written in place into room for the longest outcome (4 bytes a character).
  std::string out(fs.size() + len * 4 + 1, '\0');
  char* p = &out[0];
  memcpy(p, fs.data(), fs.size());
  size_t at = fs.size();
  size_t last = std::string::npos;   // where the last component's '/' is
  size_t start = std::string::npos;  // where the current one's is, npos between components
  for (size_t i = 0; i <= len; i++) {
    wchar_t c = i < len ? cePath[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (start == std::string::npos) continue;  // separators in a row
      size_t n = at - start - 1;
      if (p[start + 1] == '.' && (n == 1 || (n == 2 && p[start + 2] == '.'))) {
        if (n == 2) return false;  // ".."
        at = start;                // "." names the folder it stands in
      } else {
        last = start;
      }
      start = std::string::npos;
      continue;
    }
    if (bad_path_char(c)) return false;
    if (start == std::string::npos) {
      start = at;
      p[at++] = '/';
    }
    if ((uint32_t)c < 0x80) {
      p[at++] = (char)c;
    } else {
      std::string bytes;
      pl_append_utf8(&bytes, &c, 1);
      memcpy(p + at, bytes.data(), bytes.size());
      at += bytes.size();
    }
  }
  if (last == std::string::npos) return false;
  out.resize(at);
  *cut = last;
  *host = std::move(out);
  return true;
}

}  // namespace

int pl_open_exact(LPCWSTR cePath, int flags, std::string* host) {
  const std::string& fs = pl_fs_dir();
  std::string tried;
  size_t cut;
  if (!exact_host(cePath, fs, &tried, &cut)) return -1;
  bool respelled = apply_respelling(&tried);
  int fd = openat2_linkless(tried, flags & ~O_CREAT, 0);
  if (fd >= 0 && host) *host = std::move(tried);
  if (fd >= 0 || (!respelled && errno != ENOENT)) return fd;
  // The names as the kept listings spell them, given spelling first.
  std::vector<std::wstring> parts;
  DWORD saved = GetLastError();
  bool ok = split(cePath, false, &parts);
  SetLastError(saved);
  if (!ok || parts.empty()) return -1;
  std::vector<std::string> names;
  std::string given = fs;
  for (const auto& p : parts) {
    names.push_back(pl_to_utf8(p));
    given += "/" + names.back();
  }
  if (!pl_dircache_spell(fs, &names)) return -1;
  std::string spelled = fs;
  for (const auto& n : names) spelled += "/" + n;
  fd = openat2_linkless(spelled, flags & ~O_CREAT, 0);
  if (fd >= 0) {
    if (host) *host = spelled;
    remember_respelling(given, spelled);
  }
  return fd;
}

namespace {

// The host folder and last name of cePath; false for paths the full way
// must refuse. The last error is left as it was.
bool split_host(LPCWSTR cePath, std::string* folder, std::string* name) {
  std::string host;
  size_t cut;
  if (!exact_host(cePath, pl_fs_dir(), &host, &cut)) return false;
  name->assign(host, cut + 1, std::string::npos);
  host.resize(cut);
  *folder = std::move(host);
  return true;
}

// Whether folder (sx: its statx) holds no entry named name in any case,
// as its kept listing tells.
bool absent(const std::string& folder, const std::string& name, const struct statx& sx) {
  if (!S_ISDIR(sx.stx_mode)) return false;
  struct stat dirSt = {};
  dirSt.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  dirSt.st_ino = sx.stx_ino;
  std::string found;
  return pl_dircache_lookup(folder, dirSt, name, &found) && found.empty();
}

const unsigned kFolderMask = STATX_TYPE | STATX_INO | STATX_BTIME;

}  // namespace

int pl_create_exact(LPCWSTR cePath, int flags, std::string* host, bool* fsBirth) {
  size_t cut;
  if (!exact_host(cePath, pl_fs_dir(), host, &cut)) return -1;
  std::string folder = host->substr(0, cut), name = host->substr(cut + 1), found;
  bool birth = false;
  if (pl_dircache_lookup_chained(folder, name, &found, &birth)) {
    if (!found.empty()) return -1;
  } else {
    struct statx sx;
    if (statx(AT_FDCWD, folder.c_str(), 0, kFolderMask, &sx) != 0 || !absent(folder, name, sx)) return -1;
    birth = (sx.stx_mask & STATX_BTIME) != 0;
  }
  int fd = openat2_linkless(*host, flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) *fsBirth = birth;
  return fd;
}

bool pl_mkdir_exact(LPCWSTR cePath, std::string* host, bool* fsBirth) {
  std::string folder, name;
  if (!split_host(cePath, &folder, &name)) return false;
  // Made relative to its parent opened with links refused.
  int dfd = openat2_linkless(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return false;
  struct statx sx;
  bool made = statx(dfd, "", AT_EMPTY_PATH, kFolderMask, &sx) == 0 && absent(folder, name, sx) &&
              mkdirat(dfd, name.c_str(), 0777) == 0;
  close(dfd);
  if (made) {
    *host = folder + "/" + name;
    *fsBirth = (sx.stx_mask & STATX_BTIME) != 0;
  }
  return made;
}

// ASCII letters fold byte by byte, whatever the locale; other names fold
// through their wide text.
std::string pl_fold_name(const std::string& name) {
  std::string r = name;
  if (is_ascii(name)) {
    for (auto& c : r)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
  }
  std::wstring w = pl_from_utf8(name);
  for (auto& c : w)
    c = c < 0x80 ? (wchar_t)(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) : (wchar_t)towlower((wint_t)c);
  return pl_to_utf8(w);
}

// Tries the one-walk lookup first. Otherwise walks the components from fs/
// down. Each component is looked up by its exact spelling first (one
// lstat); only when that is missing is the folder's listing asked for the
// same name in another case. Only components that lstat reports as links
// cost a realpath, to check where they lead.
bool pl_resolve(LPCWSTR cePath, PlPath* out, bool allowWild) {
  std::vector<std::wstring> parts;
  if (!split(cePath, allowWild, &parts)) return false;

  std::string fs = pl_fs_dir();
  std::string host = fs;
  bool exists = true;    // every component so far exists
  struct stat st = {};   // of the last existing component (links followed)
  st.st_mode = S_IFDIR;  // fs/ itself, made below when missing
  out->parent = fs;
  out->parentExists = true;
  out->name.clear();
  if (parts.empty()) {
    pl_make_dirs(fs);
    out->exists = stat(fs.c_str(), &st) == 0;
    out->st = st;
    out->host = host;
    return true;
  }
  if (resolve_fast(fs, parts, allowWild, out)) return true;
  for (size_t i = 0; i < parts.size(); i++) {
    bool last = i + 1 == parts.size();
    std::string name = pl_to_utf8(parts[i]);
    if (last) {
      out->parent = host;
      out->parentExists = exists && S_ISDIR(st.st_mode);
    }
    if (exists && S_ISDIR(st.st_mode) && !(last && allowWild && has_wild(parts[i]))) {
      std::string exact = host + "/" + name;
      struct stat dirSt = st;
      int rc = lstat(exact.c_str(), &st);
      if (rc != 0 && errno != ENOTDIR) {
        if (i == 0 && stat(fs.c_str(), &dirSt) != 0) dirSt = {};
        std::string found = scan_entry(host, dirSt, name, &st);
        if (!found.empty()) {
          name = found;
          rc = 0;
        }
      }
      if (rc != 0) {
        if (i == 0) pl_make_dirs(fs);  // fs/ itself is made on first use
        exists = false;
      } else if (S_ISLNK(st.st_mode)) {
        if (!link_inside(host + "/" + name, fs, &st)) return pl_fail(ERROR_ACCESS_DENIED);
      }
    } else {
      exists = false;
    }
    host += "/" + name;
    out->name = name;
  }
  out->exists = exists;
  if (!exists) st = {};
  out->st = st;
  out->host = host;
  return true;
}

bool pl_map_path(LPCWSTR cePath, std::string* hostPath) {
  PlPath p;
  if (!pl_resolve(cePath, &p)) return false;
  if (hostPath) *hostPath = p.host;
  return true;
}

std::wstring pl_ce_path(const std::string& hostPath) {
  std::string fs = pl_fs_dir();
  if (hostPath == fs) return L"\\";
  if (hostPath.compare(0, fs.size() + 1, fs + "/") != 0) return L"";
  std::wstring rest = pl_from_utf8(hostPath.substr(fs.size()));
  for (auto& c : rest)
    if (c == L'/') c = L'\\';
  return rest;
}

bool pl_wild_match(const std::wstring& pattern, const std::wstring& name) {
  // "*.*" matches every name, with or without a dot.
  if (pattern == L"*.*" || pattern == L"*") return true;
  // Compared a character at a time: finds match every name of a folder.
  const std::wstring &p = pattern, &n = name;
  size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || (p[pi] != L'*' && fold_char(p[pi]) == fold_char(n[ni])))) {
      pi++;
      ni++;
    } else if (pi < p.size() && p[pi] == L'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::wstring::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == L'*') pi++;
  return pi == p.size();
}
