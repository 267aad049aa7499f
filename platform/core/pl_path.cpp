// CE paths to host paths. Every component is matched case-insensitively
// against what exists; a path with or without a leading '\' starts at the
// file-system root; '.' is skipped; '..' and links that lead out of the
// root are refused with ERROR_ACCESS_DENIED.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cwctype>
#include <vector>

#include "pl_fs.h"

namespace {

std::wstring fold(const std::wstring& s) {
  std::wstring r = s;
  for (auto& c : r) c = (wchar_t)towlower((wint_t)c);
  return r;
}

// The entry of dir whose name equals name ignoring case ("" when none).
std::string find_entry(const std::string& dir, const std::string& name) {
  struct stat st;
  std::string exact = dir + "/" + name;
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::wstring want = fold(pl_from_utf8(name));
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (fold(pl_from_utf8(e->d_name)) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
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

// True when host path p (existing or not) stays inside root after links.
bool inside_root(const std::string& p, const std::string& rootReal) {
  // Walk up to the longest existing prefix and resolve it.
  std::string probe = p;
  for (;;) {
    char buf[PATH_MAX];
    if (realpath(probe.c_str(), buf)) {
      std::string r = buf;
      return r == rootReal || r.compare(0, rootReal.size() + 1, rootReal + "/") == 0;
    }
    struct stat st;
    if (lstat(probe.c_str(), &st) == 0) return false;  // a dangling link: where it leads is unknown
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    probe.resize(slash);
  }
}

}  // namespace

bool pl_resolve(LPCWSTR cePath, PlPath* out, bool allowWild) {
  if (!cePath) return fail(ERROR_INVALID_PARAMETER);
  std::wstring path = cePath;
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (path.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
  std::vector<std::wstring> parts;
  std::wstring cur;
  for (size_t i = 0; i <= path.size(); i++) {
    wchar_t c = i < path.size() ? path[i] : L'\\';
    if (c == L'\\' || c == L'/') {
      if (cur == L"..") return fail(ERROR_ACCESS_DENIED);
      if (!cur.empty() && cur != L".") parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (size_t i = 0; i < parts.size(); i++)
    for (wchar_t c : parts[i])
      if (bad_char(c, allowWild && i + 1 == parts.size())) return fail(ERROR_INVALID_NAME);

  std::string fs = pl_fs_dir();
  pl_make_dirs(fs);
  char rootBuf[PATH_MAX];
  std::string rootReal = realpath(fs.c_str(), rootBuf) ? rootBuf : fs;

  std::string host = fs;
  bool exists = true;
  out->parent = fs;
  out->parentExists = true;
  out->name.clear();
  for (size_t i = 0; i < parts.size(); i++) {
    std::string given = pl_to_utf8(parts[i]);
    std::string name = given;
    if (exists) {
      std::string found = find_entry(host, given);
      if (found.empty())
        exists = false;
      else
        name = found;
    }
    if (i + 1 == parts.size()) out->parent = host;
    host += "/" + name;
    out->name = name;
  }
  if (!inside_root(host, rootReal)) return fail(ERROR_ACCESS_DENIED);
  struct stat st;
  out->parentExists = stat(out->parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  out->exists = stat(host.c_str(), &st) == 0;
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
