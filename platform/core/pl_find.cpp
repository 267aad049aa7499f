// FindFirstFile / FindNextFile: "*" and "?" in the last component, matched
// without regard to case; no "." or ".." entries; entries in name order.
// Each entry is read relative to the open folder, not by its full path.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "pl_fs.h"

namespace {

struct PlFind : PlObject {
  PlObjType type() const override { return PlObjType::Find; }
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
  std::wstring pattern;  // as given, for fault rules
};

bool fill(const PlAt& at, const std::wstring& name, WIN32_FIND_DATA* d) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (name.size() >= MAX_PATH || !pl_file_info_at(at, &info)) return false;
  *d = WIN32_FIND_DATA{};
  d->dwFileAttributes = info.dwFileAttributes;
  d->ftCreationTime = info.ftCreationTime;
  d->ftLastAccessTime = info.ftLastAccessTime;
  d->ftLastWriteTime = info.ftLastWriteTime;
  d->nFileSizeHigh = info.nFileSizeHigh;
  d->nFileSizeLow = info.nFileSizeLow;
  wcsncpy(d->cFileName, name.c_str(), MAX_PATH - 1);
  return true;
}

// Opens the folder a pattern lists (cut: where its last component
// starts, or npos); *folder gets its host path. Null with the error set.
DIR* open_folder(const std::wstring& pat, size_t cut, const std::wstring& last, std::string* folder) {
  if (cut != std::wstring::npos && cut > 0 && pl_valid_name(last, true)) {
    // A folder spelled as it exists: opened in one walk.
    int fd = pl_open_exact(pat.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder);
    if (fd >= 0) {
      if (DIR* d = fdopendir(fd)) return d;
      close(fd);
    }
  }
  PlPath p;  // its parent is the folder to list
  if (!pl_resolve(pat.c_str(), &p, true)) return nullptr;
  DIR* d = p.parentExists ? opendir(p.parent.c_str()) : nullptr;
  if (!d) return pl_fail(ERROR_PATH_NOT_FOUND, nullptr);
  *folder = p.parent;
  return d;
}

}  // namespace

HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data) {
  return FindFirstFileEx(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

// Folders only: entries the listing already shows as something else are
// skipped without reading their attributes.
HANDLE FindFirstFileEx(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID out, FINDEX_SEARCH_OPS search,
                       LPVOID filter, DWORD flags) {
  auto* data = static_cast<LPWIN32_FIND_DATA>(out);
  bool dirsOnly = search == FindExSearchLimitToDirectories;
  if (!pattern || !data || level != FindExInfoStandard || filter || flags ||
      (search != FindExSearchNameMatch && !dirsOnly)) {
    return pl_fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  if (pl_fault_hit("FindFirstFile", pattern)) return INVALID_HANDLE_VALUE;
  std::wstring pat = pattern;
  if (pat.empty() || pat.back() == L'\\' || pat.back() == L'/') {
    return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  size_t cut = pat.find_last_of(L"\\/");
  std::wstring last = cut == std::wstring::npos ? pat : pat.substr(cut + 1);
  std::string folder;
  DIR* d = open_folder(pat, cut, last, &folder);
  if (!d) return INVALID_HANDLE_VALUE;
  auto f = std::make_shared<PlFind>();
  f->pattern = pat;
  // Names first, sorted, then each entry read in that order: the entries
  // themselves are large to move about.
  std::vector<std::pair<std::wstring, std::string>> names;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::wstring wn = pl_from_utf8(n);
    if (!pl_wild_match(last, wn)) continue;
    if (dirsOnly && e->d_type != DT_DIR && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    names.emplace_back(std::move(wn), std::move(n));
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    int c = _wcsicmp(a.first.c_str(), b.first.c_str());
    return c != 0 ? c < 0 : a.first < b.first;
  });
  f->entries.reserve(names.size());
  for (const auto& [wn, n] : names) {
    std::string host = folder + "/" + n;
    f->entries.emplace_back();
    if (!fill(PlAt{dirfd(d), n.c_str(), host}, wn, &f->entries.back()) ||
        (dirsOnly && !(f->entries.back().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
      f->entries.pop_back();
  }
  closedir(d);
  if (f->entries.empty()) return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  *data = f->entries[0];
  f->next = 1;
  return pl_handle_alloc(f);
}

BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data) {
  auto f = pl_handle_get_as<PlFind>(h, PlObjType::Find);
  if (!f) return FALSE;
  if (!data) return pl_fail(ERROR_INVALID_PARAMETER);
  if (pl_fault_hit("FindNextFile", f->pattern.c_str())) return FALSE;
  if (f->next >= f->entries.size()) return pl_fail(ERROR_NO_MORE_FILES);
  *data = f->entries[f->next++];
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  if (!pl_handle_get_as<PlFind>(h, PlObjType::Find)) return FALSE;
  return pl_handle_close(h);
}
