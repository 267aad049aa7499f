#include "navi_cache.h"

#include <cwctype>

#include "file_tree.h"
#include "navi_debug.h"
#include "safe_copy.h"

using namespace std::string_view_literals;  // debug pieces: lengths known when compiled

namespace {

CFileInfoList g_naviFileList;

const wchar_t* const kMapUpdateFiles[] = {L"SdiFull.dat", L"TSdiPart.dat", L"TSdiPartIdx.dat"};
const wchar_t* const kMapUpdateFolder = L"Zorkel\\Map\\SDI";
const wchar_t* const kLockFile = L"Zorkel\\User\\IsLock.tmp";
const wchar_t* const kFlashFolders[] = {L"",           L"\\Config", L"\\Img",  L"\\Map",
                                        L"\\Map\\SDI", L"\\Route",  L"\\User", L"\\User\\Capture"};

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = (wchar_t)towlower(c);
  return s;
}

bool IsMapUpdateFile(const std::wstring& rel) {
  for (const wchar_t* name : kMapUpdateFiles)
    if (rel == std::wstring(kMapUpdateFolder) + L"\\" + name) return true;
  return false;
}

// What one backup run saw of the memory disk: for every folder it tried to
// list, whether the listing was complete (keys lower-cased: the file system
// ignores case).
struct BackupWalk {
  std::wstring memRoot;
  std::wstring flashRoot;
  std::unordered_map<std::wstring, bool> listed;
};

void CopyChangedFile(CFileInfoList& list, const BackupWalk& walk, const std::wstring& folder,
                     const WIN32_FIND_DATA& fd) {
  std::wstring rel = MakeRelativePath(folder, fd.cFileName);
  // rel is the folder from its first "Zorkel" on and the name: the file is
  // <memory disk>\<rel> exactly when that "Zorkel" comes right below the
  // memory disk (the walk's folders start with its root as given).
  const std::wstring& mem = walk.memRoot;
  size_t before = folder.size() + 1 + wcslen(fd.cFileName) - rel.size();  // what precedes rel in the file's path
  if (rel.empty() || before != mem.size() + 1 || folder.compare(0, mem.size(), mem) != 0 ||
      folder[mem.size()] != L'\\') {
    // Only the tree "Zorkel" right under the memory disk has a place on flash.
    NaviDebug(L"\r\nCopyChangedFiles: skip [%s\\%s], not in the data tree", folder.c_str(), fd.cFileName);
    return;
  }
  if (IsFilteredFile(rel)) return;
  SYSTEMTIME c, w;
  FileTimeToSystemTime(&fd.ftCreationTime, &c);
  FileTimeToSystemTime(&fd.ftLastWriteTime, &w);
  FileInfo* rec = FindFileInfo(list, rel);
  if (rec) {
    list.m_nCheckCount++;
    if (!CompareFileInfo(rec, fd.nFileSizeLow, c, w)) {
      NaviDebugParts({L"\r\n["sv, rel, L"] unchanged - skip"sv});
      return;
    }
  }
  NaviDebugBatch::Flush();  // the copy writes lines of its own
  std::wstring source = mem + L"\\" + rel;
  std::wstring target = walk.flashRoot + L"\\" + rel;
  if (!SafeCopyFile(source, target)) {
    list.m_nFailCount++;
    return;
  }
  list.m_nSuccCount++;
  if (rec)
    UpdateFileInfo(rec, fd.nFileSizeLow, c, w);
  else
    list.m_nNewCount++;
}

// Copies back, over the whole memory disk, each file that is new or changed
// since its record; notes which folders were listed completely.
void CopyChangedFiles(CFileInfoList& list, BackupWalk& walk) {
  NaviDebugBatch batch;
  WalkTree(
      walk.memRoot,
      [&](const std::wstring& folder, const WIN32_FIND_DATA& fd) { CopyChangedFile(list, walk, folder, fd); },
      [&](const std::wstring& folder, bool listed) {
        NaviDebugBatch::Flush();
        walk.listed[Lower(folder)] = listed;
        if (!listed)
          NaviDebug(L"\r\nCopyChangedFiles: cannot list [%s]. LastErrorCode[%d]", folder.c_str(), (int)GetLastError());
      });
}

// A recorded file counts as vanished only when the run listed the folder
// it was in (or the nearest folder above that is still there) completely
// and the file is really not there. A folder that could not be listed
// says nothing about its files.
bool HasVanished(const BackupWalk& walk, const std::wstring& path) {
  std::wstring folder = path;
  for (;;) {
    size_t slash = folder.rfind(L'\\');
    if (slash == std::wstring::npos || slash < walk.memRoot.size()) return false;
    folder.resize(slash);
    auto it = walk.listed.find(Lower(folder));
    if (it != walk.listed.end()) {
      if (!it->second) return false;
      break;
    }
  }
  if (GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

void DeleteDisappearedFiles(CFileInfoList& list, const BackupWalk& walk) {
  for (const auto& rec : list.Items()) {
    if (rec->found || IsFilteredFile(rec->path) || IsMapUpdateFile(rec->path)) continue;
    std::wstring memPath = walk.memRoot + L"\\" + rec->path;
    if (!HasVanished(walk, memPath)) {
      NKDbgPrintfW(L"\r\nNot seen, kept [%s]", rec->path.c_str());
      continue;
    }
    NKDbgPrintfW(L"\r\nDisappeared file [%s]", rec->path.c_str());
    SafeDeleteFile(memPath);
    SafeDeleteFile(walk.flashRoot + L"\\" + rec->path);
  }
}

void DebugListing() {
  CFileInfoList local;
  GatherFileInfo(local, MemoryDisk);
  FreeFileInfos(local);
  GatherFileInfo(local, NavDataFlashRoot L"\\Zorkel");
  FreeFileInfos(local);
}

}  // namespace

CFileInfoList& GetNaviFileList() { return g_naviFileList; }

void CacheNaviDataToMemoryDisk() {
  if (PathExists(NavDataUpdateFolder)) {
    // The card's update goes only once all of it is on flash; a partial
    // copy (flash full) is tried again at the next boot.
    if (CopyTree(NavDataUpdateFolder, NavDataFlashCopy))
      RemoveTree(NavDataUpdateRoot);
    else
      NKDbgPrintfW(L"\r\nUpdate from [%s] incomplete: kept for the next boot", NavDataUpdateFolder);
  }
  if (!PathExists(MemoryDisk)) CreateDirectory(MemoryDisk, nullptr);

  DeleteFilesBySuffixes(NavDataFlashCopy, {L".old", L".new"});
  DeleteFilesBySuffixes(NavDataFlashCopy2, {L".old", L".new"});

  NKDbgPrintfW(L"\r\nXCopy [%s] -> [%s] Start!!", NavDataFlashCopy, MemoryDiskData);
  DWORD start = GetTickCount();
  CopyTree(NavDataFlashCopy, MemoryDiskData);
  NKDbgPrintfW(L"\r\nXCopy Time[%d]!!", (int)(GetTickCount() - start));

  GatherFileInfo(g_naviFileList, MemoryDisk);
  NKDbgPrintfW(L"\r\nGathered File count is [%d]\r\n", (int)g_naviFileList.GetCount());
}

void DoBackup(CFileInfoList& list) {
  list.m_nFailCount = list.m_nNewCount = list.m_nSuccCount = list.m_nCheckCount = 0;
  const std::wstring mem = MemoryDisk;
  const std::wstring flash = NavDataFlashRoot;

  SafeDeleteFile(mem + L"\\" + kLockFile);
  SafeDeleteFile(flash + L"\\" + kLockFile);

  std::wstring memSdi = mem + L"\\" + kMapUpdateFolder;
  std::wstring flashSdi = flash + L"\\" + kMapUpdateFolder;
  if (PathExists(memSdi + L"\\SdiFull.dat")) {
    // A map update leaves the memory disk only once it is safe on flash.
    for (const wchar_t* name : kMapUpdateFiles) {
      std::wstring from = memSdi + L"\\" + name;
      if (!PathExists(from)) continue;
      if (SafeCopyFile(from, flashSdi + L"\\" + name))
        SafeDeleteFile(from);
      else
        NKDbgPrintfW(L"\r\nMap update [%s] not copied, kept", from.c_str());
    }
  } else {
    for (const wchar_t* name : kMapUpdateFiles) SafeDeleteFile(memSdi + L"\\" + name);
    for (const wchar_t* name : kMapUpdateFiles) SafeDeleteFile(flashSdi + L"\\" + name);
  }

  ClearFoundMarks(list);
  for (const wchar_t* sub : kFlashFolders) CreateDirectory((flash + L"\\Zorkel" + sub).c_str(), nullptr);

  BackupWalk walk;
  walk.memRoot = mem;
  walk.flashRoot = flash;
  CopyChangedFiles(list, walk);
  DeleteDisappearedFiles(list, walk);
}

void OnBackupNaviData() {
  DebugListing();
  CFileInfoList& list = g_naviFileList;
  DoBackup(list);
  NKDbgPrintfW(L"\r\n\nGathered File count is [%d] -> Checked [%d] -> DoBackup Succ[%d], Fail[%d]\r\n",
               (int)list.GetCount(), list.m_nCheckCount, list.m_nSuccCount, list.m_nFailCount);
  DebugListing();
}
