/*
 * Walks folders with the Win32 find functions and turns what it meets into entries for the list on
 * screen or into plain path strings for a player. A type number picks an extension set,
 * TBrowserFilter parses it, and ForEachFolderItem hands each usable item to a callback that
 * applies the filter. ScanFolder keeps subfolders and sorts them ahead of the files by full path,
 * while CollectFileList drops them and sorts by file name alone. Both kinds of list own heap
 * copies made by HeapCopy, so they have to be emptied through FreeEntries or ClearPathList.
 */
#include "browser_folder.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "common.h"

namespace {

// The type number is the index into this table, so the order of the sets is fixed: type 1 gives
// the wmv set and type 3 the "*".
const wchar_t* const kExtensionSets[] = {
    L"mp3|ogg|wav|wma",
    L"wmv|avi|asf|mpg|mpeg",
    L"bmp|jpg|jpeg|gif|PNG",
    L"*",
};

std::wstring Lower(const wchar_t* s, size_t n) {
  std::wstring out(s, n);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// folder + "\" (only when missing) + name.
std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  std::wstring path = folder;
  AddBackSlash(&path);
  return path + name;
}

}  // namespace

const wchar_t* BrowserExtensionSet(int type) {
  return type >= 0 && type < static_cast<int>(sizeof kExtensionSets / sizeof kExtensionSets[0]) ? kExtensionSets[type]
                                                                                                : nullptr;
}

// A null set acts as an empty one and lists no files. For "mp3|ogg" the first pass stores three
// characters and steps past the bar; the second finds no bar, stores the rest and leaves. Empty
// tokens are dropped, since a stored one would match any name that ends in a dot.
TBrowserFilter::TBrowserFilter(const wchar_t* extensionSet) : m_bAllFiles(false) {
  const wchar_t* p = extensionSet ? extensionSet : L"";
  while (true) {
    const wchar_t* bar = std::wcschr(p, L'|');
    size_t n = bar ? static_cast<size_t>(bar - p) : std::wcslen(p);
    if (n == 1 && p[0] == L'*')
      m_bAllFiles = true;
    else if (n > 0 && p[0] != L'!')
      m_Extensions.push_back(Lower(p, n));
    if (!bar) break;
    p = bar + 1;
  }
}

bool TBrowserFilter::ListsFile(const wchar_t* name) const {
  if (m_bAllFiles) return true;
  // The last dot decides, so "x.mp3.txt" counts as txt, and a name without a dot is listed only by
  // "*".
  const wchar_t* dot = std::wcsrchr(name, L'.');
  if (!dot) return false;
  for (const std::wstring& e : m_Extensions)
    if (_wcsicmp(dot + 1, e.c_str()) == 0) return true;
  return false;
}

bool ForEachFolderItem(const std::wstring& folder, const std::function<void(const std::wstring&, bool)>& visit) {
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(JoinPath(folder, L"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNextFile still moves on to the
    // next item.
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
    if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
    std::wstring path = JoinPath(folder, fd.cFileName);
    // size() leaves out the terminating null, so 259 characters is the longest path that still
    // fits a MAX_PATH buffer.
    if (path.size() >= MAX_PATH) {
      NKDbgPrintfW(L"Ambrel: path too long, skipped: %s\r\n", path.c_str());
      continue;
    }
    visit(path, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (FindNextFile(h, &fd));
  FindClose(h);
  return true;
}

// The count includes the terminator and the whole buffer starts zeroed: a 5-character text with
// minChars 260 gets 260 characters, the last 254 of them zero padding. Release the copy with
// delete[].
wchar_t* HeapCopy(const wchar_t* text, size_t minChars) {
  size_t n = std::wcslen(text) + 1;
  wchar_t* copy = new wchar_t[n > minChars ? n : minChars]();
  std::wmemcpy(copy, text, n);
  return copy;
}

// Entries already in the list stay and are sorted in with the new ones, so call FreeEntries first
// when changing folders. A folder that cannot be searched adds nothing.
void ScanFolder(const std::wstring& folder, const TBrowserFilter& filter, TEntryList* entries) {
  // One pass: a folder is listed once, as a folder, whatever its name ends in.
  ForEachFolderItem(folder, [&](const std::wstring& path, bool isFolder) {
    if (isFolder || filter.ListsFile(GetFileNameOnly(path.c_str())))
      entries->AddTail(new TBrowserEntry{isFolder ? ENTRY_FOLDER : ENTRY_FILE, HeapCopy(path.c_str())});
  });
  entries->Sort(CompareEntries);
}

void ScanRoots(const std::vector<std::wstring>& roots, TEntryList* entries) {
  for (const std::wstring& root : roots)
    if (IsExistDir(root.c_str())) entries->AddTail(new TBrowserEntry{ENTRY_FOLDER, HeapCopy(root.c_str())});
  entries->Sort(CompareEntries);
}

void FreeEntries(TEntryList* entries) {
  for (void* pos = entries->GetHeadPosition(); pos;) {
    // GetNext moves pos on before the entry is deleted, and the path goes first because its
    // pointer is read from the entry.
    TBrowserEntry* e = entries->GetNext(pos);
    delete[] e->pszPath;
    delete e;
  }
  entries->RemoveAll();
}

void ClearPathList(TList<wchar_t*>* list) {
  for (void* pos = list->GetHeadPosition(); pos;) delete[] list->GetNext(pos);
  list->RemoveAll();
}

int FindEntry(const TEntryList& entries, const wchar_t* path) {
  int i = 0;
  for (void* pos = entries.GetHeadPosition(); pos; ++i)
    if (_wcsicmp(entries.GetNext(pos)->pszPath, path) == 0) return i;
  return -1;
}

int FindPath(const TList<wchar_t*>& list, const wchar_t* path) {
  int i = 0;
  for (void* pos = list.GetHeadPosition(); pos; ++i)
    if (_wcsicmp(list.GetNext(pos), path) == 0) return i;
  return -1;
}

TBrowserEntry* EntryAt(const TEntryList& entries, int index) {
  // The bounds are checked before the walk, so an index of -1 for no selection simply gives null.
  if (index < 0 || index >= entries.GetCount()) return nullptr;
  void* pos = entries.GetHeadPosition();
  for (int i = 0; i < index; ++i) entries.GetNext(pos);
  return entries.GetAt(pos);
}

int CompareEntries(const void* a, const void* b) {
  // The sort passes the address of each list item, and the item is itself a pointer, hence the
  // double indirection.
  const TBrowserEntry* x = *static_cast<TBrowserEntry* const*>(a);
  const TBrowserEntry* y = *static_cast<TBrowserEntry* const*>(b);
  if (x->nKind != y->nKind) return x->nKind < y->nKind ? -1 : 1;
  return _wcsicmp(x->pszPath, y->pszPath);
}

int CompareFileNames(const void* a, const void* b) {
  return _wcsicmp(GetFileNameOnly(*static_cast<wchar_t* const*>(a)), GetFileNameOnly(*static_cast<wchar_t* const*>(b)));
}

// The list is replaced even when the folder cannot be searched, and then ends up empty.
// currentFile must not be a string held by outList, because those are freed before it is looked
// up.
int CollectFileList(int type, const wchar_t* currentFile, TList<wchar_t*>* outList) {
  if (!outList) return -1;
  std::wstring folder = currentFile ? GetPathDirOnly(currentFile) : std::wstring(L"\\");
  const wchar_t* set = BrowserExtensionSet(type);
  TBrowserFilter filter(set ? set : L"*");
  // The new strings are made before the caller's old ones are freed: freed
  // first, their memory would go back to the system and be faulted in
  // again for the new ones.
  std::vector<wchar_t*> paths;
  paths.reserve(static_cast<size_t>(outList->GetCount()));
  bool inOrder = true;  // the platform lists a folder in name order already
  ForEachFolderItem(folder, [&](const std::wstring& path, bool isFolder) {
    if (isFolder || !filter.ListsFile(GetFileNameOnly(path.c_str()))) return;
    // Strings of at least 260 characters, as the players expect of this list.
    wchar_t* copy = HeapCopy(path.c_str(), MAX_PATH);
    // Each name is compared with the one before it, and a single step back, such as a, c, b, makes
    // the flag false for good and brings on the sort below.
    inOrder = inOrder && (paths.empty() || CompareFileNames(&paths.back(), &copy) <= 0);
    paths.push_back(copy);
  });
  ClearPathList(outList);
  for (wchar_t* p : paths) outList->AddTail(p);
  if (!inOrder) outList->Sort(CompareFileNames);
  // The lookup comes after the sort, so the index fits the order the caller receives.
  return currentFile ? FindPath(*outList, currentFile) : -1;
}
