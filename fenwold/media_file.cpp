// File access of the media pre-check.
#include "media_file.h"

#include <cctype>
#include <cstring>

// Keeps one Win32 file handle together with its size and position. Open drops any earlier file
// first and records the size once, as the file stands then. Seek moves the handle's pointer and
// m_nPos together, and the offset-taking calls go through it before they transfer data. The free
// functions compare tags and search buffers already in memory.
bool TMediaFile::Open(const wchar_t* path, DWORD access, DWORD share) {
  Close();
  m_hFile = CreateFile(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(m_hFile, &high);
  // 0xFFFFFFFF can also be a genuine low half, as in a file of 0x1FFFFFFFF bytes, so only the last
  // error, cleared beforehand, tells a failure.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    Close();
    return false;
  }
  m_nSize = (static_cast<uint64_t>(high) << 32) | low;
  m_nPos = 0;
  return true;
}

void TMediaFile::Close() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_nSize = m_nPos = 0;
}

bool TMediaFile::Seek(uint64_t offset) {
  // The distance goes out as a signed 64-bit value in two halves; anything larger would turn
  // negative.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  m_nPos = offset;
  return true;
}

bool TMediaFile::Read(void* buf, DWORD n) {
  DWORD got = 0;
  BOOL ok = ReadFile(m_hFile, buf, n, &got, nullptr);
  m_nPos += got;
  return ok && got == n;
}

DWORD TMediaFile::ReadUpTo(uint64_t offset, void* buf, DWORD n) {
  if (!Seek(offset)) return 0;
  DWORD got = 0;
  if (!ReadFile(m_hFile, buf, n, &got, nullptr)) return 0;
  m_nPos += got;
  return got;
}

bool TMediaFile::WriteAt(uint64_t offset, const void* buf, DWORD n) {
  if (!Seek(offset)) return false;
  DWORD put = 0;
  BOOL ok = WriteFile(m_hFile, buf, n, &put, nullptr);
  m_nPos += put;
  return ok && put == n;
}

bool BytesAre(const BYTE* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool FourCCIs(uint32_t code, const char* tag) {
  for (int i = 0; i < 4; ++i) {
    int c = static_cast<BYTE>(code >> (8 * i));
    if (std::toupper(c) != std::toupper(static_cast<BYTE>(tag[i]))) return false;
  }
  return true;
}

long FindBytes(const BYTE* data, size_t size, const BYTE* pattern, size_t n, size_t from, size_t last) {
  // last is the highest start tried, itself included; the second test keeps the comparison inside
  // data.
  for (size_t i = from; i <= last && i + n <= size; ++i)
    if (std::memcmp(data + i, pattern, n) == 0) return static_cast<long>(i);
  return -1;
}
