/*
 * Path helpers that cut a string at its last backslash or ask the file system for a path's
 * attributes. The functions taking a plain pointer accept null, while AddBackSlash needs a real
 * string.
 */
#include <cwchar>

#include "common.h"

const wchar_t* GetFileNameOnly(const wchar_t* path) {
  if (!path) return L"";
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  // The result points into path and lives only as long as it does.
  return slash ? slash + 1 : path;
}

std::wstring GetPathDirOnly(const wchar_t* path, int) {
  if (!path) return L"";
  const wchar_t* slash = std::wcsrchr(path, L'\\');
  if (!slash) return L"";
  return std::wstring(path, static_cast<size_t>(slash - path));
}

void AddBackSlash(std::wstring* path) {
  if (path->empty() || path->back() != L'\\') path->push_back(L'\\');
}

BOOL IsExistDir(const wchar_t* path) {
  if (!path || !*path) return FALSE;
  DWORD a = GetFileAttributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so it must be ruled out
  // first.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL IsExistFile(const wchar_t* path) {
  if (!path || !*path) return FALSE;
  DWORD a = GetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}
