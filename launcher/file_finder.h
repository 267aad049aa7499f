// CFileFinder: one directory search at a time (FindFirstFile/FindNextFile),
// closed when a new search starts or the object goes.
#pragma once

#include <windows.h>

#include <string>

class CFileFinder {
 public:
  CFileFinder() = default;
  ~CFileFinder();
  CFileFinder(const CFileFinder&) = delete;
  CFileFinder& operator=(const CFileFinder&) = delete;

  // Closes any earlier search and starts one for path ("\*.*" when null).
  // TRUE when an entry was found; it is then in GetData().
  BOOL FindFile(const wchar_t* path);
  BOOL FindNext();
  void Close();
  const WIN32_FIND_DATA& GetData() const { return m_data; }
  // The searched folder: path up to its last "\" ("\" when that is the first character).
  const std::wstring& GetRoot() const { return m_strRoot; }

 private:
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATA m_data{};
  std::wstring m_strRoot;
};
