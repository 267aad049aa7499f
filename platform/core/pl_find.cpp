// FindFirstFile / FindNextFile: "*" and "?" in the last component, matched
// without regard to case; no "." or ".." entries; entries in name order.
// Each entry is read relative to the open folder, not by its full path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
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

// type is the folder entry's own type (DT_*); DT_UNKNOWN asks the file.
bool fill(const PlAt& at, const std::wstring& name, unsigned char type, WIN32_FIND_DATA* d) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (name.size() >= MAX_PATH || !pl_file_info_at(at, &info)) return false;
  *d = WIN32_FIND_DATA{};
  d->dwFileAttributes = info.dwFileAttributes;
  // A link is marked, so that a walk through a tree can leave it alone.
  bool link = type == DT_LNK;
  if (type == DT_UNKNOWN) {
    struct stat lst;
    link = fstatat(at.dirfd, at.name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
  }
  if (link) d->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  d->ftCreationTime = info.ftCreationTime;
  d->ftLastAccessTime = info.ftLastAccessTime;
  d->ftLastWriteTime = info.ftLastWriteTime;
  d->nFileSizeHigh = info.nFileSizeHigh;
  d->nFileSizeLow = info.nFileSizeLow;
  wcsncpy(d->cFileName, name.c_str(), MAX_PATH - 1);
  return true;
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

// Calls each(name, type) for every entry of the open folder fd but "."
// and "..", reading the folder straight (a DIR stream would first ask the
// descriptor about itself three times).
template <typename Each>
void each_entry(int fd, Each each) {
  struct Entry {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (long off = 0; off < n;) {
      const auto* e = reinterpret_cast<const Entry*>(buf + off);
      off += e->reclen;
      if (strcmp(e->name, ".") != 0 && strcmp(e->name, "..") != 0) each(e->name, e->type);
    }
  }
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
  int dfd = open_folder(pat, cut, last, &folder);
  if (dfd < 0) return INVALID_HANDLE_VALUE;
  auto f = std::make_shared<PlFind>();
  f->pattern = pat;
  // Names first, sorted, then each entry read in that order: the entries
  // themselves are large to move about.
  struct Name {
    std::wstring wide;
    std::string host;
    unsigned char type;
  };
  std::vector<Name> names;
  each_entry(dfd, [&](const char* name, unsigned char type) {
    std::wstring wn = pl_from_utf8(name);
    if (!pl_wild_match(last, wn)) return;
    if (dirsOnly && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
    names.push_back(Name{std::move(wn), name, type});
  });
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    int c = _wcsicmp(a.wide.c_str(), b.wide.c_str());
    return c != 0 ? c < 0 : a.wide < b.wide;
  });
  f->entries.reserve(names.size());
  for (const Name& n : names) {
    std::string host = folder + "/" + n.host;
    f->entries.emplace_back();
    if (!fill(PlAt{dfd, n.host.c_str(), host}, n.wide, n.type, &f->entries.back()) ||
        (dirsOnly && !(f->entries.back().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
      f->entries.pop_back();
  }
  close(dfd);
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
