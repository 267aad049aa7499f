/*
 * Replaces files by renaming: the text is copied to a ".new" sibling, and the target's name goes
 * to a finished copy. An existing target first steps aside as ".old", is moved back if the new
 * file can't take its name, and is deleted last. SafeCopyFile picks the path by whether the target
 * exists, and each worker hands over to the other when called for the wrong case.
 */
#include "safe_copy.h"

namespace {

const wchar_t* const kOld = L".old";
const wchar_t* const kNew = L".new";

}  // namespace

BOOL PathExists(const std::wstring& path) { return GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

BOOL SafeDeleteFile(const std::wstring& path) {
  if (!PathExists(path)) return FALSE;
  return DeleteFile(path.c_str());
}

BOOL SafeCopyIfExists(const std::wstring& source, const std::wstring& target) {
  if (!PathExists(source)) return FALSE;
  return CopyFile(source.c_str(), target.c_str(), FALSE);
}

BOOL SafeCopyFile(const std::wstring& source, const std::wstring& target) {
  if (PathExists(target)) return SafeCopyFile_Updated(source, target);
  return SafeCopyFile_CopyNew(source, target);
}

BOOL SafeCopyFile_Updated(const std::wstring& source, const std::wstring& target) {
  if (!PathExists(target)) return SafeCopyFile_CopyNew(source, target);
  std::wstring oldName = target + kOld;
  std::wstring newName = target + kNew;
  // Leftovers of an earlier failed run would block the moves below.
  SafeDeleteFile(oldName);
  SafeDeleteFile(newName);

  // The new text is complete beside the target before the target is touched.
  if (!CopyFile(source.c_str(), newName.c_str(), FALSE)) {
    // The error code is read before the cleanup, whose own calls could overwrite it.
    NKDbgPrintfW(L"\r\nError on 'CopyFile' in 'SafeCopyFile_Updated'. LastErrorCode[%d]", (int)GetLastError());
    SafeDeleteFile(newName);
    return FALSE;
  }
  // MoveFile won't replace an existing file, so the target must give up its name first.
  if (!MoveFile(target.c_str(), oldName.c_str())) {
    NKDbgPrintfW(L"\r\nError on 'MoveFile in SafeCopyFile_Updated'. LastErrorCode[%d]", (int)GetLastError());
    SafeDeleteFile(newName);
    return FALSE;
  }
  if (!MoveFile(newName.c_str(), target.c_str())) {
    NKDbgPrintfW(L"\r\nRecover old file on 'MoveFile in SafeCopyFile_Updated for Restore.'");
    // If this fails too, the old text survives under ".old" alone.
    if (!MoveFile(oldName.c_str(), target.c_str()))
      NKDbgPrintfW(L"\r\nError on 'MoveFile in SafeCopyFile_Updated for Restore'. LastErrorCode[%d]",
                   (int)GetLastError());
    SafeDeleteFile(newName);
    return FALSE;
  }
  // The new target is already in place, so FALSE here means a leftover ".old".
  if (!DeleteFile(oldName.c_str())) {
    NKDbgPrintfW(L"\r\nError on 'DeleteFile' in 'SafeCopyFile_Updated'. LastErrorCode[%d]", (int)GetLastError());
    return FALSE;
  }
  return TRUE;
}

BOOL SafeCopyFile_CopyNew(const std::wstring& source, const std::wstring& target) {
  if (PathExists(target)) return SafeCopyFile_Updated(source, target);
  std::wstring newName = target + kNew;
  if (!CopyFile(source.c_str(), newName.c_str(), FALSE)) {
    NKDbgPrintfW(L"\r\nError on 'CopyFile' in 'SafeCopyFile_CopyNew'. LastErrorCode[%d]", (int)GetLastError());
    SafeDeleteFile(newName);
    return FALSE;
  }
  if (!PathExists(newName)) return FALSE;
  // On failure the complete ".new" stays; a later run's CopyFile overwrites it.
  if (!MoveFile(newName.c_str(), target.c_str())) {
    NKDbgPrintfW(L"\r\nError on 'MoveFile in SafeCopyFile_CopyNew'. LastErrorCode[%d]", (int)GetLastError());
    return FALSE;
  }
  return TRUE;
}
