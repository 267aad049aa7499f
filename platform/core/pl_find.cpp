// FindFirstFile / FindNextFile: "*" and "?" in the last component, matched
// without regard to case; no "." or ".." entries; entries in name order.
// Each entry is read relative to the open folder, not by its full path, and
// kept with the folder's listing (pl_dircache_entries) for the next find.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "pl_dirents.h"
#include "pl_fs.h"

namespace {

struct PlFind : PlObject {
  PlObjType type() const override { return PlObjType::Find; }
  std::shared_ptr<const std::vector<PlEntryRef>> entries;  // the folder's, shared with its kept listing
  std::vector<uint32_t> found;                             // indexes of those found, in order
  size_t next = 0;
  std::wstring pattern;  // as given, for fault rules
};

void put(const PlEntryInfo& e, WIN32_FIND_DATA* d) {
  d->dwFileAttributes = e.info.dwFileAttributes;
  d->ftCreationTime = e.info.ftCreationTime;
  d->ftLastAccessTime = e.info.ftLastAccessTime;
  d->ftLastWriteTime = e.info.ftLastWriteTime;
  d->nFileSizeHigh = e.info.nFileSizeHigh;
  d->nFileSizeLow = e.info.nFileSizeLow;
  d->dwOID = 0;
  wmemcpy(d->cFileName, e.name.c_str(), e.name.size() + 1);  // names are shorter than MAX_PATH
}

// Opens the folder a pattern lists (cut: where its last component
// starts, or npos); *folder gets its host path. -1 with the error set.
int open_folder(const std::wstring& pat, size_t cut, const std::wstring& last, std::string* folder) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (cut != std::wstring::npos && cut > 0 && pl_valid_name(last, true)) {
    // A folder spelled as it exists: opened in one walk.
    int fd = pl_open_exact(pat.substr(0, cut).c_str(), flags, folder);
    if (fd >= 0) return fd;
  }
  PlPath p;  // its parent is the folder to list
  if (!pl_resolve(pat.c_str(), &p, true)) return -1;
  int fd = p.parentExists ? open(p.parent.c_str(), flags) : -1;
  if (fd < 0) return pl_fail(ERROR_PATH_NOT_FOUND, -1);
  *folder = p.parent;
  return fd;
}

// The entries of the open folder fd (host path folder) that match last,
// read now, sorted; with dirsOnly, entries the listing already shows as
// something else than a folder are left unread.
std::shared_ptr<const std::vector<PlEntryRef>> read_folder(int fd, const std::string& folder, const std::wstring& last,
                                                           bool dirsOnly) {
  // Names first, sorted, then each entry read in that order.
  std::vector<std::pair<std::wstring, std::string>> names;  // wide, host
  each_entry(fd, [&](const char* name, unsigned char type) {
    std::wstring wn = pl_from_utf8(name);
    if (!pl_wild_match(last, wn)) return;
    if (dirsOnly && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
    names.emplace_back(std::move(wn), name);
  });
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return pl_name_before(a.first, b.first); });
  auto all = std::make_shared<std::vector<PlEntryRef>>();
  all->reserve(names.size());
  for (const auto& n : names) {
    auto e = std::make_shared<PlEntryInfo>();
    if (pl_entry_info_at(PlAt{fd, n.second.c_str(), folder, true}, n.first, e.get())) all->push_back(std::move(e));
  }
  return all;
}

}  // namespace

HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data) {
  return FindFirstFileEx(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

// Folders only: entries the listing already shows as something else are
// skipped without reading their attributes.
HANDLE FindFirstFileEx(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID out, FINDEX_SEARCH_OPS search, LPVOID filter,
                       DWORD flags) {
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
  int dfd = open_folder(pat, cut, last, &folder);
  if (dfd < 0) return INVALID_HANDLE_VALUE;
  auto f = std::make_shared<PlFind>();
  f->pattern = pat;
  // A listing by wildcards is served from, and kept in, the folder's kept
  // listing; a single name is read alone.
  struct stat dirSt;
  if (last.find_first_of(L"*?") != std::wstring::npos && fstat(dfd, &dirSt) == 0)
    f->entries = pl_dircache_entries(folder, dfd, dirSt, dirsOnly);
  if (!f->entries) f->entries = read_folder(dfd, folder, last, dirsOnly);
  const auto& all = *f->entries;
  for (size_t i = 0; i < all.size(); i++)
    if ((!dirsOnly || (all[i]->info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) && pl_wild_match(last, all[i]->name))
      f->found.push_back((uint32_t)i);
  close(dfd);
  if (f->found.empty()) return pl_fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  put(*all[f->found[0]], data);
  f->next = 1;
  return pl_handle_alloc(f);
}

BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATA data) {
  auto f = pl_handle_get_as<PlFind>(h, PlObjType::Find);
  if (!f) return FALSE;
  if (!data) return pl_fail(ERROR_INVALID_PARAMETER);
  if (pl_fault_hit("FindNextFile", f->pattern.c_str())) return FALSE;
  if (f->next >= f->found.size()) return pl_fail(ERROR_NO_MORE_FILES);
  put(*(*f->entries)[f->found[f->next++]], data);
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  if (!pl_handle_get_as<PlFind>(h, PlObjType::Find)) return FALSE;
  return pl_handle_close(h);
}
