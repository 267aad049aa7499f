// Whole-folder operations of the navigation-data cache. Subfolders whose
// name begins with "." are left alone.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Lists folder\*.* (files and folders). TRUE only when the listing was
// complete: an empty folder lists fine, a missing or unreadable one does not.
BOOL ListFolder(const std::wstring& folder, std::vector<WIN32_FIND_DATA>* entries);
inline bool IsFolder(const WIN32_FIND_DATA& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
inline bool IsWalkedFolder(const WIN32_FIND_DATA& fd) { return IsFolder(fd) && fd.cFileName[0] != L'.'; }

// Walks folder and its subfolders: onFolder(path, listed) for each folder
// tried (listed: the listing was complete), then onFile(folder, entry) for
// each of its files, then its subfolders. FALSE when folder itself cannot be
// listed.
typedef std::function<void(const std::wstring& folder, const WIN32_FIND_DATA& file)> FileVisitor;
typedef std::function<void(const std::wstring& folder, bool listed)> FolderVisitor;
BOOL WalkTree(const std::wstring& folder, const FileVisitor& onFile, const FolderVisitor& onFolder = nullptr);

// Copies source\* into target (created when missing), recursively. FALSE when
// the source cannot be listed or any file or folder failed to copy.
BOOL CopyTree(const std::wstring& source, const std::wstring& target);
// Deletes folder with everything in it. FALSE when it cannot be listed.
BOOL RemoveTree(const std::wstring& folder);
// Settles the leftovers of interrupted safe copies under folder: "X.old" is
// put back as "X" when "X" is missing and deleted otherwise; "X.new" is
// deleted when "X" exists. The suffix must end the name.
void DeleteFilesBySuffix(const std::wstring& folder, const std::wstring& suffix);
// DeleteFilesBySuffix for each suffix in turn, in one walk of the tree.
void DeleteFilesBySuffixes(const std::wstring& folder, const std::vector<std::wstring>& suffixes);
