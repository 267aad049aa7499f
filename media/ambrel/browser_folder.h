// The browser's folder model: which items a media type lists, the entries of
// one folder (subfolders first, then files, each in path order) and the
// sorted file lists handed to the players.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/tlist.h"

// One listed folder or file.
enum { ENTRY_FOLDER = 0, ENTRY_FILE = 2 };
struct TBrowserEntry {
  int nKind;         // ENTRY_FOLDER or ENTRY_FILE
  wchar_t* pszPath;  // full path, heap copy owned by the entry
};
typedef TList<TBrowserEntry*> TEntryList;

// The '|'-separated extension set of a type (0 to 3), or null for others.
const wchar_t* BrowserExtensionSet(int type);

// Which files a set lists: the extensions of its tokens (a token that begins
// with "!" is skipped), compared without regard to case; the set "*" lists
// every file. Folders are always listed.
class TBrowserFilter {
 public:
  explicit TBrowserFilter(const wchar_t* extensionSet);
  bool ListsFile(const wchar_t* name) const;

 private:
  bool m_bAllFiles;
  std::vector<std::wstring> m_Extensions;  // lower case, without the dot
};

// Calls visit(fullPath, isFolder) for each item of folder that is not hidden,
// in the file system's order, from one pass over the folder. Items whose
// full path would not fit the platform's path limit are skipped with a log
// line. False when the folder cannot be searched.
bool ForEachFolderItem(const std::wstring& folder, const std::function<void(const std::wstring&, bool)>& visit);

// Appends an entry per subfolder of folder and per file the filter lists,
// then sorts the list with CompareEntries.
void ScanFolder(const std::wstring& folder, const TBrowserFilter& filter, TEntryList* entries);
// Appends one folder entry per root that exists, sorted.
void ScanRoots(const std::vector<std::wstring>& roots, TEntryList* entries);
// Deletes every entry and empties the list.
void FreeEntries(TEntryList* entries);
// Deletes every string and empties the list.
void ClearPathList(TList<wchar_t*>* list);
// Index of the first item whose path equals path without regard to case, or -1.
int FindEntry(const TEntryList& entries, const wchar_t* path);
int FindPath(const TList<wchar_t*>& list, const wchar_t* path);
// The entry at index, or null.
TBrowserEntry* EntryAt(const TEntryList& entries, int index);

// qsort comparators over TBrowserEntry* (folders first, then by full path)
// and over wchar_t* (by file-name part), without regard to case.
int CompareEntries(const void* a, const void* b);
int CompareFileNames(const void* a, const void* b);

// A heap copy of text in a buffer of at least minChars characters.
wchar_t* HeapCopy(const wchar_t* text, size_t minChars = 0);

// The players' listing: see GetFileList in ambrel.h.
int CollectFileList(int type, const wchar_t* currentFile, TList<wchar_t*>* outList);
