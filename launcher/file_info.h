// The records of the navigation-data cache: one FileInfo per file of the
// memory disk, kept in a list with an index by relative path.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One recorded file of the memory disk.
struct FileInfo {
  int32_t found;      // met on the memory disk by the current backup run
  std::wstring path;  // from the folder "Zorkel" down: the record's key (exact, case-sensitive)
  DWORD size;         // low 32 bits
  SYSTEMTIME creation;
  SYSTEMTIME lastWrite;
};

// Records in the order they were added, with an index by path, and the
// counters of the last backup run.
class CFileInfoList {
 public:
  CFileInfoList() = default;
  ~CFileInfoList() { Free(); }
  CFileInfoList(const CFileInfoList&) = delete;
  CFileInfoList& operator=(const CFileInfoList&) = delete;

  // Appends info; a path already in the list keeps its first record for Find.
  FileInfo* Add(std::unique_ptr<FileInfo> info);
  // The first record with exactly this path, or null.
  FileInfo* Find(const std::wstring& path) const;
  void Free();
  size_t GetCount() const { return m_items.size(); }
  const std::vector<std::unique_ptr<FileInfo>>& Items() const { return m_items; }

  int m_nFailCount = 0;   // failed copies
  int m_nNewCount = 0;    // new files copied
  int m_nSuccCount = 0;   // successful copies
  int m_nCheckCount = 0;  // files met on the memory disk and found in the list

 private:
  std::vector<std::unique_ptr<FileInfo>> m_items;
  // Keys view the records' own paths (a record's path never changes).
  std::unordered_map<std::wstring_view, FileInfo*> m_index;
};

// Records every file under root (recursively). FALSE when root cannot be listed.
BOOL GatherFileInfo(CFileInfoList& list, const std::wstring& root);

// Appends a record {found 0, ...} to list, with a debug line of it.
FileInfo* AddFileInfo(CFileInfoList& list, const std::wstring& path, DWORD size, const SYSTEMTIME& creation,
                      const SYSTEMTIME& lastWrite);
// The record of path with its found flag set, or null.
FileInfo* FindFileInfo(CFileInfoList& list, const std::wstring& path);
// Every record's found flag to 0.
void ClearFoundMarks(CFileInfoList& list);
// Deletes every record; the list is empty afterwards.
void FreeFileInfos(CFileInfoList& list);
// TRUE when size or either time differs from the record. The record is not
// changed here: it takes the new values (UpdateFileInfo) only once the file
// is safely on flash, so a failed copy is tried again by the next run.
BOOL CompareFileInfo(const FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite);
// The record takes the file's new size and times (debug line " <<- Updated").
void UpdateFileInfo(FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite);

// The path from the first "Zorkel" of folder down to name, or "" when the
// folder path holds no "Zorkel".
std::wstring MakeRelativePath(const std::wstring& folder, const wchar_t* name);
// Files the backup never copies back: the full SDI map, "RcvOpi.dat", "pos.dat".
bool IsFilteredFile(const std::wstring& path);
