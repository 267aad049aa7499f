#include "file_tree.h"

#include <cwctype>
#include <memory>

#include "safe_copy.h"

BOOL ListFolder(const std::wstring& folder, std::vector<WIN32_FIND_DATA>* entries) {
  entries->clear();
  std::wstring pattern = folder + L"\\*.*";
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    // Nothing found in a folder that is there: an empty folder.
    DWORD err = GetLastError();
    DWORD attrs = GetFileAttributes(folder.c_str());
    return (err == ERROR_NO_MORE_FILES || err == ERROR_FILE_NOT_FOUND) && attrs != INVALID_FILE_ATTRIBUTES &&
           (attrs & FILE_ATTRIBUTE_DIRECTORY);
  }
  // Entries are large: room for a usual folder at once spares the copies of growing.
  entries->reserve(64);
  do {
    entries->push_back(fd);
  } while (FindNextFile(h, &fd));
  DWORD err = GetLastError();
  FindClose(h);
  return err == ERROR_NO_MORE_FILES;  // anything else ended the listing early
}

namespace {

// The listings of the walks on this thread, one per depth, kept for the
// next folders: entries are large, and memory taken afresh and given back
// for every folder costs more than reading the folder.
thread_local std::vector<std::unique_ptr<std::vector<WIN32_FIND_DATA>>> t_listings;
thread_local size_t t_depth = 0;

struct WalkDepth {
  WalkDepth() { t_depth++; }
  ~WalkDepth() { t_depth--; }
};

// The listing kept for the walk's current depth.
std::vector<WIN32_FIND_DATA>& DepthListing() {
  if (t_listings.size() <= t_depth) t_listings.push_back(std::make_unique<std::vector<WIN32_FIND_DATA>>());
  return *t_listings[t_depth];
}

}  // namespace

BOOL WalkTree(const std::wstring& folder, const FileVisitor& onFile, const FolderVisitor& onFolder) {
  std::vector<WIN32_FIND_DATA>& entries = DepthListing();
  WalkDepth depth;
  bool listed = ListFolder(folder, &entries);
  if (onFolder) onFolder(folder, listed);
  if (!listed) return FALSE;
  std::vector<std::wstring> subfolders;
  for (const auto& fd : entries) {
    if (!IsFolder(fd))
      onFile(folder, fd);
    else if (IsWalkedFolder(fd))
      subfolders.push_back(folder + L"\\" + fd.cFileName);
  }
  entries.clear();
  for (const auto& sub : subfolders) WalkTree(sub, onFile, onFolder);
  return TRUE;
}

BOOL CopyTree(const std::wstring& source, const std::wstring& target) {
  CreateDirectory(target.c_str(), nullptr);  // an existing folder is fine
  std::vector<WIN32_FIND_DATA>& entries = DepthListing();
  WalkDepth depth;
  if (!ListFolder(source, &entries)) {
    NKDbgPrintfW(L"\r\nCopyTree: cannot list [%s]. LastErrorCode[%d]", source.c_str(), (int)GetLastError());
    return FALSE;
  }
  BOOL all = TRUE;
  std::wstring from, to;  // kept across the entries: one allocation each
  for (const auto& fd : entries) {
    from.assign(source).append(L"\\").append(fd.cFileName);
    to.assign(target).append(L"\\").append(fd.cFileName);
    if (IsFolder(fd)) {
      if (IsWalkedFolder(fd) && !CopyTree(from, to)) all = FALSE;
    } else if (!CopyFile(from.c_str(), to.c_str(), FALSE)) {
      NKDbgPrintfW(L"\r\nCopyTree: copy [%s] failed. LastErrorCode[%d]", from.c_str(), (int)GetLastError());
      all = FALSE;
    }
  }
  entries.clear();
  return all;
}

BOOL RemoveTree(const std::wstring& folder) {
  std::vector<WIN32_FIND_DATA> entries;
  if (!ListFolder(folder, &entries)) return FALSE;
  for (const auto& fd : entries) {
    std::wstring path = folder + L"\\" + fd.cFileName;
    if (IsFolder(fd)) {
      if (IsWalkedFolder(fd)) RemoveTree(path);
    } else {
      DeleteFile(path.c_str());
    }
  }
  RemoveDirectory(folder.c_str());
  return TRUE;
}

namespace {

// "X<suffix>" at the end of name (any letter case): the length of "X", or 0.
size_t BaseLength(const wchar_t* name, const std::wstring& lowerSuffix) {
  size_t length = wcslen(name);
  if (length <= lowerSuffix.size()) return 0;
  size_t base = length - lowerSuffix.size();
  for (size_t i = 0; i < lowerSuffix.size(); i++)
    if ((wchar_t)towlower(name[base + i]) != lowerSuffix[i]) return 0;
  return base;
}

// Settles the leftovers in dir, one suffix after the other, then in its
// subfolders. One listing of the folder serves each suffix in turn; once a
// suffix's work has moved or deleted a file, the next suffix lists the
// folder again (a restored "x.new.old" is a "x.new" for the next suffix).
// Leftovers pair only with files of their own folder, so settling folder
// by folder ends as settling the whole tree suffix by suffix does.
void SettleLeftovers(const std::wstring& dir, const std::vector<std::wstring>& lowerSuffixes) {
  std::vector<WIN32_FIND_DATA> entries;
  ListFolder(dir, &entries);
  bool changed = false;
  for (const auto& lower : lowerSuffixes) {
    if (changed) ListFolder(dir, &entries);
    changed = false;
    bool isOld = lower == L".old";
    for (const auto& fd : entries) {
      size_t base = BaseLength(fd.cFileName, lower);
      if (IsFolder(fd) || base == 0) continue;
      std::wstring path = dir + L"\\" + fd.cFileName;
      std::wstring original = dir + L"\\" + std::wstring(fd.cFileName, base);
      if (!PathExists(original)) {
        if (isOld) {
          // A safe copy was cut off after the old file stepped aside: it is
          // the good copy and takes its name back.
          BOOL ok = MoveFile(path.c_str(), original.c_str());
          changed = true;
          NKDbgPrintfW(L"\r\nRestore a file [%s] - Result [%s]", original.c_str(), ok ? L"TRUE" : L"FALSE");
        } else {
          // Possibly incomplete, and the only trace of the file: left alone.
          NKDbgPrintfW(L"\r\nKeep a file [%s] - no [%s]", path.c_str(), original.c_str());
        }
        continue;
      }
      BOOL ok = DeleteFile(path.c_str());
      changed = true;
      NKDbgPrintfW(L"\r\nDelete a file [%s] - Result [%s]", path.c_str(), ok ? L"TRUE" : L"FALSE");
    }
  }
  // Moving and deleting files leaves the folders as they were.
  for (const auto& fd : entries)
    if (IsFolder(fd) && IsWalkedFolder(fd)) SettleLeftovers(dir + L"\\" + fd.cFileName, lowerSuffixes);
}

}  // namespace

void DeleteFilesBySuffix(const std::wstring& folder, const std::wstring& suffix) {
  DeleteFilesBySuffixes(folder, {suffix});
}

void DeleteFilesBySuffixes(const std::wstring& folder, const std::vector<std::wstring>& suffixes) {
  std::vector<std::wstring> lower = suffixes;
  for (auto& s : lower)
    for (auto& c : s) c = (wchar_t)towlower(c);
  SettleLeftovers(folder, lower);
}
