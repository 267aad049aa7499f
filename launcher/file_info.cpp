#include "file_info.h"

#include <cstring>

#include "file_tree.h"
#include "navi_debug.h"

FileInfo* CFileInfoList::Add(std::unique_ptr<FileInfo> info) {
  FileInfo* p = info.get();
  m_items.push_back(std::move(info));
  m_index.emplace(p->path, p);  // an earlier record of the same path stays the one found
  return p;
}

FileInfo* CFileInfoList::Find(const std::wstring& path) const {
  auto it = m_index.find(path);
  return it == m_index.end() ? nullptr : it->second;
}

void CFileInfoList::Free() {
  m_index.clear();
  m_items.clear();
}

std::wstring MakeRelativePath(const std::wstring& folder, const wchar_t* name) {
  size_t pos = folder.find(L"Zorkel");
  if (pos == std::wstring::npos) return std::wstring();
  return folder.substr(pos) + L"\\" + name;
}

bool IsFilteredFile(const std::wstring& path) {
  if (path.find(L"\\Map\\SDI\\SdiFull") != std::wstring::npos && path.find(L".dat") != std::wstring::npos) return true;
  return path.find(L"RcvOpi.dat") != std::wstring::npos || path.find(L"pos.dat") != std::wstring::npos;
}

namespace {

void PrintFileInfo(const wchar_t* what, const FileInfo* f) {
  const SYSTEMTIME& c = f->creation;
  const SYSTEMTIME& w = f->lastWrite;
  NaviDebug(
      L"\r\n%s [%s] Size[%u] Create[%04d-%02d-%02d %02d:%02d:%02d.%03d] Write[%04d-%02d-%02d %02d:%02d:%02d.%03d]",
      what, f->path.c_str(), (unsigned)f->size, c.wYear, c.wMonth, c.wDay, c.wHour, c.wMinute, c.wSecond,
      c.wMilliseconds, w.wYear, w.wMonth, w.wDay, w.wHour, w.wMinute, w.wSecond, w.wMilliseconds);
}

}  // namespace

BOOL GatherFileInfo(CFileInfoList& list, const std::wstring& root) {
  NaviDebugBatch batch;
  auto eachFolder = [](const std::wstring&, bool) { NaviDebugBatch::Flush(); };
  return WalkTree(
      root,
      [&list](const std::wstring& folder, const WIN32_FIND_DATA& fd) {
        std::wstring rel = MakeRelativePath(folder, fd.cFileName);
        if (rel.empty()) {
          NaviDebug(L"\r\nGatherFileInfo: skip [%s\\%s], not under Zorkel", folder.c_str(), fd.cFileName);
          return;
        }
        SYSTEMTIME c, w;
        FileTimeToSystemTime(&fd.ftCreationTime, &c);
        FileTimeToSystemTime(&fd.ftLastWriteTime, &w);
        AddFileInfo(list, rel, fd.nFileSizeLow, c, w);
      },
      eachFolder);
}

FileInfo* AddFileInfo(CFileInfoList& list, const std::wstring& path, DWORD size, const SYSTEMTIME& creation,
                      const SYSTEMTIME& lastWrite) {
  auto info = std::make_unique<FileInfo>();
  info->found = 0;
  info->path = path;
  info->size = size;
  info->creation = creation;
  info->lastWrite = lastWrite;
  FileInfo* p = list.Add(std::move(info));
  PrintFileInfo(L"Add", p);
  return p;
}

FileInfo* FindFileInfo(CFileInfoList& list, const std::wstring& path) {
  FileInfo* f = list.Find(path);
  if (f) {
    f->found = 1;
    NaviDebug(L"\r\nFind [%s] - found", path.c_str());
  } else {
    NaviDebug(L"\r\nFind [%s] - not found", path.c_str());
  }
  return f;
}

void ClearFoundMarks(CFileInfoList& list) {
  for (const auto& f : list.Items()) f->found = 0;
}

void FreeFileInfos(CFileInfoList& list) { list.Free(); }

BOOL CompareFileInfo(const FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite) {
  int flags = 0;
  if (info->size != size) flags |= 1;
  if (memcmp(&info->creation, &creation, sizeof(SYSTEMTIME)) != 0) flags |= 2;
  if (memcmp(&info->lastWrite, &lastWrite, sizeof(SYSTEMTIME)) != 0) flags |= 4;
  NaviDebug(L"\r\nCompare [%s] - Flags[%d]", info->path.c_str(), flags);
  return flags != 0;
}

void UpdateFileInfo(FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite) {
  info->size = size;
  info->creation = creation;
  info->lastWrite = lastWrite;
  NaviDebug(L"\r\n[%s] <<- Updated", info->path.c_str());
}
