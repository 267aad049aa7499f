/*
 * Holds one search handle, where INVALID_HANDLE_VALUE means none is open: Close may therefore be
 * repeated, and FindNext returns FALSE before a search and after one that found nothing.
 */
#include "file_finder.h"

CFileFinder::~CFileFinder() { Close(); }

void CFileFinder::Close() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
  m_hFind = INVALID_HANDLE_VALUE;
}

BOOL CFileFinder::FindFile(const wchar_t* path) {
  Close();
  std::wstring p = path ? path : L"\\*.*";
  size_t slash = p.rfind(L'\\');
  if (slash == std::wstring::npos)
    m_strRoot.clear();
  else
    m_strRoot = slash == 0 ? std::wstring(L"\\") : p.substr(0, slash);
  m_hFind = FindFirstFile(p.c_str(), &m_data);
  return m_hFind != INVALID_HANDLE_VALUE;
}

BOOL CFileFinder::FindNext() { return m_hFind != INVALID_HANDLE_VALUE && FindNextFile(m_hFind, &m_data); }
