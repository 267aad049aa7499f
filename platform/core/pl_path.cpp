// CE paths to host paths. Every component is matched case-insensitively
// against what exists; a path with or without a leading '\' starts at the
// file-system root; '.' is skipped; '..' and links that lead out of the
// root are refused with ERROR_ACCESS_DENIED.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pl_fs.h"

namespace {

std::wstring fold(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = (wchar_t)towlower((wint_t)c);
  return r;
}

bool is_ascii(const char* s) {
  for (; *s; s++)
    if ((unsigned char)*s >= 0x80) return false;
  return true;
}

// Spellings found by earlier scans: "<dir>/<folded name>" -> entry name.
// Only a hit that lstat confirms is used, so a stale one costs a scan.
std::mutex g_spell_lock;
std::unordered_map<std::string, std::string> g_spellings;
const size_t kSpellingsMax = 512;

// The entry of dir whose name equals name ignoring case ("" when none);
// st gets its lstat.
std::string scan_entry(const std::string& dir, const std::string& name, struct stat* st) {
  std::wstring want = fold(pl_from_utf8(name));
  std::string key = dir + "/" + pl_to_utf8(want);
  std::string known;
  {
    std::lock_guard<std::mutex> g(g_spell_lock);
    auto it = g_spellings.find(key);
    if (it != g_spellings.end()) known = it->second;
  }
  if (!known.empty() && lstat((dir + "/" + known).c_str(), st) == 0) return known;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  bool asciiName = is_ascii(name.c_str());
  while (struct dirent* e = readdir(d)) {
    // Two ASCII names compare byte by byte; others by their folded text.
    bool same = asciiName && is_ascii(e->d_name) ? strcasecmp(e->d_name, name.c_str()) == 0
                                                 : fold(pl_from_utf8(e->d_name)) == want;
    if (same) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (!found.empty() && lstat((dir + "/" + found).c_str(), st) != 0) found.clear();
  if (!found.empty()) {
    std::lock_guard<std::mutex> g(g_spell_lock);
    if (g_spellings.size() >= kSpellingsMax) g_spellings.clear();
    g_spellings[key] = found;
  }
  return found;
}

bool bad_char(wchar_t c, bool allowWild) {
  if (c < 32) return true;
  switch (c) {
    case L'<':
    case L'>':
    case L'"':
    case L'|':
    case L':':
      return true;
    case L'*':
    case L'?':
      return !allowWild;
    default:
      return false;
  }
}

bool fail(DWORD err) {
  SetLastError(err);
  return false;
}

bool has_wild(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

// Splits a CE path into its components, refusing ".." and bad characters.
bool split(LPCWSTR cePath, bool allowWild, std::vector<std::wstring>* parts) {
  if (!cePath) return fail(ERROR_INVALID_PARAMETER);
  std::wstring path = cePath;
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (path.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
  std::wstring cur;
  for (size_t i = 0; i <= path.size(); i++) {
    wchar_t c = i < path.size() ? path[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (cur == L"..") return fail(ERROR_ACCESS_DENIED);
      if (!cur.empty() && cur != L".") parts->push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (size_t i = 0; i < parts->size(); i++)
    for (wchar_t c : (*parts)[i])
      if (bad_char(c, allowWild && i + 1 == parts->size())) return fail(ERROR_INVALID_NAME);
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

}  // namespace

// Walks the components from fs/ down. Each component is looked up by its
// exact spelling first (one lstat); only when that is missing is the folder
// scanned for the same name in another case. Only components that lstat
// reports as links cost a realpath, to check where they lead.
bool pl_resolve(LPCWSTR cePath, PlPath* out, bool allowWild) {
  std::vector<std::wstring> parts;
  if (!split(cePath, allowWild, &parts)) return false;

  std::string fs = pl_fs_dir();
  std::string host = fs;
  bool exists = true;      // every component so far exists
  struct stat st = {};     // of the last existing component (links followed)
  st.st_mode = S_IFDIR;    // fs/ itself, made below when missing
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
  for (size_t i = 0; i < parts.size(); i++) {
    bool last = i + 1 == parts.size();
    std::string name = pl_to_utf8(parts[i]);
    if (last) {
      out->parent = host;
      out->parentExists = exists && S_ISDIR(st.st_mode);
    }
    if (exists && S_ISDIR(st.st_mode) && !(last && allowWild && has_wild(parts[i]))) {
      std::string exact = host + "/" + name;
      int rc = lstat(exact.c_str(), &st);
      if (rc != 0 && errno != ENOTDIR) {
        std::string found = scan_entry(host, name, &st);
        if (!found.empty()) {
          name = found;
          rc = 0;
        }
      }
      if (rc != 0) {
        if (i == 0) pl_make_dirs(fs);  // fs/ itself is made on first use
        exists = false;
      } else if (S_ISLNK(st.st_mode)) {
        if (!link_inside(host + "/" + name, fs, &st)) return fail(ERROR_ACCESS_DENIED);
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
  std::wstring p = fold(pattern), n = fold(name);
  size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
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
