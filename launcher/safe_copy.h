// Copies into flash that never leave a half-written file under the
// target's own name, and the small file helpers of the cache.
#pragma once

#include <windows.h>

#include <string>

// The target is at every moment either the old file or the complete new
// one. The new text goes to "<target>.new" first; an existing target is
// moved to "<target>.old" only while "<target>.new" takes its name. An
// interrupted copy leaves ".old"/".new" files that DeleteFilesBySuffix
// settles at the next boot.
BOOL SafeCopyFile(const std::wstring& source, const std::wstring& target);
BOOL SafeCopyFile_Updated(const std::wstring& source, const std::wstring& target);
BOOL SafeCopyFile_CopyNew(const std::wstring& source, const std::wstring& target);
// DeleteFile when path exists.
BOOL SafeDeleteFile(const std::wstring& path);
// CopyFile (overwriting) when source exists.
BOOL SafeCopyIfExists(const std::wstring& source, const std::wstring& target);
// GetFileAttributes succeeds.
BOOL PathExists(const std::wstring& path);
