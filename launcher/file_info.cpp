/*
 * Keeps a record of path, size, creation and last write time for files under a folder, so that a
 * later state can be compared with it. GatherFileInfo walks the tree, shortens each path with
 * MakeRelativePath and stores a record through AddFileInfo. FindFileInfo then looks a path up and
 * marks its record, CompareFileInfo tells whether size or times differ, and UpdateFileInfo
 * overwrites them. Lookups need the same shortened form of the path.
 */
#include "file_info.h"

#include <cstring>

#include "file_tree.h"
#include "navi_debug.h"

using namespace std::string_view_literals;  // debug pieces: lengths known when compiled

FileInfo* CFileInfoList::Add(std::unique_ptr<FileInfo> info) {
  FileInfo* p = info.get();
  m_items.push_back(std::move(info));
  m_index.emplace(std::wstring_view(p->path), p);  // an earlier record of the same path stays the one found
  return p;
}

FileInfo* CFileInfoList::Find(const std::wstring& path) const {
  auto it = m_index.find(std::wstring_view(path));
  return it == m_index.end() ? nullptr : it->second;
}

void CFileInfoList::Free() {
  // The index holds plain pointers to records that m_items owns, so it is emptied first; pointers
  // handed out by Add and Find end here too.
  m_index.clear();
  m_items.clear();
}

// Cuts the folder at the first "Zorkel", matched with case, and joins the name:
// "\ResidentFlash\Zorkel\Map" and "a.dat" give "Zorkel\Map\a.dat". An empty result means the
// folder does not contain it.
std::wstring MakeRelativePath(const std::wstring& folder, const wchar_t* name) {
  size_t pos = folder.find(L"Zorkel");
  if (pos == std::wstring::npos) return std::wstring();
  size_t nameLength = wcslen(name);
  std::wstring rel;
  rel.reserve(folder.size() - pos + 1 + nameLength);
  return rel.append(folder, pos, std::wstring::npos).append(1, L'\\').append(name, nameLength);
}

// The tests are case-sensitive and match anywhere in the path; the SdiFull rule needs both of its
// parts, as in "\Map\SDI\SdiFull1.dat".
bool IsFilteredFile(const std::wstring& path) {
  if (path.find(L"\\Map\\SDI\\SdiFull") != std::wstring::npos && path.find(L".dat") != std::wstring::npos) return true;
  return path.find(L"RcvOpi.dat") != std::wstring::npos || path.find(L"pos.dat") != std::wstring::npos;
}

namespace {

// Writes v in decimal at *p, zero-filled to width digits (as "%0<width>u"),
// and moves *p past it.
void PutNumber(wchar_t** p, unsigned v, int width) {
  wchar_t digits[10];
  int n = 10;
  // Digits are filled from the end, and the do loop gives 0 its one digit. For v = 7 and width 2,
  // n ends at 9, so one zero is put in front: "07". Width is only a minimum; longer numbers are
  // not cut.
  do digits[--n] = (wchar_t)(L'0' + v % 10);
  while (v /= 10);
  for (int k = 10 - n; k < width; k++) *(*p)++ = L'0';
  while (n < 10) *(*p)++ = digits[n++];
}

// Appends "<label>YYYY-MM-DD hh:mm:ss.mmm]".
void PutTime(std::wstring* out, const wchar_t* label, const SYSTEMTIME& t) {
  *out += label;
  wchar_t buf[48];  // seven numbers of at most 5 digits and their separators
  wchar_t* p = buf;
  const struct {
    WORD value;
    int width;
    wchar_t after;
  } parts[] = {{t.wYear, 4, L'-'},   {t.wMonth, 2, L'-'},  {t.wDay, 2, L' '},         {t.wHour, 2, L':'},
               {t.wMinute, 2, L':'}, {t.wSecond, 2, L'.'}, {t.wMilliseconds, 3, L']'}};
  for (const auto& part : parts) {
    PutNumber(&p, part.value, part.width);
    *p++ = part.after;
  }
  out->append(buf, (size_t)(p - buf));
}

// The line of a record: "\r\n<what> [<path>] Size[%u] Create[%04d-%02d-%02d
// %02d:%02d:%02d.%03d] Write[...]". Formatted here rather than through
// NaviDebug's format: every walk writes it for every file.
void PrintFileInfo(const wchar_t* what, const FileInfo* f) {
  std::wstring line;
  line.reserve(128 + f->path.size());
  line += L"\r\n";
  line += what;
  line += L" [";
  line += f->path;
  line += L"] Size[";
  wchar_t size[12];
  wchar_t* end = size;
  PutNumber(&end, f->size, 0);
  *end++ = L']';
  line.append(size, (size_t)(end - size));
  PutTime(&line, L" Create[", f->creation);
  PutTime(&line, L" Write[", f->lastWrite);
  NaviDebugText(line.data(), line.size());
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
        // No time zone conversion happens here, so the stored times are UTC, and times given to
        // CompareFileInfo must be too.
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
    NaviDebugParts({L"\r\nFind ["sv, path, L"] - found"sv});
  } else {
    NaviDebugParts({L"\r\nFind ["sv, path, L"] - not found"sv});
  }
  return f;
}

// Starts a new round of lookups: records still at 0 afterwards are those FindFileInfo did not
// return.
void ClearFoundMarks(CFileInfoList& list) {
  for (const auto& f : list.Items()) f->found = 0;
}

void FreeFileInfos(CFileInfoList& list) { list.Free(); }

// TRUE means different, not equal. Each difference sets its own bit for the debug line: a changed
// size and last write time give 1 + 4 = 5. The times are compared as whole structures, so the day
// of the week and the milliseconds have to match as well.
BOOL CompareFileInfo(const FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite) {
  int flags = 0;
  if (info->size != size) flags |= 1;
  if (memcmp(&info->creation, &creation, sizeof(SYSTEMTIME)) != 0) flags |= 2;
  if (memcmp(&info->lastWrite, &lastWrite, sizeof(SYSTEMTIME)) != 0) flags |= 4;
  const wchar_t digit = (wchar_t)(L'0' + flags);  // "%d" of 0 to 7
  NaviDebugParts({L"\r\nCompare ["sv, info->path, L"] - Flags["sv, std::wstring_view(&digit, 1), L"]"sv});
  return flags != 0;
}

// Path and found mark stay as they are, so the record's index entry remains valid.
void UpdateFileInfo(FileInfo* info, DWORD size, const SYSTEMTIME& creation, const SYSTEMTIME& lastWrite) {
  info->size = size;
  info->creation = creation;
  info->lastWrite = lastWrite;
  NaviDebugParts({L"\r\n["sv, info->path, L"] <<- Updated"sv});
}
